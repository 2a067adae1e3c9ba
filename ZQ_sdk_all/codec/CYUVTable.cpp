#include "codec/CYUVTable.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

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

EYuvKernel yuv_table_kernel = YUV_KERNEL_BEST;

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
// The 32-bit model in vectors, giving exactly the tables' pixels. A chroma
// term is the table's product truncated toward zero: sign(x) * ((2|x| * K) >> 16),
// with K chosen so that this is exact for every chroma byte; saturating packs
// do the components' clamping. One kernel, two widths: 8 chroma samples
// (16 pixels a row) with SSE2, 16 with AVX2; a third width, 32 with AVX-512,
// below.
constexpr short k_ub = short(58063), k_ug = 11276, k_vg = 23368, k_vr = short(45940);  // as unsigned 16-bit

// One 16-byte piece of pixels; with Stream, around the cache (o is aligned).
template <bool Stream>
inline void put16(__m128i* o, __m128i x) {
  if constexpr (Stream)
    _mm_stream_si128(o, x);
  else
    _mm_storeu_si128(o, x);
}

struct Sse2 {
  using V = __m128i;
  static constexpr int chroma = 8;
  static V set1(short k) { return _mm_set1_epi16(k); }
  static V zero() { return _mm_setzero_si128(); }
  static V widen(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero());
  }
  static V load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static V add(V a, V b) { return _mm_add_epi16(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
  static V abs(V a) { return _mm_max_epi16(a, _mm_sub_epi16(zero(), a)); }
  // t (never negative) with the sign of x; t is 0 where x is.
  static V sign(V t, V x) {
    const V m = _mm_srai_epi16(x, 15);
    return _mm_sub_epi16(_mm_xor_si128(t, m), m);
  }
  static V mulhi(V a, V b) { return _mm_mulhi_epu16(a, b); }
  static V lo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V hi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V lo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V hi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V packus(V a, V b) { return _mm_packus_epi16(a, b); }
  // Four vectors of pixels, in order.
  template <bool Stream>
  static void store(uint8_t* d, V a, V b, V c, V e) {
    __m128i* o = reinterpret_cast<__m128i*>(d);
    put16<Stream>(o, a);
    put16<Stream>(o + 1, b);
    put16<Stream>(o + 2, c);
    put16<Stream>(o + 3, e);
  }
};

#define ZQ_AVX2 __attribute__((target("avx2")))
struct Avx2 {
  using V = __m256i;
  static constexpr int chroma = 16;
  ZQ_AVX2 static V set1(short k) { return _mm256_set1_epi16(k); }
  ZQ_AVX2 static V zero() { return _mm256_setzero_si256(); }
  ZQ_AVX2 static V widen(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  ZQ_AVX2 static V load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  ZQ_AVX2 static V add(V a, V b) { return _mm256_add_epi16(a, b); }
  ZQ_AVX2 static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
  ZQ_AVX2 static V abs(V a) { return _mm256_abs_epi16(a); }
  ZQ_AVX2 static V sign(V t, V x) { return _mm256_sign_epi16(t, x); }
  ZQ_AVX2 static V mulhi(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  ZQ_AVX2 static V lo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  ZQ_AVX2 static V hi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  ZQ_AVX2 static V lo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  ZQ_AVX2 static V hi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  ZQ_AVX2 static V packus(V a, V b) { return _mm256_packus_epi16(a, b); }
  // The unpacks work inside 128-bit lanes: a holds pixels 0-3 and 16-19,
  // b 4-7 and 20-23, c 8-11 and 24-27, e 12-15 and 28-31.
  template <bool Stream>
  ZQ_AVX2 static void store(uint8_t* d, V a, V b, V c, V e) {
    if constexpr (Stream) {
      // In 16-byte pieces: d is only 16-byte aligned.
      __m128i* o = reinterpret_cast<__m128i*>(d);
      put16<true>(o, _mm256_castsi256_si128(a));
      put16<true>(o + 1, _mm256_castsi256_si128(b));
      put16<true>(o + 2, _mm256_castsi256_si128(c));
      put16<true>(o + 3, _mm256_castsi256_si128(e));
      put16<true>(o + 4, _mm256_extracti128_si256(a, 1));
      put16<true>(o + 5, _mm256_extracti128_si256(b, 1));
      put16<true>(o + 6, _mm256_extracti128_si256(c, 1));
      put16<true>(o + 7, _mm256_extracti128_si256(e, 1));
    } else {
      __m256i* o = reinterpret_cast<__m256i*>(d);
      _mm256_storeu_si256(o, _mm256_permute2x128_si256(a, b, 0x20));
      _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(c, e, 0x20));
      _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(a, b, 0x31));
      _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(c, e, 0x31));
    }
  }
};
#undef ZQ_AVX2

// The whole groups of S::chroma blocks of each block row; returns the first
// block left for the tables. Always inlined into a function built for S's
// instructions, so the vector values never cross a call. With Stream, the
// pixels are written around the cache and fenced before the tables run.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class S, bool Stream>
[[gnu::always_inline]] inline int convert_rgb32(uint8_t* dst, const uint8_t* y, const uint8_t* u,
                                                const uint8_t* v, int width, int height, int ys,
                                                int us, int vs, int ds) {
  using V = typename S::V;
  constexpr int n = S::chroma;
  const int bh = height / 2, groups = width / 2 / n;
  const V k128 = S::set1(128), kub = S::set1(k_ub), kug = S::set1(k_ug), kvg = S::set1(k_vg),
          kvr = S::set1(k_vr), zero = S::zero();
  for (int i = 0; i < bh; ++i) {
    const uint8_t* y0 = y + ptrdiff_t(2 * i) * ys;
    const uint8_t* ur = u + ptrdiff_t(i) * us;
    const uint8_t* vr = v + ptrdiff_t(i) * vs;
    uint8_t* d0 = dst + ptrdiff_t(2 * i) * ds;
    for (int g = 0; g < groups; ++g) {
      const V xu = S::sub(S::widen(ur + n * g), k128), xv = S::sub(S::widen(vr + n * g), k128);
      const V au = S::abs(S::add(xu, xu)), av = S::abs(S::add(xv, xv));
      const V ub = S::sign(S::mulhi(au, kub), xu);
      const V guv = S::add(S::sign(S::mulhi(au, kug), xu), S::sign(S::mulhi(av, kvg), xv));
      const V vrr = S::sign(S::mulhi(av, kvr), xv);
      // Each block's terms twice, for its two pixels in a row.
      const V ub_lo = S::lo16(ub, ub), ub_hi = S::hi16(ub, ub);
      const V g_lo = S::lo16(guv, guv), g_hi = S::hi16(guv, guv);
      const V r_lo = S::lo16(vrr, vrr), r_hi = S::hi16(vrr, vrr);
      for (int row = 0; row < 2; ++row) {
        const V yy = S::load(y0 + ptrdiff_t(row) * ys + 2 * n * g);
        const V y_lo = S::lo8(yy, zero), y_hi = S::hi8(yy, zero);
        const V r = S::packus(S::add(y_lo, r_lo), S::add(y_hi, r_hi));
        const V gg = S::packus(S::sub(y_lo, g_lo), S::sub(y_hi, g_hi));
        const V b = S::packus(S::add(y_lo, ub_lo), S::add(y_hi, ub_hi));
        const V bg_lo = S::lo8(b, gg), bg_hi = S::hi8(b, gg);
        const V r0_lo = S::lo8(r, zero), r0_hi = S::hi8(r, zero);
        S::template store<Stream>(d0 + ptrdiff_t(row) * ds + 8 * n * g, S::lo16(bg_lo, r0_lo),
                                  S::hi16(bg_lo, r0_lo), S::lo16(bg_hi, r0_hi), S::hi16(bg_hi, r0_hi));
      }
    }
  }
  if constexpr (Stream) _mm_sfence();
  return groups * n;
}
#pragma GCC diagnostic pop

int convert_rgb32_sse2(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                       int width, int height, int ys, int us, int vs, int ds, bool stream) {
  return stream ? convert_rgb32<Sse2, true>(dst, y, u, v, width, height, ys, us, vs, ds)
                : convert_rgb32<Sse2, false>(dst, y, u, v, width, height, ys, us, vs, ds);
}

#if !defined(__clang__)
__attribute__((target("avx2"))) int convert_rgb32_avx2(uint8_t* dst, const uint8_t* y,
                                                       const uint8_t* u, const uint8_t* v, int width,
                                                       int height, int ys, int us, int vs, int ds,
                                                       bool stream) {
  return stream ? convert_rgb32<Avx2, true>(dst, y, u, v, width, height, ys, us, vs, ds)
                : convert_rgb32<Avx2, false>(dst, y, u, v, width, height, ys, us, vs, ds);
}
#endif

// The same kernel with 512-bit vectors, written out in its own instructions
// (both compilers inline intrinsics into a function built for them): 32 blocks
// (64 pixels) a step, and the blocks after the last whole step with masked
// loads and stores, so none is left for the tables. It walks one pixel row at
// a time, working out the chroma terms for each of a block's two rows: with
// both rows in one pass it ran at half the speed on pictures out of the core's
// cache. The unpacks work inside 128-bit lanes; a 4 x 4 transpose of the
// 4-pixel pieces of luma and chroma beforehand makes the pixels come out of
// them in order.
#define ZQ_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
// gcc 12 takes the undefined first operand inside _mm512_permutexvar_epi32
// for an uninitialised value.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// t (never negative) with the sign of x; t is 0 where x is.
ZQ_AVX512 inline __m512i sign512(__m512i t, __m512i x) {
  return _mm512_mask_sub_epi16(t, _mm512_movepi16_mask(x), _mm512_setzero_si512(), t);
}

// The first n (at most 32, or 64) bytes at p, zeros after them; nothing past
// them is read. Masked loads only for the last step of a row: whole steps
// read plainly (masked loads of data out of cache are slow on some cores).
ZQ_AVX512 inline __m256i load32(const uint8_t* p, int n) {
  if (n >= 32) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_maskz_loadu_epi8((__mmask32(1) << n) - 1, p);
}
ZQ_AVX512 inline __m512i load64(const uint8_t* p, int n) {
  if (n >= 64) return _mm512_loadu_si512(p);
  return _mm512_maskz_loadu_epi8((__mmask64(1) << n) - 1, p);
}

// Plain stores only: streaming whole lines around the cache measured no faster.
ZQ_AVX512 int convert_rgb32_avx512(uint8_t* dst, const uint8_t* y, const uint8_t* u,
                                   const uint8_t* v, int width, int height, int ys, int us, int vs,
                                   int ds) {
  const int rows = height / 2 * 2, bw = width / 2;
  const __m512i k128 = _mm512_set1_epi16(128), kub = _mm512_set1_epi16(k_ub),
                kug = _mm512_set1_epi16(k_ug), kvg = _mm512_set1_epi16(k_vg),
                kvr = _mm512_set1_epi16(k_vr), zero = _mm512_setzero_si512();
  const __m512i transpose = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* yr = y + ptrdiff_t(r) * ys;
    const uint8_t* ur = u + ptrdiff_t(r / 2) * us;
    const uint8_t* vr = v + ptrdiff_t(r / 2) * vs;
    uint8_t* dr = dst + ptrdiff_t(r) * ds;
    for (int j = 0; j < bw; j += 32) {
      const int left = bw - j;  // blocks from j on; this step takes up to 32
      const __m512i xu = _mm512_permutexvar_epi32(
          transpose, _mm512_sub_epi16(_mm512_cvtepu8_epi16(load32(ur + j, left)), k128));
      const __m512i xv = _mm512_permutexvar_epi32(
          transpose, _mm512_sub_epi16(_mm512_cvtepu8_epi16(load32(vr + j, left)), k128));
      const __m512i au = _mm512_abs_epi16(_mm512_add_epi16(xu, xu));
      const __m512i av = _mm512_abs_epi16(_mm512_add_epi16(xv, xv));
      const __m512i ub = sign512(_mm512_mulhi_epu16(au, kub), xu);
      const __m512i guv = _mm512_add_epi16(sign512(_mm512_mulhi_epu16(au, kug), xu),
                                           sign512(_mm512_mulhi_epu16(av, kvg), xv));
      const __m512i vrr = sign512(_mm512_mulhi_epu16(av, kvr), xv);
      // Each block's terms twice, for its two pixels in the row.
      const __m512i yy = _mm512_permutexvar_epi32(transpose, load64(yr + 2 * j, 2 * left));
      const __m512i y_lo = _mm512_unpacklo_epi8(yy, zero), y_hi = _mm512_unpackhi_epi8(yy, zero);
      const __m512i rr = _mm512_packus_epi16(_mm512_add_epi16(y_lo, _mm512_unpacklo_epi16(vrr, vrr)),
                                             _mm512_add_epi16(y_hi, _mm512_unpackhi_epi16(vrr, vrr)));
      const __m512i gg = _mm512_packus_epi16(_mm512_sub_epi16(y_lo, _mm512_unpacklo_epi16(guv, guv)),
                                             _mm512_sub_epi16(y_hi, _mm512_unpackhi_epi16(guv, guv)));
      const __m512i bb = _mm512_packus_epi16(_mm512_add_epi16(y_lo, _mm512_unpacklo_epi16(ub, ub)),
                                             _mm512_add_epi16(y_hi, _mm512_unpackhi_epi16(ub, ub)));
      const __m512i bg_lo = _mm512_unpacklo_epi8(bb, gg), bg_hi = _mm512_unpackhi_epi8(bb, gg);
      const __m512i r0_lo = _mm512_unpacklo_epi8(rr, zero), r0_hi = _mm512_unpackhi_epi8(rr, zero);
      const __m512i px[4] = {_mm512_unpacklo_epi16(bg_lo, r0_lo), _mm512_unpackhi_epi16(bg_lo, r0_lo),
                             _mm512_unpacklo_epi16(bg_hi, r0_hi), _mm512_unpackhi_epi16(bg_hi, r0_hi)};
      uint8_t* o = dr + 8 * j;
      if (left < 32) {
        // 16 pixels a vector; only the ones of whole blocks are written.
        for (int k = 0, pixels = 2 * left; 16 * k < pixels; ++k) {
          const int n = pixels - 16 * k;
          const __mmask16 m = n >= 16 ? ~__mmask16(0) : __mmask16((1u << n) - 1);
          _mm512_mask_storeu_epi32(reinterpret_cast<void*>(o + 64 * k), m, px[k]);
        }
      } else {
        for (int k = 0; k < 4; ++k) _mm512_storeu_si512(reinterpret_cast<void*>(o + 64 * k), px[k]);
      }
    }
  }
  return bw;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef ZQ_AVX512

bool have_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
  return yes;
}

#if !defined(__clang__)
bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// A picture bigger than the core's own cache does not stay there: its pixels
// go around the cache, which saves reading every line in before writing it.
bool write_around_cache(const uint8_t* dst, int height, int ds) {
  static const long long cache = [] {
    long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    return l2 > 0 ? static_cast<long long>(l2) : 1LL << 20;
  }();
  return reinterpret_cast<uintptr_t>(dst) % 16 == 0 && ds % 16 == 0 &&
         static_cast<long long>(ds) * height > cache;
}
#endif
}  // namespace

EYuvKernel yuv_table_kernel_in_use() {
  const EYuvKernel k = yuv_table_kernel;
#if defined(__x86_64__) || defined(__i386__)
  if (k == YUV_KERNEL_SCALAR) return k;
  if ((k == YUV_KERNEL_BEST || k == YUV_KERNEL_AVX512) && have_avx512()) return YUV_KERNEL_AVX512;
#if !defined(__clang__)
  // clang checks the vector calling convention before it inlines the AVX2
  // kernel's helpers: its builds (fuzzing, sanitizers) take SSE2 there.
  if (k != YUV_KERNEL_SSE2 && have_avx2()) return YUV_KERNEL_AVX2;
#endif
  return YUV_KERNEL_SSE2;
#else
  (void)k;
  return YUV_KERNEL_SCALAR;
#endif
}

void yuv_table_convert(const CYUVTable* table, uint8_t* dst, const uint8_t* y, const uint8_t* u,
                       const uint8_t* v, int width, int height, int y_stride, int u_stride,
                       int v_stride, int dst_stride) {
  if (!table || !dst || !y || !u || !v || width < 2 || height < 2 || !table->red_) return;
  switch (table->bytes_per_pixel()) {
    case 4: {
      int first = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (table->model() == COLOR_MODEL_RGB32) {
        const bool stream = write_around_cache(dst, height, dst_stride);
        switch (yuv_table_kernel_in_use()) {
          case YUV_KERNEL_AVX512:
            first = convert_rgb32_avx512(dst, y, u, v, width, height, y_stride, u_stride, v_stride,
                                         dst_stride);
            break;
#if !defined(__clang__)
          case YUV_KERNEL_AVX2:
            first = convert_rgb32_avx2(dst, y, u, v, width, height, y_stride, u_stride, v_stride,
                                       dst_stride, stream);
            break;
#endif
          case YUV_KERNEL_SSE2:
            first = convert_rgb32_sse2(dst, y, u, v, width, height, y_stride, u_stride, v_stride,
                                       dst_stride, stream);
            break;
          default: break;
        }
      }
#endif
      convert_rows<4>(table, dst, y, u, v, width, height, y_stride, u_stride, v_stride, dst_stride,
                      first);
      break;
    }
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
