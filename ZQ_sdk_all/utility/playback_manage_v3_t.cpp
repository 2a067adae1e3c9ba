/*
 * Opens a record file whose frame index sits at its end, and moves the read position by
 * percentage. open checks the head and the trailing index length, loads the index and measures the
 * frame data between them. seek relies on duration_, index_ and data_len_ from open, and both
 * finish by calling fill on a file position.
 */
#include "utility/playback_manage_v3_t.h"

#include <cstring>

#include "utility/record_file_format.h"
#include "utility/utility_error.h"

using namespace record_file;

// The fields at offsets 0, 4 and 12 add up to the 16 bytes of header_size(). The 64-bit one is not
// 8-byte aligned, so it has to go through u64.
playback_manage_v3_t::header_t playback_manage_v3_t::parse(const uint8_t* b) const {
  return header_t{u32(b), u64(b + 4), u32(b + 12)};
}

// Pairs of stored kinds collapse for the receiver: 1 and 2 become 1, 5 and 6 become 2, while 0 and
// 9 pass unchanged.
uint32_t playback_manage_v3_t::delivered_kind(uint32_t kind) const {
  switch (kind) {
    case 1:
    case 2: return 1;
    case 5:
    case 6: return 2;
    default: return kind;
  }
}

int playback_manage_v3_t::open(const char* path, playback_head_info_* info) {
  if (!path || !info) return LOCAL_E_ARGUMENT;
  uint8_t head[224];
  if (int rc = open_common(path, sizeof(head), head)) return rc;
  const uint64_t start = u64(head + 68), end = u64(head + 76);
  // A one-frame recording has end == start; only a time running backwards is refused.
  if (end < start) return LOCAL_E_FORMAT;
  duration_ = end - start;
  if (file_size_ < 224 + 4) return LOCAL_E_SHORT;
  uint32_t n = 0;
  if (!file_read(file_size_ - 4, &n, 4)) return LOCAL_E_SHORT;
  // The size check above keeps this subtraction from wrapping. With a 1000-byte file and n = 40,
  // the index starts at 956 and data_len_ becomes 732, so the frames fill 224 to 956.
  if (uint64_t(n) > file_size_ - 224 - 4) return LOCAL_E_SHORT;
  index_.assign(n / 4, 0);
  if (n && !file_read(file_size_ - 4 - n, index_.data(), uint64_t(n / 4) * 4)) return LOCAL_E_SHORT;
  data_len_ = file_size_ - 224 - n - 4;
  if (data_len_ == 0) return LOCAL_E_FORMAT;
  // Reached after every check has passed, so a refused file leaves the caller's info untouched.
  std::memset(info, 0, sizeof(*info));
  info->version = 3;
  info->duration = duration_;
  fill_params(head, info->video, info->audio);
  copy_text(info->text1, head + 88);
  copy_text(info->text2, head + 156);
  fill(data_start_);
  return 0;
}

void playback_manage_v3_t::close() {
  playback_manage_t::close();
  // Clearing alone keeps the capacity; the shrink asks for the memory back.
  index_.clear();
  index_.shrink_to_fit();
}

bool playback_manage_v3_t::seek(double percent) {
  // Written as a negated range test so that NaN is refused too.
  if (!(percent >= 0 && percent <= 100)) return false;
  const uint64_t target = record_file::percent_of(duration_, percent);
  uint64_t value = 0;
  if (!index_.empty()) {
    // One entry covers 3000 time units: 50 percent of 10000 is 5000, which picks entry 1. The
    // minimum holds late targets to the last entry.
    const uint64_t entry = std::min<uint64_t>(target / 3000, index_.size() - 1);
    value = index_[entry];
    // An entry from the file must point at a record inside the frame data.
    if (value >= data_len_ || value % 4 != 0) value = 0;
  }
  fill(data_start_ + value);
  return true;
}
