// A decoded picture turned into a view's pixels at the view's size: where
// each part of the picture lands, how it is sampled, its colours, and the
// pictures that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "codec/yuv_view_converter.h"

namespace {

struct Rgb {
  int r, g, b;
};

// The colour the YUV renderer's shader gives a sample.
Rgb shader(double y, double u, double v) {
  const double U = u - 127.5, V = v - 127.5;
  auto level = [](double c) { return int(std::lround(std::clamp(c, 0.0, 255.0))); };
  return {level(y + 1.13983 * V), level(y - 0.39465 * U - 0.58060 * V), level(y + 2.03211 * U)};
}

Rgb rgb(uint32_t p) { return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}; }

bool near(Rgb a, Rgb b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// A 4:2:0 picture whose samples come from functions of the position, with
// padding past each row's end that must never show.
struct Picture {
  int w, h, ys, cs;
  std::vector<uint8_t> y, u, v;
  Picture(int w_, int h_, const std::function<int(int, int)>& Y, const std::function<int(int, int)>& U,
          const std::function<int(int, int)>& V)
      : w(w_), h(h_), ys(w_ + 24), cs((w_ + 1) / 2 + 12), y(size_t(ys) * h_, 255),
        u(size_t(cs) * (h_ / 2), 0), v(size_t(cs) * (h_ / 2), 255) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) y[size_t(r) * ys + c] = uint8_t(Y(c, r));
    for (int r = 0; r < h / 2; ++r)
      for (int c = 0; c < (w + 1) / 2; ++c) {
        u[size_t(r) * cs + c] = uint8_t(U(c, r));
        v[size_t(r) * cs + c] = uint8_t(V(c, r));
      }
  }
  YUV_PICTURE info() {
    return YUV_PICTURE{uint32_t(w), uint32_t(h), uint32_t(ys), uint32_t(cs), uint32_t(cs),
                       y.data(), u.data(), v.data()};
  }
};

struct View {
  int w, h, stride;  // stride in pixels
  std::vector<uint32_t> px;
  View(int w_, int h_) : w(w_), h(h_), stride(w_ + 3), px(size_t(stride) * h_, 0x12345678u) {}
  uint32_t at(int x, int y) const { return px[size_t(y) * stride + x]; }
  bool convert(yuv_view_converter& c, const YUV_PICTURE& p) {
    return c.convert(p, px.data(), w, h, stride * 4);
  }
};

// Four flat quadrants, each its own colour in Y, U and V.
const int kQuad[4][3] = {{60, 90, 200}, {170, 200, 70}, {110, 60, 80}, {220, 128, 128}};
int quadrant(int c, int r, int w, int h) { return (r >= h / 2 ? 2 : 0) + (c >= w / 2 ? 1 : 0); }

TEST(ViewConverter, EachQuadrantLandsInItsPlaceAtAnySize) {
  struct Case {
    int pw, ph, vw, vh;
  };
  // Smaller than the picture, its own size, wider and narrower at once, odd sizes.
  const Case cases[] = {{1280, 720, 320, 320}, {64, 48, 64, 48}, {352, 288, 320, 320},
                        {96, 64, 33, 17},      {40, 30, 81, 61}};
  yuv_view_converter converter;  // one converter through every size: its tables follow
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.pw) + "x" + std::to_string(k.ph) + " in " + std::to_string(k.vw) + "x" +
                 std::to_string(k.vh));
    Picture pic(
        k.pw, k.ph, [&](int c, int r) { return kQuad[quadrant(c, r, k.pw, k.ph)][0]; },
        [&](int c, int r) { return kQuad[quadrant(2 * c, 2 * r, k.pw, k.ph)][1]; },
        [&](int c, int r) { return kQuad[quadrant(2 * c, 2 * r, k.pw, k.ph)][2]; });
    View view(k.vw, k.vh);
    ASSERT_TRUE(view.convert(converter, pic.info()));
    for (int y = 0; y < k.vh; ++y)
      for (int x = 0; x < k.vw; ++x) ASSERT_EQ(view.at(x, y) >> 24, 0xFFu) << "unwritten or clear at " << x << "," << y;
    // The padding of the view's rows stays as it was.
    EXPECT_EQ(view.px[size_t(k.vw)], 0x12345678u);
    for (int q = 0; q < 4; ++q) {
      const int x = (q & 1 ? 3 : 1) * k.vw / 4, y = (q & 2 ? 3 : 1) * k.vh / 4;
      EXPECT_TRUE(near(rgb(view.at(x, y)), shader(kQuad[q][0], kQuad[q][1], kQuad[q][2]), 2)) << "quadrant " << q;
    }
  }
}

TEST(ViewConverter, SamplesAtPixelCentresLikeALinearTexture) {
  // Smooth ramps across and down: each pixel of the view is the picture
  // sampled bilinearly at the pixel's centre, edges held.
  const int pw = 300, ph = 200, vw = 128, vh = 72;
  auto Y = [](int c, int r) { return 16 + (c * 3 + r * 2) % 220; };
  Picture pic(pw, ph, Y, [](int c, int) { return 100 + c / 4; }, [](int, int r) { return 150 - r / 3; });
  View view(vw, vh);
  yuv_view_converter converter;
  ASSERT_TRUE(converter.convert(pic.info(), view.px.data(), vw, vh, view.stride * 4));
  auto sample = [](const std::function<int(int, int)>& f, double x, double y, int w, int h) {
    x = std::clamp(x, 0.0, w - 1.0);
    y = std::clamp(y, 0.0, h - 1.0);
    const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = x - x0, fy = y - y0;
    return (f(x0, y0) * (1 - fx) + f(x1, y0) * fx) * (1 - fy) + (f(x0, y1) * (1 - fx) + f(x1, y1) * fx) * fy;
  };
  // Away from the ramps' wrap, where a bilinear sample of a jump is not a ramp.
  int worst = 0, checked = 0;
  for (int y = 0; y < vh; ++y)
    for (int x = 0; x < vw; ++x) {
      const double sx = (x + 0.5) * pw / vw - 0.5, sy = (y + 0.5) * ph / vh - 0.5;
      const int cx = x / 2, cy = y / 2;
      const double ux = (cx + 0.5) * ((pw + 1) / 2) / ((vw + 1) / 2) - 0.5;
      const double uy = (cy + 0.5) * (ph / 2) / ((vh + 1) / 2) - 0.5;
      const double yv = sample(Y, sx, sy, pw, ph);
      if (std::abs(Y(int(sx), int(sy)) - Y(std::min(pw - 1, int(sx) + 1), std::min(ph - 1, int(sy) + 1))) > 10)
        continue;
      const double uv = sample([](int c, int) { return 100 + c / 4; }, ux, uy, (pw + 1) / 2, ph / 2);
      const double vv = sample([](int, int r) { return 150 - r / 3; }, ux, uy, (pw + 1) / 2, ph / 2);
      const Rgb want = shader(yv, uv, vv), got = rgb(view.at(x, y));
      worst = std::max({worst, std::abs(want.r - got.r), std::abs(want.g - got.g), std::abs(want.b - got.b)});
      ++checked;
    }
  EXPECT_GT(checked, vw * vh / 2);
  EXPECT_LE(worst, 3);
}

TEST(ViewConverter, RefusesWhatItCannotShowAndWritesNothing) {
  Picture pic(32, 24, [](int, int) { return 100; }, [](int, int) { return 128; }, [](int, int) { return 128; });
  yuv_view_converter converter;
  auto refused = [&](YUV_PICTURE p, int vw = 16, int vh = 16) {
    View view(vw > 0 ? vw : 1, vh > 0 ? vh : 1);
    const bool ok = converter.convert(p, view.px.data(), vw, vh, view.stride * 4);
    return !ok && std::all_of(view.px.begin(), view.px.end(), [](uint32_t v) { return v == 0x12345678u; });
  };
  YUV_PICTURE p = pic.info();
  EXPECT_TRUE(refused([&] { auto q = p; q.vdata = nullptr; return q; }()));
  EXPECT_TRUE(refused([&] { auto q = p; q.height = 1; return q; }()));
  EXPECT_TRUE(refused([&] { auto q = p; q.width = 0; return q; }()));
  EXPECT_TRUE(refused([&] { auto q = p; q.ystripe = 31; return q; }()));
  EXPECT_TRUE(refused([&] { auto q = p; q.ustripe = 0; return q; }()));
  EXPECT_TRUE(refused([&] { auto q = p; q.width = 0x80000000u; return q; }()));
  EXPECT_TRUE(refused(p, 0, 16));
  // The same converter still serves a good picture afterwards.
  View view(16, 16);
  EXPECT_TRUE(view.convert(converter, p));
  EXPECT_TRUE(near(rgb(view.at(8, 8)), shader(100, 128, 128), 2));
}

}  // namespace
