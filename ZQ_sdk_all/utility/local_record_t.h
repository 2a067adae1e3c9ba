#pragma once
// Writer of the version-3 local record file ("zqv v3.0"): a 224-byte head,
// 4-byte aligned frame records, the seek index and its size at the end.
#include <cstdint>
#include <mutex>
#include <vector>

#include "bas/bio_base_t.h"
#include "device/PROTO_FRAME_DATA_.h"
#include "utility/CFileWriter.h"

#pragma pack(push, 1)
struct _LOCAL_RECORD_PARAM_INL {
  char path[256];
  uint32_t video[4];
  uint32_t audio[3];
  uint32_t extra;
  char text1[68];
  char text2[68];
};
#pragma pack(pop)

enum _ZQ_V3_FRAME_TYPE : uint32_t {
  ZQ_V3_VIDEO = 0,
  ZQ_V3_KEY_FIRST = 1,
  ZQ_V3_KEY = 2,
  ZQ_V3_AUDIO = 5,
  ZQ_V3_AUDIO_OTHER = 6,
};

typedef uint32_t _ZQ_VIDEO_INDEX;

constexpr uint32_t ZQ_V3_HEAD_SIZE = 224;
constexpr uint32_t ZQ_V3_INDEX_GAP_MS = 3000;

class local_record_t : public bio_base_t<local_record_t> {
public:
  local_record_t();
  ~local_record_t();

  // 0; 0x40B00001 already open; 0x40B0000B the file cannot be created.
  int init(_LOCAL_RECORD_PARAM_INL param);
  // 0; 0x40B00004 not open; 0x40B00002 bad or unrecordable frame;
  // 0x40B0000B the file could not be written.
  int record(const PROTO_FRAME_DATA_* frame, uint32_t* seconds);
  int rewrite_video_param(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  int rewrite_audio_param(uint32_t a, uint32_t b, uint32_t c);
  // 0; 0x40B00001 not open; 0x40B0000B a write of the recording failed.
  int uninit();

private:
  struct slot_t {
    uint64_t time;
    uint32_t offset;
  };
  void reset_state();
  int write_frame(const PROTO_FRAME_DATA_* frame, uint32_t kind, uint32_t* seconds);
  void append_index(uint64_t now, uint64_t gap);
  int close_file();
  uint32_t duration_s() const { return uint32_t((end_ - start_) / 1000); }

  utility::CFileWriter file_;
  uint8_t head_[ZQ_V3_HEAD_SIZE];
  std::vector<_ZQ_VIDEO_INDEX> index_;
  slot_t key_{}, video_{}, audio_{};
  uint32_t run_ = 0;
  uint64_t start_ = 0, end_ = 0;
  uint64_t first_ts_ = 0, last_ts_ = 0, index_ts_ = 0;
  uint64_t position_ = 0;  // bytes written after the head
  uint32_t index_size_ = 0;
  bool open_ = false;
  bool first_ = true;
  bool failed_ = false;
  std::mutex lock_;
};
