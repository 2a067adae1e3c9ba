#pragma once
// Binary input file stream. The process locale is never touched.
#include <cstddef>
#include <cstdint>
#include <fstream>

namespace utility {

class CFileReader : public std::ifstream {
public:
  bool open(const char* path);
  // Reads up to length bytes; false on failure or at the end of the file.
  bool read(void* buffer, size_t length, size_t* count);
  // direction 0 from the start, 1 from the current position, 2 from the end.
  bool seek(int direction, int64_t offset);
  bool seek_begin() { return seek(0, 0); }
  // The file's size; the position is back at the start afterwards.
  uint64_t size();
  void close();
};

}  // namespace utility
