#pragma once
// Bilinear resampling of one 8-bit picture plane to a smaller (or equal)
// size, sampling at pixel centres as a GL_LINEAR texture drawn at that size
// does. The column table is kept while the sizes stay, so a stream of
// pictures of one size allocates nothing after its first.
#include <cstdint>
#include <vector>

class plane_scaler {
public:
  // Writes dst_w x dst_h samples of the src_w x src_h plane; false (nothing
  // written) for an empty or negative size or a stride shorter than its row.
  bool scale(const uint8_t* src, int src_w, int src_h, int src_stride, uint8_t* dst, int dst_w,
             int dst_h, int dst_stride);

private:
  struct tap {
    int32_t at;      // first source sample
    int32_t next;    // second source sample (at the last one: the same)
    uint32_t weight; // of the second, 0..256
  };
  static tap place(int i, int src_n, int dst_n);
  void plan_columns(int src_w, int dst_w);

  std::vector<tap> columns_;
  int src_w_ = -1, dst_w_ = -1;
};
