#pragma once
// Binary output file stream. The process locale is never touched.
#include <cstddef>
#include <cstdint>
#include <fstream>

namespace utility {

class CFileWriter : public std::ofstream {
public:
  // Binary output; an existing file is truncated.
  bool open(const char* path);
  // False once the stream has failed; nothing is retried.
  bool write(const void* data, size_t length);
  // direction 0 from the start, 1 from the current position, 2 from the end.
  bool seek(int direction, int64_t offset);
  int64_t tell();
  // Flushes and closes; false when anything written since open failed.
  bool close();
};

}  // namespace utility
