#include "codec/CYUVTable.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

bool yuv_table_force_scalar = false;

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
                  const uint8_t* v, int width, int height, int ys, int us, int vs, int ds,
                  int first_block = 0) {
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
    for (int j = first_block; j < bw; ++j) {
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

#if defined(__x86_64__) || defined(__i386__)
// The 32-bit model with AVX2, giving exactly the tables' pixels: the chroma
// terms are the tables' truncated products (x * K) >> 23, exact for every
// chroma byte, and saturating packs do the components' clamping. Blocks past
// the last whole group of 8 go through the tables.
__attribute__((target("avx2"))) inline __m256i term(__m256i x, __m256i ax, __m256i k) {
  return _mm256_sign_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(ax, k), 23), x);
}

__attribute__((target("avx2"))) inline __m128i narrow(__m256i a) {
  return _mm_packs_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
}

__attribute__((target("avx2"))) void convert_rgb32_avx2(const CYUVTable* t, uint8_t* dst,
                                                        const uint8_t* y, const uint8_t* u,
                                                        const uint8_t* v, int width, int height,
                                                        int ys, int us, int vs, int ds) {
  const int bw = width / 2, bh = height / 2;
  const int groups = bw / 8;
  const __m256i k128 = _mm256_set1_epi32(128);
  const __m256i kub = _mm256_set1_epi32(14864613);  // 1.772 * 2^23
  const __m256i kug = _mm256_set1_epi32(2886856);   // 0.34414 * 2^23
  const __m256i kvg = _mm256_set1_epi32(5990641);   // 0.71414 * 2^23
  const __m256i kvr = _mm256_set1_epi32(11760828);  // 1.402 * 2^23
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < bh; ++i) {
    const uint8_t* y0 = y + ptrdiff_t(2 * i) * ys;
    const uint8_t* ur = u + ptrdiff_t(i) * us;
    const uint8_t* vr = v + ptrdiff_t(i) * vs;
    uint8_t* d0 = dst + ptrdiff_t(2 * i) * ds;
    for (int g = 0; g < groups; ++g) {
      const __m256i xu = _mm256_sub_epi32(
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ur + 8 * g))), k128);
      const __m256i xv = _mm256_sub_epi32(
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(vr + 8 * g))), k128);
      const __m256i au = _mm256_abs_epi32(xu), av = _mm256_abs_epi32(xv);
      const __m128i ub = narrow(term(xu, au, kub));
      const __m128i guv = narrow(_mm256_add_epi32(term(xu, au, kug), term(xv, av, kvg)));
      const __m128i vrr = narrow(term(xv, av, kvr));
      const __m128i ub_lo = _mm_unpacklo_epi16(ub, ub), ub_hi = _mm_unpackhi_epi16(ub, ub);
      const __m128i g_lo = _mm_unpacklo_epi16(guv, guv), g_hi = _mm_unpackhi_epi16(guv, guv);
      const __m128i r_lo = _mm_unpacklo_epi16(vrr, vrr), r_hi = _mm_unpackhi_epi16(vrr, vrr);
      for (int row = 0; row < 2; ++row) {
        const __m128i yy =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + ptrdiff_t(row) * ys + 16 * g));
        const __m128i y_lo = _mm_unpacklo_epi8(yy, zero), y_hi = _mm_unpackhi_epi8(yy, zero);
        const __m128i r = _mm_packus_epi16(_mm_add_epi16(y_lo, r_lo), _mm_add_epi16(y_hi, r_hi));
        const __m128i gg = _mm_packus_epi16(_mm_sub_epi16(y_lo, g_lo), _mm_sub_epi16(y_hi, g_hi));
        const __m128i b = _mm_packus_epi16(_mm_add_epi16(y_lo, ub_lo), _mm_add_epi16(y_hi, ub_hi));
        const __m128i bg_lo = _mm_unpacklo_epi8(b, gg), bg_hi = _mm_unpackhi_epi8(b, gg);
        const __m128i r0_lo = _mm_unpacklo_epi8(r, zero), r0_hi = _mm_unpackhi_epi8(r, zero);
        __m128i* out = reinterpret_cast<__m128i*>(d0 + ptrdiff_t(row) * ds + 64 * g);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(bg_lo, r0_lo));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg_lo, r0_lo));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bg_hi, r0_hi));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bg_hi, r0_hi));
      }
    }
  }
  if (groups * 8 < bw)
    convert_rows<4>(t, dst, y, u, v, width, height, ys, us, vs, ds, groups * 8);
}

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif
}  // namespace

void yuv_table_convert(const CYUVTable* table, uint8_t* dst, const uint8_t* y, const uint8_t* u,
                       const uint8_t* v, int width, int height, int y_stride, int u_stride,
                       int v_stride, int dst_stride) {
  if (!table || !dst || !y || !u || !v || width < 2 || height < 2 || !table->red_) return;
  switch (table->bytes_per_pixel()) {
    case 4:
#if defined(__x86_64__) || defined(__i386__)
      if (table->model() == COLOR_MODEL_RGB32 && have_avx2() && !yuv_table_force_scalar) {
        convert_rgb32_avx2(table, dst, y, u, v, width, height, y_stride, u_stride, v_stride,
                           dst_stride);
        break;
      }
#endif
      convert_rows<4>(table, dst, y, u, v, width, height, y_stride, u_stride, v_stride, dst_stride); break;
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
