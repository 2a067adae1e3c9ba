#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "codec/CYUVTable.h"
#include "codec/bitmap_t.h"
#include "codec/codec_entry.h"
#include "codec/yuv_t.h"
#include "peers/MediaClips.h"

namespace {

// A small picture with its own planes, filled with constant values.
struct Yuv {
  Yuv(int w, int h, int ys, int us, int vs, uint8_t y0, uint8_t u0, uint8_t v0)
      : w(w), h(h), ys(ys), us(us), vs(vs), y(size_t(ys) * h, y0), u(size_t(us) * (h / 2), u0),
        v(size_t(vs) * (h / 2), v0) {}
  int w, h, ys, us, vs;
  std::vector<uint8_t> y, u, v;
};

uint32_t pixel32(const std::vector<uint8_t>& d, int stride, int r, int c) {
  uint32_t p;
  std::memcpy(&p, d.data() + size_t(r) * stride + size_t(c) * 4, 4);
  return p;
}

// Every kernel that converts the 32-bit model, the tables last; the other
// models only have the tables. A kernel the CPU lacks runs the next narrower.
constexpr EYuvKernel k_kernels[] = {YUV_KERNEL_BEST, YUV_KERNEL_AVX512, YUV_KERNEL_AVX2,
                                    YUV_KERNEL_SSE2, YUV_KERNEL_SCALAR};
constexpr size_t k_tables = std::size(k_kernels) - 1;

// Sets the kernel for one scope.
struct UseKernel {
  explicit UseKernel(EYuvKernel k) { yuv_table_kernel = k; }
  ~UseKernel() { yuv_table_kernel = YUV_KERNEL_BEST; }
};

TEST(ColourTable, KnownColoursPerModel) {
  struct Case {
    EColorModel model;
    uint8_t y, u, v;
    uint32_t expect;
  } cases[] = {
      {COLOR_MODEL_RGB32, 255, 128, 128, 0xFFFFFF},
      {COLOR_MODEL_RGB565, 255, 128, 128, 0xFFFF},
      {COLOR_MODEL_RGB555, 255, 128, 128, 0x7FFF},
      {COLOR_MODEL_RGB32, 0, 128, 128, 0x000000},
      // V = 255: vr = 178, so red index 178; green 0 - 90 clamps to 0.
      {COLOR_MODEL_RGB32, 0, 128, 255, 178u << 16},
      // Y = 255, V = 255: red index 433 saturates, green 255 - 90.
      {COLOR_MODEL_RGB32, 255, 128, 255, 0xFF0000u | (165u << 8) | 0xFF},
      // U = 0: ub = -226 (blue index clamps to 0), ug = -44 (green 100 + 44).
      {COLOR_MODEL_RGB32, 100, 0, 128, (100u << 16) | (144u << 8)},
      {COLOR_MODEL_RGB565, 255, 128, 255, 0xF800u | ((165u & 0xFC) << 3) | 0x1F},
  };
  // Wide enough for the vector kernels, with a column for the tables after them.
  const int w = 66;
  for (EYuvKernel kernel : k_kernels)
    for (const Case& c : cases) {
      UseKernel use(kernel);
      CYUVTable table(c.model);
      const int bpp = table.bytes_per_pixel(), stride = w * bpp;
      Yuv p(w, 2, w, w / 2, w / 2, c.y, c.u, c.v);
      std::vector<uint8_t> dst(size_t(stride) * 2, 0xAB);
      yuv_table_convert(&table, dst.data(), p.y.data(), p.u.data(), p.v.data(), w, 2, w, w / 2,
                        w / 2, stride);
      for (int r = 0; r < 2; ++r)
        for (int col = 0; col < w; ++col) {
          uint32_t got = 0;
          std::memcpy(&got, dst.data() + size_t(r) * stride + size_t(col) * bpp, size_t(bpp));
          ASSERT_EQ(got, c.expect) << "kernel " << kernel << " model " << c.model << " yuv "
                                   << int(c.y) << "," << int(c.u) << "," << int(c.v) << " at " << r
                                   << "," << col;
        }
    }
  CYUVTable rgb24(COLOR_MODEL_RGB24);
  Yuv p(2, 2, 2, 1, 1, 0, 128, 255);
  std::vector<uint8_t> dst(12);
  yuv_table_convert(&rgb24, dst.data(), p.y.data(), p.u.data(), p.v.data(), 2, 2, 2, 1, 1, 6);
  EXPECT_EQ(dst[0], 0);  // blue, green, red: lowest byte first
  EXPECT_EQ(dst[2], 178);
  EXPECT_EQ(dst[5], 178);
}

TEST(ColourTable, OddSizesLeaveTheLastColumnAndRowUntouched) {
  Yuv p(5, 3, 8, 4, 4, 255, 128, 128);
  const int stride = 5 * 4;
  std::vector<uint8_t> dst(size_t(stride) * 3, 0xAB);
  yuv_table_convert(&yuv_table_rgb32(), dst.data(), p.y.data(), p.u.data(), p.v.data(), 5, 3, 8,
                    4, 4, stride);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) {
      const bool written = r < 2 && c < 4;
      EXPECT_EQ(pixel32(dst, stride, r, c), written ? 0xFFFFFFu : 0xABABABABu) << r << "," << c;
    }
}

TEST(ColourTable, WholeFrameMatchesSwscaleFullRange) {
  const auto& clip = peers::MediaClips::hd720();
  proxy_obj_t* h = nullptr;
  ASSERT_EQ(video_decoder_open(1, &h), 0);
  yuv_t* pic = nullptr;
  ASSERT_EQ(video_decoder_decode(h, clip.frames[0].data(), uint32_t(clip.frames[0].size()), &pic),
            0);
  YUV_PICTURE info;
  yuv_picture_info(pic, &info);
  const int w = int(info.width), ht = int(info.height), stride = w * 4 + 64;
  std::vector<uint8_t> ours(size_t(stride) * ht), ref(size_t(stride) * ht);
  yuv_table_convert(&yuv_table_rgb32(), ours.data(), info.ydata, info.udata, info.vdata, w, ht,
                    int(info.ystripe), int(info.ustripe), int(info.vstripe), stride);

  SwsContext* sws = sws_getContext(w, ht, AV_PIX_FMT_YUV420P, w, ht, AV_PIX_FMT_BGRA,
                                   SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                   nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  const int* coef = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(sws, coef, 1, coef, 1, 0, 1 << 16, 1 << 16);
  const uint8_t* src[3] = {info.ydata, info.udata, info.vdata};
  const int src_stride[3] = {int(info.ystripe), int(info.ustripe), int(info.vstripe)};
  uint8_t* dst[1] = {ref.data()};
  const int dst_stride[1] = {stride};
  sws_scale(sws, src, src_stride, 0, ht, dst, dst_stride);
  sws_freeContext(sws);

  long total = 0, worst = 0;
  for (int r = 0; r < ht; ++r)
    for (int c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) {
        const int d = std::abs(int(ours[size_t(r) * stride + c * 4 + k]) -
                               int(ref[size_t(r) * stride + c * 4 + k]));
        total += d;
        worst = std::max<long>(worst, d);
      }
  EXPECT_LE(worst, 6);
  EXPECT_LT(double(total) / (double(w) * ht * 3), 1.5);
  yuv_picture_release(pic);
  video_decoder_close(h);
  proxy_obj_free(h);
}

// Which kernel each setting runs on this CPU, for the failure messages.
std::string kernel_name(EYuvKernel setting) {
  UseKernel use(setting);
  static const char* const names[] = {"best", "SSE2", "tables", "AVX2", "AVX-512"};
  return std::string(names[setting]) + " (runs " + names[yuv_table_kernel_in_use()] + ")";
}

// Converts with each kernel into a buffer prefilled with 0xAB; the padding
// beyond the width and the odd last row and column must stay as they were.
std::vector<std::vector<uint8_t>> convert_with_each_kernel(const Yuv& p, int stride,
                                                           const CYUVTable& table = yuv_table_rgb32()) {
  std::vector<std::vector<uint8_t>> out;
  for (EYuvKernel kernel : k_kernels) {
    UseKernel use(kernel);
    out.emplace_back(size_t(stride) * p.h, 0xAB);
    yuv_table_convert(&table, out.back().data(), p.y.data(), p.u.data(), p.v.data(), p.w, p.h,
                      p.ys, p.us, p.vs, stride);
  }
  return out;
}

// Each kernel's bytes, the padding included, against the tables'.
void expect_same_as_tables(const std::vector<std::vector<uint8_t>>& out, const std::string& what) {
  for (size_t k = 0; k < k_tables; ++k)
    EXPECT_TRUE(out[k] == out[k_tables]) << kernel_name(k_kernels[k]) << " kernel, " << what;
}

TEST(ColourTable, EachKernelRunsWhereTheCpuHasIt) {
  // What the widest kernel needs, asked of the CPU here and not of the code
  // under test; clang builds have no AVX2 kernel of their own.
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl");
#if defined(__clang__)
  const bool avx2 = false;
#else
  const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  const EYuvKernel below512 = avx2 ? YUV_KERNEL_AVX2 : YUV_KERNEL_SSE2;
  struct Case {
    EYuvKernel setting, runs;
  } cases[] = {
      {YUV_KERNEL_BEST, avx512 ? YUV_KERNEL_AVX512 : below512},
      {YUV_KERNEL_AVX512, avx512 ? YUV_KERNEL_AVX512 : below512},
      {YUV_KERNEL_AVX2, below512},
      {YUV_KERNEL_SSE2, YUV_KERNEL_SSE2},
      {YUV_KERNEL_SCALAR, YUV_KERNEL_SCALAR},
  };
  for (const Case& c : cases) {
    UseKernel use(c.setting);
    EXPECT_EQ(yuv_table_kernel_in_use(), c.runs) << kernel_name(c.setting);
  }
}

TEST(ColourTable, VectorKernelsGiveTheTablesPixelsForEveryChromaPair) {
  // 256 x 256 blocks: block (i, j) has U = j and V = i, so every pair is met;
  // the luma runs through all values, then sits at both ends of its range.
  const int w = 512, h = 512;
  for (int luma : {-1, 0, 255}) {
    Yuv p(w, h, w + 7, w / 2 + 3, w / 2 + 9, 0, 0, 0);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        p.y[size_t(r) * p.ys + c] = luma < 0 ? uint8_t(r * 7 + c * 13 + 5) : uint8_t(luma);
    for (int i = 0; i < h / 2; ++i)
      for (int j = 0; j < w / 2; ++j) {
        p.u[size_t(i) * p.us + j] = uint8_t(j);
        p.v[size_t(i) * p.vs + j] = uint8_t(i);
      }
    expect_same_as_tables(convert_with_each_kernel(p, w * 4 + 12), "luma " + std::to_string(luma));
  }
}

TEST(ColourTable, VectorKernelsGiveTheTablesPixelsAtOddSizesAndStrides) {
  // Widths below, at and around the vector steps (16, 32 and 64 pixels), with
  // and without an odd column; strides with slack, odd for the planes; every
  // model (only the 32-bit one has vector kernels, the rest must not notice).
  struct Case {
    int w, h, ys, cs, stride;
  } cases[] = {
      {2, 2, 2, 1, 8},        {3, 3, 5, 3, 12},        {31, 5, 33, 17, 124},
      {32, 2, 32, 16, 128},   {33, 4, 35, 17, 140},    {47, 7, 51, 25, 196},
      {64, 3, 64, 32, 256},   {65, 6, 67, 33, 264},    {97, 9, 101, 49, 400},
      {127, 5, 129, 65, 516}, {128, 4, 128, 64, 512},  {129, 3, 131, 67, 520},
      {191, 7, 197, 99, 772}, {254, 2, 255, 127, 1020}, {1280, 4, 1280, 640, 5120},
      {1917, 5, 1923, 961, 7676},
  };
  const EColorModel models[] = {COLOR_MODEL_RGB32, COLOR_MODEL_RGB565, COLOR_MODEL_RGB555,
                                COLOR_MODEL_RGB24};
  for (EColorModel model : models) {
    const CYUVTable table(model);
    const int bpp = table.bytes_per_pixel();
    for (const Case& c : cases) {
      Yuv p(c.w, c.h, c.ys, c.cs, c.cs, 0, 0, 0);
      for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = uint8_t(i * 13 + 7);
      for (size_t i = 0; i < p.u.size(); ++i) {
        p.u[i] = uint8_t(i * 29 + 3);
        p.v[i] = uint8_t(i * 7 / 3 + i / 256);
      }
      // The same slack in pixels; 2 and 4 bytes a pixel keep a multiple of 4.
      const int stride = bpp == 4 ? c.stride : bpp == 2 ? (c.stride / 2 + 3) / 4 * 4 : c.stride / 4 * 3 + 5;
      const auto out = convert_with_each_kernel(p, stride, table);
      expect_same_as_tables(out, "model " + std::to_string(model) + " width " +
                                     std::to_string(c.w) + " height " + std::to_string(c.h));
      // The odd last column and row, and the padding, are the caller's.
      for (int r = 0; r < c.h; ++r)
        for (int col = 0; col < stride / bpp; ++col)
          if (r >= c.h / 2 * 2 || col >= c.w / 2 * 2) {
            for (int b = 0; b < bpp; ++b)
              ASSERT_EQ(out[0][size_t(r) * stride + size_t(col) * bpp + b], 0xAB)
                  << "model " << model << " width " << c.w << ": " << r << "," << col;
          }
    }
  }
}

TEST(ColourTable, VectorKernelsGiveTheTablesPixelsInPicturesBiggerThanTheCache) {
  // Pictures of several MB are written around the cache when the rows are
  // 16-byte aligned; the odd column and row are still the tables' (untouched).
  struct Case {
    int w, h, stride;
  } cases[] = {{1920, 1088, 1920 * 4}, {1917, 1087, 1920 * 4}, {1920, 1088, 1920 * 4 + 4}};
  for (const Case& c : cases) {
    Yuv p(c.w, c.h, c.w + 5, c.w / 2 + 3, c.w / 2 + 1, 0, 0, 0);
    for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = uint8_t(i * 13 + i / 4096);
    for (size_t i = 0; i < p.u.size(); ++i) p.u[i] = uint8_t(i * 29 + 3);
    for (size_t i = 0; i < p.v.size(); ++i) p.v[i] = uint8_t(i * 7 / 3 + i / 256);
    const auto out = convert_with_each_kernel(p, c.stride);
    expect_same_as_tables(out, "width " + std::to_string(c.w) + " stride " + std::to_string(c.stride));
    if (c.w % 2) {
      EXPECT_EQ(pixel32(out[0], c.stride, 0, c.w - 1), 0xABABABABu);
      EXPECT_EQ(pixel32(out[0], c.stride, c.h - 1, 0), 0xABABABABu);
    }
  }
}

TEST(YuvPicture, AllocLaysThePlanesOutInOneBuffer) {
  yuv_t* p = yuv_t::create();
  ASSERT_EQ(p->alloc_pic(640, 480, 640, 320), 1);
  EXPECT_EQ(p->udata() - p->ydata(), 307200);
  EXPECT_EQ(p->vdata() - p->ydata(), 384000);
  EXPECT_EQ(p->ustripe(), 320);
  EXPECT_EQ(p->vstripe(), 320);
  p->clear();
  EXPECT_EQ(p->width(), 0);
  EXPECT_EQ(p->ydata(), nullptr);
  p->release();
}

TEST(YuvPicture, SubImageClampsToThePicture) {
  yuv_t* whole = yuv_t::create();
  ASSERT_EQ(whole->alloc_pic(640, 480, 640, 320), 1);
  yuv_t* sub = yuv_t::create();
  struct Case {
    int x, y, w, h, col, row, width, height;
  } cases[] = {
      {5, 3, 100, 50, 4, 3, 100, 50},
      {700, 0, 100, 10, 638, 0, 2, 10},
      {-4, -2, 641, 600, 0, 0, 640, 480},
      {10, 10, 31, 5, 10, 10, 30, 5},
  };
  for (const Case& c : cases) {
    sub->refer_sub_image(whole, c.x, c.y, c.w, c.h);
    EXPECT_EQ(sub->ydata() - whole->ydata(), c.row * 640 + c.col) << c.x;
    EXPECT_EQ(sub->udata() - whole->udata(), (c.row / 2) * 320 + c.col / 2) << c.x;
    EXPECT_EQ(sub->width(), c.width) << c.x;
    EXPECT_EQ(sub->height(), c.height) << c.x;
  }
  sub->release();
  whole->release();
}

TEST(YuvPicture, CloneAndConvertUseEachPlaneOwnStride) {
  // U stride 4, V stride 16: a copy or a conversion that mixes them up reads
  // the wrong V bytes (or past the V plane).
  const int w = 4, h = 4;
  std::vector<uint8_t> y(size_t(w) * h, 128), u(4 * 2, 128), v(16 * 2, 0);
  v[0] = 255;   // block (0,0): red
  v[1] = 128;   // block (0,1): grey
  v[16] = 128;  // block (1,0): grey
  v[17] = 255;  // block (1,1): red
  yuv_t* src = yuv_t::create();
  src->refer_data(w, h, w, 4, 16, y.data(), u.data(), v.data());
  yuv_t* copy = yuv_t::create();
  ASSERT_EQ(copy->clone(src), 1);
  EXPECT_EQ(copy->vstripe(), 16);
  EXPECT_EQ(copy->ustripe(), 4);
  EXPECT_EQ(std::memcmp(copy->vdata(), v.data(), v.size()), 0);
  EXPECT_EQ(std::memcmp(copy->udata(), u.data(), u.size()), 0);

  for (yuv_t* pic : {src, copy}) {
    std::vector<uint8_t> rgb(size_t(w) * 4 * h);
    pic->yuv2rgb(rgb.data(), w * 4, BITMAP_FORMAT_XRGB32, false);
    const uint32_t red = pixel32(rgb, w * 4, 0, 0);
    EXPECT_EQ(red >> 16 & 0xFF, 255u);
    EXPECT_EQ(pixel32(rgb, w * 4, 0, 2), pixel32(rgb, w * 4, 2, 0));  // both grey
    EXPECT_EQ(pixel32(rgb, w * 4, 2, 2), red);
    EXPECT_NE(pixel32(rgb, w * 4, 0, 2), red);
  }
  copy->release();
  src->release();
}

TEST(YuvPicture, ConvertFormats) {
  Yuv p(4, 2, 4, 2, 2, 255, 128, 128);
  yuv_t* pic = yuv_t::create();
  pic->refer_data(4, 2, 4, 2, 2, p.y.data(), p.u.data(), p.v.data());
  std::vector<uint8_t> a(32, 0xAB), b(32, 0xAB), c(32, 0xAB);
  pic->yuv2rgb(a.data(), 16, BITMAP_FORMAT_XRGB32, false);
  pic->yuv2rgb(b.data(), 16, BITMAP_FORMAT_XRGB32, true);
  EXPECT_EQ(a, b);
  EXPECT_EQ(pixel32(a, 16, 1, 3), 0xFFFFFFu);
  pic->yuv2rgb(c.data(), 8, BITMAP_FORMAT_RGB565, false);
  EXPECT_EQ(c[0], 0xFF);
  EXPECT_EQ(c[7 + 8], 0xFF);
  EXPECT_EQ(c[8 + 8], 0xAB);  // two bytes a pixel: the rest untouched
  std::vector<uint8_t> d(32, 0xAB);
  pic->yuv2rgb(d.data(), 16, EBitmapFormat(5), false);
  EXPECT_EQ(d, std::vector<uint8_t>(32, 0xAB));
  pic->release();
}

TEST(Bitmap, DecodeFromBuildsTheFileImage) {
  ZQ_BITMAPINFOHEADER_EX hdr{};
  hdr.biSize = 40;
  hdr.biWidth = 2;
  hdr.biHeight = 2;
  hdr.biBitCount = 32;
  hdr.biSizeImage = 16;
  std::vector<uint8_t> px(16);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i);
  bitmap_t* bmp = bitmap_t::create();
  bmp->decode_from(&hdr, px.data(), 16);
  ASSERT_EQ(bmp->valid(), 1);
  uint32_t size = 0;
  const uint8_t* file = bmp->file_image_data(&size);
  EXPECT_EQ(size, 70u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  uint32_t off;
  std::memcpy(&off, file + 10, 4);
  EXPECT_EQ(off, 54u);
  EXPECT_EQ(bmp->scanline_width(), 8);
  EXPECT_EQ(bmp->is_updown_bitmap(), 0);
  EXPECT_EQ(bmp->scanline_data(0), bmp->image_data(nullptr) + 8);  // bottom-up: last stored row
  EXPECT_EQ(bmp->scanline_data(2), nullptr);
  bitmap_t* copy = bitmap_t::create();
  copy->clone(bmp);
  EXPECT_EQ(std::memcmp(copy->file_image_data(nullptr), file, 70), 0);
  hdr.biBitCount = 24;
  bmp->decode_from(&hdr, px.data(), 16);
  EXPECT_EQ(bmp->valid(), 0);
  EXPECT_EQ(bmp->width(), -1);
  copy->release();
  bmp->release();
}

}  // namespace
