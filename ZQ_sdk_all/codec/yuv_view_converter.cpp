/*
 * Colours a YUV picture through lookup tables filled in the constructor, so a pixel costs only
 * additions, clamps and shifts. A conversion checks its input, brings the three planes to the size
 * drawn, then walks the output in blocks of two by two pixels that share one chroma sample.
 * Scalers and scratch planes are members overwritten by each conversion, so one object can run
 * only one conversion at a time.
 */
#include "codec/yuv_view_converter.h"

#include <algorithm>
#include <cmath>

namespace {
// Luma plus a chroma term can leave the byte range: 255 + 145 = 400 becomes 255. Unclamped, the
// excess bits would spill into the neighbouring channel.
inline uint32_t level(int v) { return uint32_t(std::clamp(v, 0, 255)); }

inline uint32_t pixel(int y, int r, int g, int b) {
  return 0xFF000000u | level(y + r) << 16 | level(y + g) << 8 | level(y + b);
}
}  // namespace

yuv_view_converter::yuv_view_converter() {
  // The shader's R = Y + 1.13983 V', G = Y - 0.39465 U' - 0.58060 V',
  // B = Y + 2.03211 U', with U' and V' the samples less half the range.
  for (int c = 0; c < 256; ++c) {
    // The midpoint lies between two samples, so none gives exactly zero: 128 gives x = 0.5 and a
    // red term of lround(0.57) = 1.
    const double x = c - 127.5;
    red_v_[c] = int16_t(std::lround(1.13983 * x));
    green_u_[c] = int16_t(std::lround(-0.39465 * x));
    green_v_[c] = int16_t(std::lround(-0.58060 * x));
    blue_u_[c] = int16_t(std::lround(2.03211 * x));
  }
}

const uint8_t* yuv_view_converter::fit(plane_scaler& scaler, std::vector<uint8_t>& scratch,
                                       const uint8_t* plane, int from_w, int from_h, int stride,
                                       int to_w, int to_h, int* out_stride) {
  if (from_w == to_w && from_h == to_h) {
    *out_stride = stride;
    return plane;
  }
  // Each plane needs its own scratch, because the returned pointer is still read after the other
  // planes are fitted.
  scratch.resize(size_t(to_w) * size_t(to_h));
  *out_stride = to_w;
  return scaler.scale(plane, from_w, from_h, stride, scratch.data(), to_w, to_h, to_w)
             ? scratch.data()
             : nullptr;
}

bool yuv_view_converter::convert(const YUV_PICTURE& p, uint32_t* dst, int width, int height,
                                 int dst_stride) {
  const int W = int(p.width), H = int(p.height);
  if (!dst || width <= 0 || height <= 0 || dst_stride < width * 4 || !p.ydata || !p.udata ||
      !p.vdata || W <= 0 || H < 2 || int(p.ystripe) < W || p.ustripe == 0 || p.vstripe == 0 ||
      p.width > 0x7fffffffu || p.height > 0x7fffffffu || p.ystripe > 0x7fffffffu ||
      p.ustripe > 0x7fffffffu || p.vstripe > 0x7fffffffu)
    return false;
  // Chroma: half the luma's columns (rounded up, within its rows), H / 2 rows.
  const int from_cw = std::min((W + 1) / 2, int(std::min(p.ustripe, p.vstripe)));
  const int from_ch = H / 2;
  // Rounded up so an odd edge has chroma too: width 5 gives 3 samples, the third for the last
  // column.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  int ys = 0, us = 0, vs = 0;
  const uint8_t* Y = fit(luma_, y_, p.ydata, W, H, int(p.ystripe), width, height, &ys);
  const uint8_t* U = fit(chroma_u_, u_, p.udata, from_cw, from_ch, int(p.ustripe), cw, ch, &us);
  const uint8_t* V = fit(chroma_v_, v_, p.vdata, from_cw, from_ch, int(p.vstripe), cw, ch, &vs);
  if (!Y || !U || !V) return false;

  const int pairs = width / 2;
  for (int i = 0; i < ch; ++i) {
    // With an odd height the last block has one row: for height 5, i = 2 gives top = bottom = 4,
    // so that row is written twice instead of passing the end.
    const int top = 2 * i, bottom = std::min(top + 1, height - 1);
    const uint8_t* y0 = Y + size_t(top) * size_t(ys);
    const uint8_t* y1 = Y + size_t(bottom) * size_t(ys);
    const uint8_t* u = U + size_t(i) * size_t(us);
    const uint8_t* v = V + size_t(i) * size_t(vs);
    uint32_t* d0 = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(top) * size_t(dst_stride));
    uint32_t* d1 = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(bottom) * size_t(dst_stride));
    for (int j = 0; j < pairs; ++j) {
      const int r = red_v_[v[j]], g = green_u_[u[j]] + green_v_[v[j]], b = blue_u_[u[j]];
      d0[2 * j] = pixel(y0[2 * j], r, g, b);
      d0[2 * j + 1] = pixel(y0[2 * j + 1], r, g, b);
      d1[2 * j] = pixel(y1[2 * j], r, g, b);
      d1[2 * j + 1] = pixel(y1[2 * j + 1], r, g, b);
    }
    if (width & 1) {  // the last column alone
      const int j = pairs;
      const int r = red_v_[v[j]], g = green_u_[u[j]] + green_v_[v[j]], b = blue_u_[u[j]];
      d0[2 * j] = pixel(y0[2 * j], r, g, b);
      d1[2 * j] = pixel(y1[2 * j], r, g, b);
    }
  }
  return true;
}
