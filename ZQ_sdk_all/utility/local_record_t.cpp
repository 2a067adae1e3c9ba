/*
 * Writes a recording as a head, a run of frame records and a closing index. init writes a
 * provisional head; record appends frames and, about every three seconds of frame time, notes in
 * index_ where playback can start. uninit, or the destructor, appends the index and its size and
 * then rewrites the head with the final times. Index offsets count from the end of the head, as
 * position_ does. A failed write sets failed_, which stays set until the next init, so the close
 * reports it too.
 */
#include "bas/bio_registry.h"
#include "utility/local_record_t.h"

#include <chrono>
#include <cstring>

#include "utility/utility_error.h"

namespace {
// Copies bytes because the head has 64-bit fields at offsets 68 and 76, which are not multiples of
// 8. The value is stored in the machine's own byte order.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

uint64_t wall_ms() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}
}  // namespace

local_record_t::local_record_t() { reset_state(); }

local_record_t::~local_record_t() {
  if (open_) close_file();
}

void local_record_t::reset_state() {
  std::memset(head_, 0, sizeof(head_));
  index_.clear();
  key_ = video_ = audio_ = slot_t{};
  run_ = 0;
  start_ = end_ = first_ts_ = last_ts_ = index_ts_ = 0;
  position_ = 0;
  index_size_ = 0;
  first_ = true;
  failed_ = false;
}

int local_record_t::init(_LOCAL_RECORD_PARAM_INL param) {
  if (open_) return LOCAL_E_STATE;
  reset_state();  // a second recording on this object starts clean
  std::memcpy(head_, "zqv v3.0", 8);
  put32(head_ + 32, ZQ_V3_HEAD_SIZE);
  for (int i = 0; i < 4; ++i) put32(head_ + 36 + 4 * i, param.video[i]);
  for (int i = 0; i < 3; ++i) put32(head_ + 52 + 4 * i, param.audio[i]);
  put32(head_ + 84, param.extra);
  std::memcpy(head_ + 88, param.text1, strnlen(param.text1, sizeof(param.text1)));
  std::memcpy(head_ + 156, param.text2, strnlen(param.text2, sizeof(param.text2)));
  param.path[sizeof(param.path) - 1] = 0;
  if (!file_.open(param.path)) {
    file_.clear();
    return LOCAL_E_FILE;
  }
  // The recording counts as open even if the head write below fails, so uninit is still needed to
  // close the file.
  open_ = true;
  if (!file_.write(head_, sizeof(head_))) failed_ = true;
  return failed_ ? LOCAL_E_FILE : 0;
}

int local_record_t::record(const PROTO_FRAME_DATA_* frame, uint32_t* seconds) {
  std::lock_guard<std::mutex> g(lock_);
  if (!open_) {
    if (seconds) *seconds = 0;
    return LOCAL_E_NOT_OPEN;
  }
  // The first 16 bytes of the frame data are not stored as payload, so a frame must have at least
  // that many.
  if (!frame || !frame->data || !seconds || frame->length < 16) return LOCAL_E_ARGUMENT;
  uint32_t kind;
  switch (frame->frame_type) {
    case 0: kind = ZQ_V3_VIDEO; break;
    // run_ is 1 while the last video frame was a key frame, and audio leaves it alone. Frame types
    // 1, 1, 0, 1 are stored as kinds 1, 2, 0, 1.
    case 1: kind = run_ ? ZQ_V3_KEY : ZQ_V3_KEY_FIRST; break;
    case 5: kind = ZQ_V3_AUDIO; break;
    case 6: kind = ZQ_V3_AUDIO_OTHER; break;
    default: *seconds = duration_s(); return LOCAL_E_ARGUMENT;
  }
  return write_frame(frame, kind, seconds);
}

int local_record_t::write_frame(const PROTO_FRAME_DATA_* frame, uint32_t kind,
                                uint32_t* seconds) {
  const uint64_t T = frame->time_ms;
  if (first_) {
    first_ = false;
    first_ts_ = last_ts_ = T;
    start_ = wall_ms();
    put64(head_ + 68, start_);
  }
  if (T < first_ts_) {
    *seconds = duration_s();
    return LOCAL_E_ARGUMENT;
  }
  const uint32_t payload = frame->length - 16;
  // A payload of 33 bytes gets 3 bytes of padding and one of 32 gets none. The header keeps the
  // unpadded length.
  const uint32_t pad = (4 - payload % 4) % 4;
  // Index entries are 32-bit offsets: a recording stops growing at 4 GiB.
  if (position_ + 16 + payload + pad > 0xFFFFFFFFull) {
    *seconds = duration_s();
    return LOCAL_E_FILE;
  }
  if (frame->frame_type == 1) run_ = 1;
  if (frame->frame_type == 0) run_ = 0;

  const uint64_t now = T - first_ts_;
  const slot_t here{now, uint32_t(position_)};
  if (kind == ZQ_V3_KEY_FIRST) key_ = here;
  else if (kind == ZQ_V3_VIDEO) video_ = here;
  else if (kind == ZQ_V3_AUDIO || kind == ZQ_V3_AUDIO_OTHER) audio_ = here;
  // index_ts_ starts at 0, so a first frame stamped 10000 gets an entry at once, and the next
  // entry comes with a frame stamped 13000 or later.
  if (T - index_ts_ >= ZQ_V3_INDEX_GAP_MS) {
    append_index(now, T - index_ts_);
    index_ts_ = T;
  }

  uint8_t header[16];
  put32(header, kind);
  put64(header + 4, now);
  put32(header + 12, payload);
  static const uint8_t zeros[4] = {};
  bool ok = file_.write(header, 16) && file_.write(frame->data + 16, payload) &&
            (pad == 0 || file_.write(zeros, pad));
  position_ += 16 + payload + pad;
  last_ts_ = T;
  // The end follows the frame times, not the clock: with the last frame 4500 ms after the first,
  // the duration is 4 s.
  end_ = start_ + now;
  *seconds = duration_s();
  if (!ok) failed_ = true;
  return failed_ ? LOCAL_E_FILE : 0;
}

// A slot is recent if its age is within the gap: with now 9000 and gap 3000, from time 6000 on.
// Recent video wins over audio and yields the key frame that began its run, not the video frame
// itself. With nothing recent the entry is 0.
void local_record_t::append_index(uint64_t now, uint64_t gap) {
  auto recent = [&](const slot_t& s) { return now - s.time <= gap; };
  uint32_t entry = 0;
  if (recent(key_) || recent(video_)) {
    entry = key_.offset;
  } else if (recent(audio_)) {
    entry = audio_.offset;
    key_ = video_ = slot_t{};
  } else {
    key_ = video_ = audio_ = slot_t{};
  }
  index_.push_back(entry);
  index_size_ += 4;
}

int local_record_t::rewrite_video_param(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (!open_) return LOCAL_E_STATE;
  put32(head_ + 36, a);
  put32(head_ + 40, b);
  put32(head_ + 44, c);
  put32(head_ + 48, d);
  return 0;
}

// The third argument goes to the first audio field, at offset 52. The change reaches the file when
// close_file rewrites the head.
int local_record_t::rewrite_audio_param(uint32_t a, uint32_t b, uint32_t c) {
  if (!open_) return LOCAL_E_STATE;
  put32(head_ + 56, a);
  put32(head_ + 60, b);
  put32(head_ + 52, c);
  return 0;
}

// The index and its size must be written before the seek, while the file still stands after the
// last frame. Each file call is placed left of "&& ok", so it runs even after an earlier failure.
int local_record_t::close_file() {
  open_ = false;
  bool ok = !failed_;
  if (!index_.empty())
    ok = file_.write(index_.data(), index_.size() * sizeof(_ZQ_VIDEO_INDEX)) && ok;
  ok = file_.write(&index_size_, 4) && ok;
  put64(head_ + 68, start_);
  put64(head_ + 76, end_);
  put32(head_ + 64, duration_s());
  file_.seek(0, 0);
  ok = file_.write(head_, sizeof(head_)) && ok;
  ok = file_.close() && ok;
  file_.clear();
  return ok ? 0 : LOCAL_E_FILE;
}

int local_record_t::uninit() {
  if (!open_) return LOCAL_E_STATE;
  return close_file();
}

// Registered with this file, so that a program using the module links its tables.
void local_record_module_register();
namespace {
int g_local_record_module_register_linked = _autorun_help_get_result_(local_record_module_register);
}
