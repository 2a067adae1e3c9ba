/*
 * Makes record files in two ways: Recorder drives a real local_record_t that writes to disk, while
 * legacy_file lays out a version 1 or 2 image in memory for spit to write. Both take payloads from
 * marked_payload. Tests read a finished file back with slurp, look into it with u32 and u64, and
 * patch it with put before writing it again. Numbers are copied with memcpy in the host's byte
 * order.
 */
#pragma once
// Builders of record files for the reader and playback tests.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/PROTO_FRAME_DATA_.h"
#include "utility/local_record_t.h"

// The wall clock (ms) the tests' records start at.
inline constexpr uint64_t T0 = 1700000000000ull;

namespace recfiles {

inline std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline void spit(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Copies the bytes because a field may lie at an unaligned offset; the caller makes sure that at +
// 4 stays within the buffer.
inline uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline uint64_t u64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
// Overwrites in place, or grows the buffer first when the value ends past it; any gap is filled
// with zeros.
template <class T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
  if (b.size() < at + sizeof(T)) b.resize(at + sizeof(T));
  std::memcpy(b.data() + at, &v, sizeof(T));
}
template <class T>
void append(std::vector<uint8_t>& b, T v) {
  put(b, b.size(), v);
}

// A payload that starts with the sync marker, as H.264 frames do.
inline std::vector<uint8_t> marked_payload(size_t n, uint8_t seed) {
  std::vector<uint8_t> p(n);
  // The i >> 9 term shifts the pattern every 512 bytes, since i * 31 alone repeats after 256.
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(seed + i * 31 + (i >> 9));
  if (n >= 4) {
    p[0] = p[1] = p[2] = 0;
    p[3] = 1;
  }
  // No further marker inside, so backward scans meet only real frames.
  for (size_t i = 4; i + 3 < n; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1) p[i + 3] = 2;
  return p;
}

struct Frame {
  uint32_t kind;  // as stored in the file
  uint64_t time;
  std::vector<uint8_t> payload;
};

// Feeds frames to a local_record_t: frame_type and epoch time per frame.
struct Recorder {
  explicit Recorder(const std::string& path) {
    rec = local_record_t::create();
    _LOCAL_RECORD_PARAM_INL p{};
    std::snprintf(p.path, sizeof(p.path), "%s", path.c_str());
    p.video[0] = 11; p.video[1] = 12; p.video[2] = 13; p.video[3] = 14;
    p.audio[0] = 21; p.audio[1] = 22; p.audio[2] = 23;
    p.extra = 99;
    std::snprintf(p.text1, sizeof(p.text1), "%s", "first text");
    std::snprintf(p.text2, sizeof(p.text2), "%s", "second text");
    // Kept instead of asserted, so that a test can expect init to fail.
    rc = rec->init(p);
  }
  ~Recorder() { rec->release(); }
  int add(uint16_t type, uint64_t time, const std::vector<uint8_t>& payload) {
    // The recorder expects 16 bytes in front of the payload and does not store them, so a 5-byte
    // payload is handed over as 21 bytes.
    std::vector<uint8_t> data(16, 0);
    data.insert(data.end(), payload.begin(), payload.end());
    PROTO_FRAME_DATA_ f{};
    f.frame_type = type;
    f.time_ms = time;
    f.length = uint32_t(data.size());
    f.data = data.data();
    uint32_t secs = 0;
    return rec->record(&f, &secs);
  }
  local_record_t* rec;
  int rc;
};

// Version 1 or 2 file with the given frames; times in the head as given.
inline std::vector<uint8_t> legacy_file(int version, const std::vector<Frame>& frames,
                                        uint32_t duration_s, const char* start_text = "",
                                        const char* end_text = "", uint64_t start = 0,
                                        uint64_t end = 0, bool trailer = false) {
  const size_t head = version == 1 ? 256 : 224;
  std::vector<uint8_t> b(head, 0);
  std::memcpy(b.data(), version == 1 ? "zqv v1.0" : "zqv v2.0", 8);
  for (int i = 0; i < 7; ++i) put<uint32_t>(b, 36 + 4 * i, uint32_t(100 + i));
  put<uint32_t>(b, 64, duration_s);
  if (version == 1) {
    std::memcpy(b.data() + 68, start_text, std::strlen(start_text));
    std::memcpy(b.data() + 92, end_text, std::strlen(end_text));
    std::memcpy(b.data() + 120, "one", 3);
    std::memcpy(b.data() + 188, "two", 3);
  } else {
    put<uint64_t>(b, 68, start);
    put<uint64_t>(b, 76, end);
    std::memcpy(b.data() + 88, "one", 3);
    std::memcpy(b.data() + 156, "two", 3);
  }
  // A frame header takes 12 bytes in version 1, whose time has 32 bits, and 16 in version 2.
  // Payloads follow without padding.
  for (const Frame& f : frames) {
    append<uint32_t>(b, f.kind);
    if (version == 1)
      append<uint32_t>(b, uint32_t(f.time));
    else
      append<uint64_t>(b, f.time);
    append<uint32_t>(b, uint32_t(f.payload.size()));
    b.insert(b.end(), f.payload.begin(), f.payload.end());
  }
  if (trailer) {
    // Taken before the trailer is added: the file's last four bytes then say where the frames end
    // and the 32-byte trailer block begins.
    const uint32_t end_of_data = uint32_t(b.size());
    std::vector<uint8_t> t(32, 0);
    std::memcpy(t.data(), "zqv", 3);
    b.insert(b.end(), t.begin(), t.end());
    append<uint32_t>(b, end_of_data);
  }
  return b;
}

}  // namespace recfiles
