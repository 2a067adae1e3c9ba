#pragma once
// Snapshot writer: one YUV picture as an uncompressed bitmap file.
#include "bas/bio_base_t.h"
#include "codec/yuv_t.h"

class local_capture_t : public bio_base_t<local_capture_t> {
public:
  // 0, 0x40B00002 (bad argument, no memory) or 0x40B0000B (the file could not
  // be written completely; nothing is left behind).
  static int capture(const char* path, const yuv_t* picture, EBitmapFormat format);
};

extern "C" int local_capture_to_file(const char* path, yuv_t* picture, int format);
