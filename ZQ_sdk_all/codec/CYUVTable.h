#pragma once
// Precomputed YUV 4:2:0 -> packed RGB tables: chroma terms once per 2x2 block,
// clamping folded into the component tables.
#include <cstdint>

enum EColorModel : uint32_t {
  COLOR_MODEL_NONE = 0,
  COLOR_MODEL_RGB565 = 1,
  COLOR_MODEL_RGB555 = 2,
  COLOR_MODEL_RGB32 = 3,
  COLOR_MODEL_RGB24 = 4,
};

class CYUVTable {
public:
  explicit CYUVTable(EColorModel model);
  ~CYUVTable();
  CYUVTable(const CYUVTable&) = delete;
  CYUVTable& operator=(const CYUVTable&) = delete;

  void rebuild(EColorModel model);
  EColorModel model() const { return static_cast<EColorModel>(model_); }
  int bytes_per_pixel() const { return bpp_; }

  int32_t* coef_block_ = nullptr;
  int32_t* u_blue_ = nullptr;
  int32_t* u_green_ = nullptr;
  int32_t* v_green_ = nullptr;
  int32_t* v_red_ = nullptr;
  int32_t* comp_block_ = nullptr;
  int32_t* red_ = nullptr;    // indexable -256..511
  int32_t* green_ = nullptr;
  int32_t* blue_ = nullptr;
  uint32_t model_ = COLOR_MODEL_RGB565;
  int32_t bpp_ = 2;
};

// Converts one planar 4:2:0 picture. Chroma planes are read with their own
// strides (u_stride, v_stride). Odd last column/row is left untouched.
void yuv_table_convert(const CYUVTable* table, uint8_t* dst, const uint8_t* y, const uint8_t* u,
                       const uint8_t* v, int width, int height, int y_stride, int u_stride,
                       int v_stride, int dst_stride);

// Which code converts the 32-bit model: the widest vectors the CPU has
// (checked at run time), or at most the one named. Tests compare them, pixel
// for pixel.
enum EYuvKernel {
  YUV_KERNEL_BEST,
  YUV_KERNEL_SSE2,
  YUV_KERNEL_SCALAR,
  YUV_KERNEL_AVX2,
  YUV_KERNEL_AVX512,
};
extern EYuvKernel yuv_table_kernel;

// The kernel the 32-bit model runs on under the current yuv_table_kernel on
// this CPU (and with this build): never BEST.
EYuvKernel yuv_table_kernel_in_use();

// The two process-wide tables: model 3 (32-bit formats) and model 1 (5-6-5).
const CYUVTable& yuv_table_rgb32();
const CYUVTable& yuv_table_rgb565();
