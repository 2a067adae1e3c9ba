/*
 * Copies parameters and texts out of a record file head, and turns a strict date text into
 * seconds. The functions keep no state and write to buffers the caller supplies.
 */
#include "utility/record_file_format.h"

#include <ctime>

namespace record_file {

void fill_params(const uint8_t* head, uint32_t video[4], uint32_t audio[3]) {
  video[0] = u32(head + 36);
  video[1] = u32(head + 44);
  video[2] = u32(head + 48);
  // Stored second but delivered last, so the output order differs from the file order.
  video[3] = u32(head + 40);
  audio[0] = u32(head + 52);
  audio[1] = u32(head + 56);
  audio[2] = u32(head + 60);
}

void copy_text(char* dst, const uint8_t* src) { std::memcpy(dst, src, 68); }

bool parse_time_text(const uint8_t* text, size_t max, int64_t* seconds) {
  // \d{4}-\d{2}-\d{2}\s\d{2}:\d{2}:\d{2}, nothing before or after it
  static const char shape[] = "dddd-dd-dd dd:dd:dd";
  const size_t n = sizeof(shape) - 1;
  // The terminator must lie within max, so the 19-character text needs at least 20 readable bytes.
  if (max <= n || text[n] != 0) return false;
  int f[6] = {};
  int field = 0, digits = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = char(text[i]);
    if (shape[i] == 'd') {
      if (c < '0' || c > '9') return false;
      f[field] = f[field] * 10 + (c - '0');
      ++digits;
    } else {
      const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
      if (shape[i] == ' ' ? !space : c != shape[i]) return false;
      ++field;
    }
  }
  std::tm tm{};
  tm.tm_year = f[0] - 1900;
  tm.tm_mon = f[1] - 1;
  tm.tm_mday = f[2];
  tm.tm_hour = f[3];
  tm.tm_min = f[4];
  tm.tm_sec = f[5];
  // A negative value lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1)) return false;
  *seconds = int64_t(t);
  return digits == 14;
}

}  // namespace record_file
