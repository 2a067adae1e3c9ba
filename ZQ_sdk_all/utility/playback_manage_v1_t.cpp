/*
 * Opens a version-1 recording and supplies its 12-byte frame header; reading, seeking and resync
 * come from the base class.
 */
#include "utility/playback_manage_v1_t.h"

#include <cstring>

#include "utility/record_file_format.h"
#include "utility/utility_error.h"

using namespace record_file;

playback_manage_v1_t::header_t playback_manage_v1_t::parse(const uint8_t* b) const {
  return header_t{u32(b), u32(b + 4), u32(b + 8)};
}

int playback_manage_v1_t::open(const char* path, playback_head_info_* info) {
  if (!path || !info) return LOCAL_E_ARGUMENT;
  uint8_t head[256];
  if (int rc = open_common(path, sizeof(head), head)) return rc;
  std::memset(info, 0, sizeof(*info));
  info->version = 1;
  fill_params(head, info->video, info->audio);
  copy_text(info->text1, head + 120);
  copy_text(info->text2, head + 188);
  // The duration comes from the first source that gives one: the two time texts, the seconds at
  // offset 64, then a scan for the last frame. Time values 90 apart give 90000 ms.
  int64_t start = 0, end = 0;
  uint64_t duration = 0;
  if (parse_time_text(head + 68, 24, &start) && parse_time_text(head + 92, 24, &end) &&
      start < end)
    duration = uint64_t(end - start) * 1000;
  else if (u32(head + 64) != 0)
    duration = uint64_t(u32(head + 64)) * 1000;
  else if (!scan_duration(&duration))
    return LOCAL_E_FORMAT;
  info->duration = duration;
  apply_trailer();
  fill(data_start_);
  return 0;
}

bool playback_manage_v1_t::seek(double percent) { return legacy_seek(percent); }

bool playback_manage_v1_t::resync() { return legacy_resync(); }
