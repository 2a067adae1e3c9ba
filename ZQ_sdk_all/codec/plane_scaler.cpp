/*
 * Blends the four source samples around each destination sample's centre, with the horizontal
 * positions planned once for a pair of widths and the vertical one placed row by row.
 */
#include "codec/plane_scaler.h"

#include <algorithm>
#include <cmath>

// Halving 4 samples to 2 puts i = 1 at 2.5, so samples 2 and 3 get weight 128 each. A centre
// beyond the first or last source sample uses that sample alone.
plane_scaler::tap plane_scaler::place(int i, int src_n, int dst_n) {
  // The centre of sample i of the destination, in source samples.
  const double at = (i + 0.5) * src_n / dst_n - 0.5;
  if (at <= 0) return {0, std::min(1, src_n - 1), 0};
  const int first = int(at);
  if (first >= src_n - 1) return {src_n - 1, src_n - 1, 0};
  const auto weight = uint32_t(std::lround((at - first) * 256));
  return {first, first + 1, weight};
}

void plane_scaler::plan_columns(int src_w, int dst_w) {
  if (src_w == src_w_ && dst_w == dst_w_) return;
  columns_.resize(size_t(dst_w));
  for (int x = 0; x < dst_w; ++x) columns_[size_t(x)] = place(x, src_w, dst_w);
  src_w_ = src_w;
  dst_w_ = dst_w;
}

bool plane_scaler::scale(const uint8_t* src, int src_w, int src_h, int src_stride, uint8_t* dst,
                         int dst_w, int dst_h, int dst_stride) {
  if (!src || !dst || src_w <= 0 || src_h <= 0 || dst_w <= 0 || dst_h <= 0 ||
      src_stride < src_w || dst_stride < dst_w)
    return false;
  plan_columns(src_w, dst_w);
  const tap* cols = columns_.data();
  for (int y = 0; y < dst_h; ++y) {
    const tap rows = place(y, src_h, dst_h);
    const uint8_t* r0 = src + size_t(rows.at) * size_t(src_stride);
    const uint8_t* r1 = src + size_t(rows.next) * size_t(src_stride);
    uint8_t* out = dst + size_t(y) * size_t(dst_stride);
    const uint32_t wy = rows.weight, wy0 = 256 - wy;
    for (int x = 0; x < dst_w; ++x) {
      const tap c = cols[x];
      const uint32_t w0 = 256 - c.weight;
      const uint32_t top = r0[c.at] * w0 + r0[c.next] * c.weight;
      const uint32_t bottom = r1[c.at] * w0 + r1[c.next] * c.weight;
      // Both weight pairs sum to 256, so the total is scaled by 65536; adding 32768 rounds to
      // nearest, and the largest sum fits 32 bits.
      out[x] = uint8_t((top * wy0 + bottom * wy + 32768) >> 16);
    }
  }
  return true;
}
