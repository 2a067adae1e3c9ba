/*
 * Opens a version-2 recording and supplies its 16-byte frame header; reading, seeking and resync
 * come from the base class.
 */
#include "utility/playback_manage_v2_t.h"

#include <cstring>

#include "utility/record_file_format.h"
#include "utility/utility_error.h"

using namespace record_file;

playback_manage_v2_t::header_t playback_manage_v2_t::parse(const uint8_t* b) const {
  // The time takes 8 bytes here, which puts the length at offset 12.
  return header_t{u32(b), u64(b + 4), u32(b + 12)};
}

int playback_manage_v2_t::open(const char* path, playback_head_info_* info) {
  if (!path || !info) return LOCAL_E_ARGUMENT;
  uint8_t head[224];
  if (int rc = open_common(path, sizeof(head), head)) return rc;
  std::memset(info, 0, sizeof(*info));
  info->version = 2;
  fill_params(head, info->video, info->audio);
  copy_text(info->text1, head + 88);
  copy_text(info->text2, head + 156);
  // These two are already in milliseconds, so their difference is used as it is. If the end is not
  // later, the seconds at offset 64 are used, 90 giving 90000, and after that the scan.
  const uint64_t start = u64(head + 68), end = u64(head + 76);
  uint64_t duration = 0;
  if (end > start)
    duration = end - start;
  else if (u32(head + 64) != 0)
    duration = uint64_t(u32(head + 64)) * 1000;
  else if (!scan_duration(&duration))
    return LOCAL_E_FORMAT;
  info->duration = duration;
  apply_trailer();
  fill(data_start_);
  return 0;
}

bool playback_manage_v2_t::seek(double percent) { return legacy_seek(percent); }

bool playback_manage_v2_t::resync() { return legacy_resync(); }
