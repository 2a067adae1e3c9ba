/*
 * Writes a binary file through the inherited std::ofstream. The stream's fail flag is the shared
 * state: once set, write refuses, tell gives -1 and close returns false, and seek does not clear
 * it.
 */
#include "utility/CFileWriter.h"

namespace utility {

namespace {
std::ios_base::seekdir dir_of(int d) {
  return d == 1 ? std::ios_base::cur : d == 2 ? std::ios_base::end : std::ios_base::beg;
}
}  // namespace

bool CFileWriter::open(const char* path) {
  if (!path) return false;
  std::ofstream::open(path, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
  return is_open();
}

bool CFileWriter::write(const void* data, size_t length) {
  if (fail()) return false;
  std::ofstream::write(static_cast<const char*>(data), std::streamsize(length));
  return !fail();
}

bool CFileWriter::seek(int direction, int64_t offset) {
  seekp(offset, dir_of(direction));
  return true;
}

int64_t CFileWriter::tell() {
  if (fail()) return -1;
  return int64_t(tellp());
}

bool CFileWriter::close() {
  if (!is_open()) return false;
  // Bytes still buffered go out here, so a full disk may show first at this flush; the flag is
  // read before the close and again after it.
  flush();
  const bool ok = !fail();
  std::ofstream::close();
  return ok && !fail();
}

}  // namespace utility
