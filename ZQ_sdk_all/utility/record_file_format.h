#pragma once
// Helpers shared by the record file readers.
#include <cstdint>
#include <cstring>

namespace record_file {

inline uint32_t u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t u64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// percent (0..100) of whole, never more than whole: a time from a file may
// be near 2^64, where the product no longer fits the integer.
inline uint64_t percent_of(uint64_t whole, double percent) {
  const double part = double(whole) * percent / 100;
  if (!(part > 0)) return 0;
  if (part >= 18446744073709551616.0) return whole;
  const uint64_t v = uint64_t(part);
  return v < whole ? v : whole;
}

// Video parameters 1, 3, 4, 2 and audio 1, 2, 3 from the head at 36..63;
// the texts copied with at most 68 bytes.
void fill_params(const uint8_t* head, uint32_t video[4], uint32_t audio[3]);
void copy_text(char* dst, const uint8_t* src);

// "yyyy-mm-dd hh:mm:ss" (local time) to seconds since the epoch; false when
// the text does not match the pattern as a whole.
bool parse_time_text(const uint8_t* text, size_t max, int64_t* seconds);

}  // namespace record_file
