#pragma once
// Readers of local record files (versions 1, 2 and 3): frames forwards and
// backwards through a window of two 1 MiB blocks, seeking by percent.
#include <cstdint>

#include "utility/CFileReader.h"

#pragma pack(push, 1)
struct playback_frame_info_ {
  uint32_t type = 0;    // 0 video, 1 key video, 2 audio, 9 special
  uint32_t length = 0;  // payload bytes as stored, without padding
  uint64_t time = 0;    // milliseconds
  uint8_t* data = nullptr;  // malloc'ed payload owned by the receiver, or null
  uint8_t flag = 0;
};

struct playback_head_info_ {
  uint32_t version;
  uint64_t duration;  // milliseconds
  uint32_t video[4];  // video parameters 1, 3, 4, 2
  uint32_t audio[3];
  char text2[68];
  char text1[68];
};
#pragma pack(pop)

constexpr uint32_t ZQ_SYNC_MARKER = 0x01000000;  // bytes 00 00 00 01

class playback_manage_t {
public:
  playback_manage_t();
  virtual ~playback_manage_t();

  virtual int open(const char* path, playback_head_info_* info) = 0;
  virtual void close();
  // Moves to the position for a percentage 0 to 100; false outside it.
  virtual bool seek(double percent) = 0;
  virtual bool read_next(playback_frame_info_* frame, bool want_data);
  virtual bool read_prev(playback_frame_info_* frame, bool want_data);
  virtual uint64_t first_time();
  virtual bool resync() { return false; }

  uint64_t position() const { return cur_; }
  // Puts the cursor back where position() was (the start of a frame record).
  void set_position(uint64_t at) {
    if (at >= data_start_ && at <= data_end()) cur_ = at;
  }
  uint64_t data_start() const { return data_start_; }
  uint64_t data_end() const { return data_start_ + data_len_; }

protected:
  struct header_t {
    uint32_t kind;
    uint64_t time;
    uint32_t length;
  };
  // Layout of one version.
  virtual uint32_t header_size() const = 0;
  virtual header_t parse(const uint8_t* bytes) const = 0;
  virtual bool accept_forward(uint32_t kind) const = 0;
  virtual bool accept_backward(uint32_t kind) const = 0;
  virtual uint32_t scan_step() const = 0;
  virtual uint64_t stored_size(uint32_t length) const { return length; }
  virtual uint32_t delivered_kind(uint32_t kind) const { return kind; }
  // Frames at or after this time end forward reading (version 3).
  virtual bool past_end(uint64_t time) const { return false; }

  // Opens the file and reads the head; 0 or a code.
  int open_common(const char* path, uint32_t head_size, uint8_t* head);
  // Copies len bytes at file offset at (inside the frame data) to dst (null skips).
  bool peek(uint64_t at, void* dst, uint64_t len);
  bool peek_u32(uint64_t at, uint32_t* v) { return peek(at, v, 4); }
  // Reads directly from the file, outside the window.
  bool file_read(uint64_t at, void* dst, uint64_t len);
  bool read_header(uint64_t at, header_t* h);
  void fill(uint64_t offset) { cur_ = offset; }
  bool take_payload(uint64_t at, const header_t& h, playback_frame_info_* frame, bool want_data);

  // Versions 1 and 2: duration from the last frame, trailer, seek and resync.
  // The last frame's marker is looked for in the file's last
  // k_end_scan_bytes (a frame body is at most 16 MiB), k_end_scan_block
  // bytes a read.
  static constexpr uint64_t k_end_scan_bytes = uint64_t(32) << 20;
  static constexpr uint64_t k_end_scan_block = uint64_t(64) << 10;
  bool scan_duration(uint64_t* duration);
  void apply_trailer();
  bool legacy_seek(double percent);
  bool legacy_resync();

  utility::CFileReader file_;
  uint64_t file_size_ = 0;
  uint64_t data_start_ = 0;
  uint64_t data_len_ = 0;
  uint64_t cur_ = 0;
  uint64_t first_time_ = 0;
  bool first_unknown_ = true;

private:
  bool load(uint64_t at, uint64_t len);

  static constexpr uint32_t kBlock = 1u << 20;
  uint8_t* window_ = nullptr;  // two blocks
  uint64_t win_off_ = 0;
  uint64_t win_len_ = 0;
};

// Opens a record file with the reader of its version; null and the code when
// it cannot (0x40B00004 no file, 0x40B00005 under 32 bytes, 0x40B00003 a bad
// file or an unknown version).
playback_manage_t* create_playback_manage(const char* path, playback_head_info_* info, int* code);
