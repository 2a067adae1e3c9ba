#pragma once
// Turns a decoded YUV 4:2:0 picture into the 32-bit pixels of a view of a
// given size, in one pass over what is shown: the planes are resampled to
// that size (bilinear at pixel centres, as GL_LINEAR textures drawn there
// are sampled) and coloured with the YUV renderer's matrix (yuv_gl). The
// picture is read in place; a plane already at the size drawn is not copied.
// The scratch planes and tables stay while the sizes do, so a stream of one
// size allocates nothing after its first picture.
#include <cstdint>
#include <vector>

#include "codec/plane_scaler.h"
#include "codec/yuv_t.h"

class yuv_view_converter {
public:
  yuv_view_converter();

  // Writes width x height opaque pixels 0xFFRRGGBB (native byte order), rows
  // dst_stride bytes apart. False, and nothing written, for a picture
  // without a plane or a size (or shorter than two rows), or an empty view.
  bool convert(const YUV_PICTURE& picture, uint32_t* dst, int width, int height, int dst_stride);

private:
  // A plane at the size drawn: the picture's own, or resampled into `scratch`.
  const uint8_t* fit(plane_scaler& scaler, std::vector<uint8_t>& scratch, const uint8_t* plane,
                     int from_w, int from_h, int stride, int to_w, int to_h, int* out_stride);

  plane_scaler luma_, chroma_u_, chroma_v_;
  std::vector<uint8_t> y_, u_, v_;
  // The matrix's chroma terms by sample value, rounded to whole levels.
  int16_t red_v_[256], green_u_[256], green_v_[256], blue_u_[256];
};
