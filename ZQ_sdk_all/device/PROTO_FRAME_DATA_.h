#pragma once
// One media frame: the 16-byte frame header (host byte order), the length and
// the data pointer, byte-packed. A received frame's data starts with the frame
// header and the length counts it.
#include <cstdint>

#pragma pack(push, 1)
struct PROTO_FRAME_HEADER_ {
  uint16_t channel;
  uint16_t media_kind;   // 1 video, 4 audio when the library packages the frame
  uint16_t stream_type;  // 1 main, 2 sub; 0 in packaged audio frames
  uint16_t frame_type;
  uint64_t time_ms;      // milliseconds since the epoch
};

struct PROTO_FRAME_DATA_ {
  uint16_t channel;
  uint16_t media_kind;
  uint16_t stream_type;
  uint16_t frame_type;
  uint64_t time_ms;
  uint32_t length;
  uint8_t* data;
};
#pragma pack(pop)

static_assert(sizeof(PROTO_FRAME_HEADER_) == 16);
static_assert(sizeof(PROTO_FRAME_DATA_) == 20 + sizeof(void*));
