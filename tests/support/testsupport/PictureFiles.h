#pragma once
#include <cstddef>
#include <string>

namespace testsupport {

// Picture files made for tests, as the bytes a server sends.
// A 1-bit grey PNG of zeros (black): 6320 × 6320 of them make about 4.9 KB.
std::string zeroBitPng(int width, int height, bool interlaced = false);
// An 8-bit RGBA PNG: the left half opaque red, the right half opaque blue.
std::string halvesPng(int width, int height, bool interlaced = false);
// A JPEG: the left half red, the right half blue; baseline or progressive.
std::string halvesJpeg(int width, int height, bool progressive = false);

// This process's resident memory: now, and the most since the last reset
// (which starts the peak at what is resident then). In bytes.
std::size_t residentMemory();
std::size_t peakMemory();
void resetPeakMemory();

}  // namespace testsupport
