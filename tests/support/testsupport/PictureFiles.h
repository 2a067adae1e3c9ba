#pragma once
#include <cstddef>
#include <string>

namespace testsupport {

// Picture files made for tests, as the bytes a server sends.
// A 1-bit grey PNG of zeros (black): 6320 × 6320 of them make about 4.9 KB.
std::string zeroBitPng(int width, int height, bool interlaced = false);
// An 8-bit RGBA PNG: the left half opaque red, the right half opaque blue.
std::string halvesPng(int width, int height, bool interlaced = false);
// halvesPng as a streaming encoder writes it: the compressed data flushed
// after each row (an empty stored block a row, as libpng's png_set_flush(1)).
std::string rowFlushedPng(int width, int height);
// A PNG of one colour (every sample 0x80, or 0x8080 at 16 bits; alpha
// opaque) of the depth (8 or 16) and colour type (grey, grey and alpha, RGB,
// RGBA) given, every row filtered with `filter` (0 to 4; 4: Paeth),
// compressed as runs: a few hundred KB for the most pixels read.
std::string flatPng(int width, int height, int depth, int colourType, int filter);
// A JPEG: the left half red, the right half blue; baseline or progressive.
std::string halvesJpeg(int width, int height, bool progressive = false);
// The same, arithmetic coded (which no camera writes).
std::string arithmeticHalvesJpeg(int width, int height, bool progressive);
// An RGB JPEG of noise (each sample drawn at random, the same draws for the
// same size) at the finest quality: the most coded bytes a block an
// encoder's file has. Baseline (the standard tables), or in the library's
// own progression; arithmetic coded when asked.
std::string noiseJpeg(int width, int height, bool progressive, bool arithmetic = false);
// The same noise in `passes` passes over its blocks: its DC, then each
// component's whole AC band from bit passes - 1, refined a bit a scan to
// the last (a correction bit for every coefficient in each refinement).
std::string refinedNoiseJpeg(int width, int height, int passes);
// The same noise, progressive: its DC, then each component's whole AC band
// sent `times` times over (each repeat with its tables): `times` × the
// coded bytes a block of the plain file.
std::string repeatedScansNoiseJpeg(int width, int height, int times);
// The JPEG with the first FF 00 of each scan's data written FF FF 00: a
// fill byte, then the same data byte, as a decoder reads it.
std::string withFillBytes(const std::string& jpeg);
// The same halves as a CMYK JPEG, its inks stored inverted as Adobe's marker says.
std::string cmykHalvesJpeg(int width, int height);
// A grey progressive JPEG of mid grey sent in `scans` scans or a few more (a
// DC scan, then each AC coefficient first and refined bit by bit): at least
// 1 + 63 × 2.
std::string manyScanJpeg(int width, int height, int scans);
// halvesPng(width, height) with `chunks` zTXt chunks before its pixels, each
// of which inflates to `inflated` bytes of text.
std::string textChunksPng(int width, int height, int chunks, std::size_t inflated);
// A JPEG's bytes without the segments of one marker (0xDB: its
// quantisation tables), as a damaged file lacks them.
std::string withoutSegments(const std::string& jpeg, unsigned char marker);
// A JPEG whose frame header says another size (what its scans hold stays):
// the header of a picture that large, cheap to make.
std::string resizedFrameJpeg(const std::string& jpeg, int width, int height);

// An RGBA PNG of red and blue halves whose compressed image data run on
// past its last row with `runOnMiB` MiB of zeros (about 1 KB of file each),
// in IDAT chunks of at most `idatBytes` (0: one chunk).
std::string runOnPng(int width, int height, std::size_t runOnMiB, std::size_t idatBytes = 0);
// A grey progressive JPEG of one flat shade: its DC, its AC band at a low
// bit, then `refinements` scans refining the whole AC band, every block an
// end-of-band run (libjpeg decodes a repeated refinement, warning).
std::string refinedScansJpeg(int width, int height, int refinements);
// A JPEG with `bytes` put right after its start marker.
std::string afterStart(const std::string& jpeg, const std::string& bytes);
// A progressive JPEG of halves whose second scan's band starts at 0 and ends
// past it, which libjpeg refuses when it comes to that scan: its first rows
// decode, the picture does not.
std::string badSecondScanJpeg(int width, int height);

}  // namespace testsupport
