/*
 * Reads a binary file through the inherited std::ifstream, whose error flags and position are the
 * state the methods share. A read that reaches the end leaves those flags set, so seek clears them
 * first; size is built on two seeks and therefore moves the position.
 */
#include "utility/CFileReader.h"

namespace utility {

bool CFileReader::open(const char* path) {
  if (!path) return false;
  std::ifstream::open(path, std::ios_base::in | std::ios_base::binary);
  return is_open();
}

bool CFileReader::read(void* buffer, size_t length, size_t* count) {
  if (count) *count = 0;
  if (!is_open()) return false;
  std::ifstream::read(static_cast<char*>(buffer), std::streamsize(length));
  // A short read still reports its bytes: 16 asked of a 10-byte file gives count 10 and false.
  const auto got = gcount();
  if (count) *count = size_t(got < 0 ? 0 : got);
  return !fail() && size_t(got) == length;
}

bool CFileReader::seek(int direction, int64_t offset) {
  clear();  // a read that hit the end must not block the next seek
  const auto dir = direction == 1 ? std::ios_base::cur
                   : direction == 2 ? std::ios_base::end
                                    : std::ios_base::beg;
  seekg(offset, dir);
  return true;
}

uint64_t CFileReader::size() {
  seek(2, 0);
  const auto end = tellg();
  seek(0, 0);
  return end < 0 ? 0 : uint64_t(end);
}

void CFileReader::close() {
  if (is_open()) std::ifstream::close();
}

}  // namespace utility
