/*
 * Reads frames from a record file in both directions, leaving the record layout to virtual methods
 * of the version classes. create_playback_manage picks the class from the file's head and opens
 * it; open_common sets the bounds of the frame data and cur_, the offset where the next read
 * starts. read_next and read_prev look for a header from cur_, take_payload copies the payload,
 * and both move cur_ only when they deliver a frame. Their reads go through peek and a window that
 * load refills, while file_read goes to the file directly.
 */
#include "utility/playback_manage_t.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "utility/playback_manage_v1_t.h"
#include "utility/playback_manage_v2_t.h"
#include "utility/playback_manage_v3_t.h"
#include "utility/record_file_format.h"
#include "utility/utility_error.h"

playback_manage_t::playback_manage_t() = default;

playback_manage_t::~playback_manage_t() { close(); }

void playback_manage_t::close() {
  file_.close();
  std::free(window_);
  window_ = nullptr;
  win_off_ = win_len_ = 0;
}

int playback_manage_t::open_common(const char* path, uint32_t head_size, uint8_t* head) {
  if (!file_.open(path)) return LOCAL_E_NOT_OPEN;
  file_size_ = file_.size();
  if (file_size_ == 0) return LOCAL_E_FORMAT;
  size_t got = 0;
  if (!file_.read(head, head_size, &got)) return LOCAL_E_SHORT;
  data_start_ = head_size;
  data_len_ = file_size_ - head_size;
  if (data_len_ == 0) return LOCAL_E_FORMAT;
  first_unknown_ = true;
  first_time_ = 0;
  cur_ = data_start_;
  return 0;
}

bool playback_manage_t::file_read(uint64_t at, void* dst, uint64_t len) {
  // Compares by subtraction, because at + len could overflow with values taken from the file.
  if (at > file_size_ || len > file_size_ - at) return false;
  file_.seek(0, int64_t(at));
  size_t got = 0;
  return file_.read(dst, size_t(len), &got);
}

bool playback_manage_t::load(uint64_t at, uint64_t len) {
  if (at >= win_off_ && at + len <= win_off_ + win_len_) return true;
  if (!window_) {
    window_ = static_cast<uint8_t*>(std::malloc(2 * size_t(kBlock)));
    if (!window_) return false;
  }
  const uint64_t end = data_end();
  uint64_t from;
  // The window is made to end where the request ends, so the next steps backwards are already
  // loaded. A 4-byte request at 5 MiB loads from 3 MiB + 4; close to the start of the data the
  // window begins at data_start_ instead.
  if (at < win_off_) {
    // Reading backwards: keep the bytes before the cursor in the window.
    const uint64_t stop = at + len;
    from = stop > data_start_ + 2 * uint64_t(kBlock) ? stop - 2 * uint64_t(kBlock) : data_start_;
  } else {
    from = at;
  }
  const uint64_t n = std::min<uint64_t>(2 * uint64_t(kBlock), end - from);
  // Emptied before the read, so that a failed read cannot leave old bounds over overwritten bytes.
  win_off_ = win_len_ = 0;
  if (!file_read(from, window_, n)) return false;
  win_off_ = from;
  win_len_ = n;
  return at >= win_off_ && at + len <= win_off_ + win_len_;
}

bool playback_manage_t::peek(uint64_t at, void* dst, uint64_t len) {
  if (at < data_start_ || at > data_end() || len > data_end() - at) return false;
  // A request larger than the whole window can never fit in it and is read straight into dst.
  if (len > 2 * uint64_t(kBlock)) return dst ? file_read(at, dst, len) : true;
  if (!load(at, len)) return false;
  if (dst) std::memcpy(dst, window_ + (at - win_off_), size_t(len));
  return true;
}

bool playback_manage_t::read_header(uint64_t at, header_t* h) {
  uint8_t bytes[16];
  if (!peek(at, bytes, header_size())) return false;
  *h = parse(bytes);
  return true;
}

bool playback_manage_t::take_payload(uint64_t at, const header_t& h, playback_frame_info_* frame,
                                     bool want_data) {
  const uint64_t size = stored_size(h.length);
  // The length comes from the file: it must fit the data that remains.
  if (at > data_end() || size > data_end() - at) return false;
  uint8_t* data = nullptr;
  if (want_data) {
    // The buffer holds the stored size, padding included, while frame->length gives the unpadded
    // one. At least 1 byte is requested, so that null means failure even for an empty payload. On
    // success the buffer passes to the caller.
    data = static_cast<uint8_t*>(std::malloc(size ? size_t(size) : 1));
    if (!data || !peek(at, data, size)) {
      std::free(data);
      return false;
    }
  }
  if (first_unknown_) {
    first_time_ = h.time;
    first_unknown_ = false;
  }
  frame->type = delivered_kind(h.kind);
  frame->length = h.length;
  frame->time = h.time;
  frame->data = data;
  frame->flag = 1;
  return true;
}

bool playback_manage_t::read_next(playback_frame_info_* frame, bool want_data) {
  if (!frame) return false;
  const uint32_t H = header_size();
  uint64_t at = cur_;
  for (;;) {
    header_t h;
    if (!read_header(at, &h)) return false;
    if (past_end(h.time) || h.length == 0) return false;
    if (accept_forward(h.kind)) {
      if (!take_payload(at + H, h, frame, want_data)) return false;
      cur_ = at + H + stored_size(h.length);
      return true;
    }
    // Not a frame we know: find the next payload that starts with the marker.
    uint64_t scan = at + H;
    // The marker is the start of a payload, so its header lies one header size before it. With
    // 12-byte headers and a marker at 300, reading resumes at 288. The scan steps before it
    // compares, so each round moves forward.
    uint32_t word = 0;
    do {
      scan += scan_step();
      if (!peek_u32(scan, &word)) return false;
    } while (word != ZQ_SYNC_MARKER);
    at = scan - H;
  }
}

// Searches backwards for a marker and reads the header in front of it, so payloads that do not
// start with the marker are passed over. Right after read_next, cur_ is the end of the delivered
// frame, so the search meets that same frame first.
bool playback_manage_t::read_prev(playback_frame_info_* frame, bool want_data) {
  if (!frame) return false;
  const uint32_t H = header_size();
  uint64_t scan = cur_;
  for (;;) {
    uint32_t word = 0;
    do {
      // Stops while a full header still fits between data_start_ and the next scan position.
      if (scan < data_start_ + H + scan_step()) return false;
      scan -= scan_step();
      // The continue goes to the loop condition, where word is still 0, and so the scan steps on.
      if (scan + 4 > data_end()) continue;  // too near the end for a marker
      if (!peek_u32(scan, &word)) return false;
    } while (word != ZQ_SYNC_MARKER);
    header_t h;
    if (!read_header(scan - H, &h)) return false;
    if (!accept_backward(h.kind) || h.length == 0) continue;
    if (!take_payload(scan, h, frame, want_data)) continue;
    cur_ = scan - H;
    return true;
  }
}

// When the first record cannot be used it returns 0 and leaves first_unknown_ set, so a later call
// tries again.
uint64_t playback_manage_t::first_time() {
  if (!first_unknown_) return first_time_;
  header_t h;
  if (!read_header(data_start_, &h) || !accept_forward(h.kind) || h.length == 0) return 0;
  first_time_ = h.time;
  first_unknown_ = false;
  return first_time_;
}

bool playback_manage_t::scan_duration(uint64_t* duration) {
  const uint32_t H = header_size();
  uint8_t bytes[16];
  if (!file_read(data_start_, bytes, H)) return false;
  const header_t first = parse(bytes);
  // The last marker whose header lies in the frame data, looked for from the
  // end back through the last k_end_scan_bytes, a block at a time.
  const uint64_t lowest = std::max<uint64_t>(
      data_start_ + H, file_size_ > k_end_scan_bytes ? file_size_ - k_end_scan_bytes : 0);
  std::vector<uint8_t> block;
  uint64_t end = file_size_;
  while (end >= lowest + 4) {
    const uint64_t from = end - lowest > k_end_scan_block ? end - k_end_scan_block : lowest;
    block.resize(size_t(end - from));
    if (!file_read(from, block.data(), block.size())) return false;
    // Starts at the last position where 4 bytes fit and runs down to 0, so the first match is the
    // last marker in the block.
    for (size_t i = block.size() - 4 + 1; i-- > 0;) {
      if (block[i] != 0 || block[i + 1] != 0 || block[i + 2] != 0 || block[i + 3] != 1) continue;
      const uint64_t at = from + i;
      if (!file_read(at - H, bytes, H)) return false;
      const header_t last = parse(bytes);
      // Without a later time than the first frame's there is no span to report, as in a file with
      // a single frame.
      if (last.time <= first.time) return false;
      *duration = last.time - first.time;
      return true;
    }
    if (from == lowest) break;
    end = from + 3;  // a marker may straddle the blocks
  }
  return false;
}

// A 36-byte trailer beginning with "zqv" holds at byte 32 the file offset where the frame data
// ends. With data_start_ 256 and an end of 10256, data_len_ becomes 10000. Without such a trailer
// the data runs to the end of the file.
void playback_manage_t::apply_trailer() {
  if (file_size_ < data_start_ + 36) return;
  uint8_t tail[36];
  if (!file_read(file_size_ - 36, tail, 36) || std::memcmp(tail, "zqv", 3) != 0) return;
  uint32_t end;
  std::memcpy(&end, tail + 32, 4);
  // The offset comes from the file: it must lie inside the frame data.
  if (end > data_start_ && end <= file_size_ - 36) data_len_ = end - data_start_;
}

bool playback_manage_t::legacy_seek(double percent) {
  // Written as a negated range test so that NaN is refused too.
  if (!(percent >= 0 && percent <= 100)) return false;
  // This offset can fall in the middle of a frame, so legacy_resync then walks back to a frame
  // header.
  fill(data_start_ + record_file::percent_of(data_len_, percent));
  legacy_resync();
  return true;
}

bool playback_manage_t::legacy_resync() {
  const uint32_t H = header_size();
  uint64_t scan = cur_;
  for (;;) {
    uint32_t word = 0;
    do {
      if (scan <= data_start_ + H) {
        cur_ = data_start_;
        return false;
      }
      --scan;
      if (!peek_u32(scan, &word)) return false;
    } while (word != ZQ_SYNC_MARKER);
    header_t h;
    if (!read_header(scan - H, &h)) return false;
    // A marker can also occur inside a payload, so a match counts only if its header has kind 0 or
    // 1 and the header after its payload does too. With the marker at 1000 and length 500, the
    // next header is expected at 1500.
    if (h.kind > 1 || uint64_t(H) + h.length >= data_len_) continue;
    uint8_t next[16];
    // Read past the window, since loading a place further on would move it away from the backward
    // scan.
    if (!file_read(scan + h.length, next, H)) return false;
    if (parse(next).kind > 1) continue;
    cur_ = scan - H;
    return true;
  }
}

// The caller owns the returned reader and must delete it. Both info and code may be null.
playback_manage_t* create_playback_manage(const char* path, playback_head_info_* info, int* code) {
  int dummy = 0;
  if (!code) code = &dummy;
  utility::CFileReader probe;
  if (!path || !probe.open(path)) {
    *code = LOCAL_E_NOT_OPEN;
    return nullptr;
  }
  char head[32];
  size_t got = 0;
  if (!probe.read(head, sizeof(head), &got)) {
    *code = LOCAL_E_SHORT;
    return nullptr;
  }
  probe.close();
  int major = -1;
  // The version is the digit after the first " v": "zqv v3.0" gives 3. If there is none, major
  // stays -1 and ends in the default case.
  for (int i = 0; i + 2 < 32; ++i)
    if (head[i] == ' ' && head[i + 1] == 'v') {
      major = head[i + 2] - '0';
      break;
    }
  playback_manage_t* reader = nullptr;
  switch (major) {
    case 1: reader = new playback_manage_v1_t(); break;
    case 2: reader = new playback_manage_v2_t(); break;
    case 3: reader = new playback_manage_v3_t(); break;
    default: *code = LOCAL_E_FORMAT; return nullptr;
  }
  playback_head_info_ local{};
  if (reader->open(path, info ? info : &local) != 0) {
    delete reader;
    *code = LOCAL_E_FORMAT;
    return nullptr;
  }
  *code = 0;
  return reader;
}
