#include "codec/CYUVTable.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {
int bytes_for(uint32_t model) {
  switch (model) {
    case COLOR_MODEL_RGB565:
    case COLOR_MODEL_RGB555: return 2;
    case COLOR_MODEL_RGB32: return 4;
    case COLOR_MODEL_RGB24: return 3;
    default: return 0;
  }
}
}  // namespace

CYUVTable::CYUVTable(EColorModel model) { rebuild(model); }

CYUVTable::~CYUVTable() {
  std::free(coef_block_);
  std::free(comp_block_);
}

void CYUVTable::rebuild(EColorModel model) {
  std::free(coef_block_);
  std::free(comp_block_);
  coef_block_ = comp_block_ = nullptr;
  u_blue_ = u_green_ = v_green_ = v_red_ = red_ = green_ = blue_ = nullptr;
  model_ = COLOR_MODEL_RGB565;
  bpp_ = 2;

  coef_block_ = static_cast<int32_t*>(std::calloc(1024, sizeof(int32_t)));
  comp_block_ = static_cast<int32_t*>(std::calloc(2304, sizeof(int32_t)));
  if (!coef_block_ || !comp_block_) return;
  u_blue_ = coef_block_;
  u_green_ = coef_block_ + 256;
  v_green_ = coef_block_ + 512;
  v_red_ = coef_block_ + 768;
  for (int c = 0; c < 256; ++c) {
    const double x = c - 128;
    u_blue_[c] = static_cast<int32_t>(1.772 * x);
    u_green_[c] = static_cast<int32_t>(0.34414 * x);
    v_green_[c] = static_cast<int32_t>(0.71414 * x);
    v_red_[c] = static_cast<int32_t>(1.402 * x);
  }
  red_ = comp_block_ + 256;
  green_ = comp_block_ + 768 + 256;
  blue_ = comp_block_ + 1536 + 256;
  model_ = model;
  bpp_ = bytes_for(model);

  for (int v = -256; v < 512; ++v) {
    int32_t r = 0, g = 0, b = 0;
    const bool full = v > 255;
    const int c = v < 0 ? 0 : (full ? 255 : v);
    if (v >= 0) {
      switch (model) {
        case COLOR_MODEL_RGB32:
        case COLOR_MODEL_RGB24:
          r = full ? 0xFF0000 : c << 16;
          g = full ? 0xFF00 : c << 8;
          b = full ? 0xFF : c;
          break;
        case COLOR_MODEL_RGB555:
          r = full ? 0x7C00 : (c & 0xF8) << 7;
          g = full ? 0x3E0 : (c & 0xF8) << 2;
          b = full ? 0x1F : c >> 3;
          break;
        case COLOR_MODEL_RGB565:
          r = full ? 0xF800 : (c & 0xF8) << 8;
          g = full ? 0x7E0 : (c & 0xFC) << 3;
          b = full ? 0x1F : c >> 3;
          break;
        default: break;
      }
    }
    red_[v] = r;
    green_[v] = g;
    blue_[v] = b;
  }
}

namespace {
template <int BPP>
void convert_rows(const CYUVTable* t, uint8_t* dst, const uint8_t* y, const uint8_t* u,
                  const uint8_t* v, int width, int height, int ys, int us, int vs, int ds) {
  const int32_t* __restrict red = t->red_;
  const int32_t* __restrict green = t->green_;
  const int32_t* __restrict blue = t->blue_;
  const int32_t* __restrict ub_t = t->u_blue_;
  const int32_t* __restrict ug_t = t->u_green_;
  const int32_t* __restrict vg_t = t->v_green_;
  const int32_t* __restrict vr_t = t->v_red_;
  const int bw = width / 2, bh = height / 2;
  for (int i = 0; i < bh; ++i) {
    const uint8_t* y0 = y + static_cast<ptrdiff_t>(2 * i) * ys;
    const uint8_t* y1 = y0 + ys;
    const uint8_t* ur = u + static_cast<ptrdiff_t>(i) * us;
    const uint8_t* vr = v + static_cast<ptrdiff_t>(i) * vs;
    uint8_t* d0 = dst + static_cast<ptrdiff_t>(2 * i) * ds;
    uint8_t* d1 = d0 + ds;
    for (int j = 0; j < bw; ++j) {
      const int ub = ub_t[ur[j]];
      const int guv = ug_t[ur[j]] + vg_t[vr[j]];
      const int vrr = vr_t[vr[j]];
      const int a = y0[2 * j], b = y0[2 * j + 1], c = y1[2 * j], d = y1[2 * j + 1];
      const uint32_t pa = red[a + vrr] + green[a - guv] + blue[a + ub];
      const uint32_t pb = red[b + vrr] + green[b - guv] + blue[b + ub];
      const uint32_t pc = red[c + vrr] + green[c - guv] + blue[c + ub];
      const uint32_t pd = red[d + vrr] + green[d - guv] + blue[d + ub];
      if constexpr (BPP == 4) {
        uint32_t top[2] = {pa, pb}, bot[2] = {pc, pd};
        std::memcpy(d0 + 8 * j, top, 8);
        std::memcpy(d1 + 8 * j, bot, 8);
      } else if constexpr (BPP == 2) {
        const uint32_t top = (pa & 0xFFFF) | (pb << 16), bot = (pc & 0xFFFF) | (pd << 16);
        std::memcpy(d0 + 4 * j, &top, 4);
        std::memcpy(d1 + 4 * j, &bot, 4);
      } else {
        uint8_t* o0 = d0 + 6 * j;
        uint8_t* o1 = d1 + 6 * j;
        o0[0] = pa; o0[1] = pa >> 8; o0[2] = pa >> 16; o0[3] = pb; o0[4] = pb >> 8; o0[5] = pb >> 16;
        o1[0] = pc; o1[1] = pc >> 8; o1[2] = pc >> 16; o1[3] = pd; o1[4] = pd >> 8; o1[5] = pd >> 16;
      }
    }
  }
}
}  // namespace

void yuv_table_convert(const CYUVTable* table, uint8_t* dst, const uint8_t* y, const uint8_t* u,
                       const uint8_t* v, int width, int height, int y_stride, int u_stride,
                       int v_stride, int dst_stride) {
  if (!table || !dst || !y || !u || !v || width < 2 || height < 2 || !table->red_) return;
  switch (table->bytes_per_pixel()) {
    case 4: convert_rows<4>(table, dst, y, u, v, width, height, y_stride, u_stride, v_stride, dst_stride); break;
    case 3: convert_rows<3>(table, dst, y, u, v, width, height, y_stride, u_stride, v_stride, dst_stride); break;
    case 2: convert_rows<2>(table, dst, y, u, v, width, height, y_stride, u_stride, v_stride, dst_stride); break;
    default: break;  // model 0 converts to nothing
  }
}

const CYUVTable& yuv_table_rgb32() {
  static const CYUVTable table(COLOR_MODEL_RGB32);
  return table;
}

const CYUVTable& yuv_table_rgb565() {
  static const CYUVTable table(COLOR_MODEL_RGB565);
  return table;
}
