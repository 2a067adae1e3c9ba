/*
 * Feeds small YUV pictures to the GL renderer inside an offscreen EGL context, reads the
 * framebuffer back and compares its pixels with colours worked out on the CPU. Each test opens a
 * Pbuffer first, since initialising, drawing and reading back all need a current context; then a
 * picture is set, drawn and fetched with read_pixels. Renderer objects are released while that
 * context is still alive. Where stdout is captured around a draw, it tells whether the renderer
 * had a picture, because it prints a message when it has none.
 */
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/CYUVTable.h"
#include "codec/yuv_gl.h"

#include "testsupport/MesaLeaks.h"

namespace {

using testsupport::MesaLeaksIgnored;

// An offscreen GLES 2 context on a pbuffer (Mesa, no display needed).
class Pbuffer {
public:
  // Tries Mesa's surfaceless platform, then the default display. Any failed step leaves ok_ false,
  // so a test must check ok() before its first GL call.
  Pbuffer(int w, int h) {
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display)
      dpy_ = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy_ == EGL_NO_DISPLAY) dpy_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (dpy_ == EGL_NO_DISPLAY || !eglInitialize(dpy_, nullptr, nullptr)) return;
    const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                            EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig config;
    EGLint n = 0;
    // eglChooseConfig can succeed and still match nothing, so the count is checked before config
    // is used.
    if (!eglChooseConfig(dpy_, attrs, &config, 1, &n) || n < 1) return;
    const EGLint surf[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    surface_ = eglCreatePbufferSurface(dpy_, config, surf);
    // eglCreateContext makes a context for whichever API is bound to the thread, so the binding
    // comes first.
    eglBindAPI(EGL_OPENGL_ES_API);
    // Without this attribute EGL would create an ES 1 context, which has no shaders.
    const EGLint ctx[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(dpy_, config, EGL_NO_CONTEXT, ctx);
    ok_ = surface_ != EGL_NO_SURFACE && context_ != EGL_NO_CONTEXT &&
          eglMakeCurrent(dpy_, surface_, surface_, context_);
  }
  ~Pbuffer() {
    if (dpy_ == EGL_NO_DISPLAY) return;
    // EGL puts off destroying a surface or context that is still current, so both are unbound
    // before they are destroyed.
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(dpy_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(dpy_, surface_);
    eglTerminate(dpy_);
  }
  bool ok() const { return ok_; }
  // No context current on this thread, then this one again.
  void let_go() { eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
  bool make_current() { return eglMakeCurrent(dpy_, surface_, surface_, context_); }

private:
  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool ok_ = false;
};

// Pixels as read back: rows bottom first, RGBA.
std::vector<uint8_t> read_pixels(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  // RGBA rows are a multiple of four bytes, so GL's default pack alignment adds no padding and the
  // buffer size is exact.
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

TEST(YuvRenderer, DrawsThePictureAsTheColourTablesDo) {
  const int W = 64, H = 48, ys = W + 64, cs = W / 2 + 32;
  // Declared before the Pbuffer so that it is destroyed after it and still covers the EGL
  // teardown.
  [[maybe_unused]] MesaLeaksIgnored quiet;
  Pbuffer gl(W, H);
  ASSERT_TRUE(gl.ok()) << "no EGL pbuffer context";
  yuv_gl_init();
  yuv_gl_viewport(W, H);

  // A gentle picture (low saturation, smooth chroma); the padding beyond the
  // width is bright garbage that must not show.
  std::vector<uint8_t> y(size_t(ys) * H, 255), u(size_t(cs) * (H / 2), 0), v(size_t(cs) * (H / 2), 255);
  // Luma runs from 40 to 40 + 126 + 47 = 213, so it never wraps in a byte.
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) y[size_t(r) * ys + c] = uint8_t(40 + c * 2 + r);
  for (int r = 0; r < H / 2; ++r)
    for (int c = 0; c < W / 2; ++c) {
      // U spans 120 to 127 and V 124 to 131, close to neutral, so no channel reaches 0 or 255 and
      // clamping cannot hide a difference.
      u[size_t(r) * cs + c] = uint8_t(120 + c / 4);
      v[size_t(r) * cs + c] = uint8_t(124 + r / 3);
    }
  std::vector<uint8_t> table(size_t(W) * H * 4);
  yuv_table_convert(&yuv_table_rgb32(), table.data(), y.data(), u.data(), v.data(), W, H, ys, cs,
                    cs, W * 4);

  for (int pass = 0; pass < 2; ++pass) {  // the second draw feeds the attributes the other way
    yuv_gl_set_picture(y.data(), u.data(), v.data(), ys, cs, cs, W, H);
    yuv_gl_draw();
    const auto px = read_pixels(W, H);
    int worst = 0;
    for (int r = 1; r < H - 1; ++r)
      for (int c = 1; c < W - 1; ++c) {
        // GL's rows start at the bottom while the picture's start at the top: picture row 1 is row
        // 46 of the 48 read back.
        const uint8_t* gl_px = px.data() + (size_t(H - 1 - r) * W + c) * 4;
        uint32_t t;
        std::memcpy(&t, table.data() + (size_t(r) * W + c) * 4, 4);
        // The table's pixel is a 32-bit word with red in bits 16 to 23, whereas GL returns R, G,
        // B, A bytes; unpacking puts both in the same channel order.
        const int rgb[3] = {int(t >> 16 & 0xFF), int(t >> 8 & 0xFF), int(t & 0xFF)};
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(gl_px[k]) - rgb[k]));
      }
    EXPECT_LE(worst, 12) << "pass " << pass;
  }
  // Must run before gl leaves scope, while the context is still current.
  yuv_gl_release();
}

TEST(YuvRenderer, NothingToDrawLeavesTheFramebuffer) {
  [[maybe_unused]] MesaLeaksIgnored quiet;
  Pbuffer gl(16, 16);
  ASSERT_TRUE(gl.ok());
  yuv_gl_init();
  yuv_gl_viewport(16, 16);
  // Released without any picture having been set, so the draw below has nothing to show and the
  // green clear has to survive it.
  yuv_gl_release();
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  testing::internal::CaptureStdout();
  yuv_gl_draw();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "YUV data unavailable.");
  const auto px = read_pixels(16, 16);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  // An odd height keeps height / 2 chroma rows; a picture then draws.
  std::vector<uint8_t> y(16 * 15, 200), uv(8 * 7, 128);
  yuv_gl_set_picture(y.data(), uv.data(), uv.data(), 16, 8, 8, 16, 15);
  yuv_gl_draw();
  const auto drawn = read_pixels(16, 16);
  // Pixel 40 is column 8 of row 2. With chroma at 128 each channel stays within about one of the
  // luma, hence 200.
  EXPECT_NEAR(drawn[4 * 40], 200, 3);
  EXPECT_NEAR(drawn[4 * 40 + 1], 200, 3);
  yuv_gl_release();
}

TEST(YuvRenderer, EachRendererKeepsItsOwnPicture) {
  // Two renderers in one context: releasing or replacing one's picture
  // leaves the other's to draw.
  [[maybe_unused]] MesaLeaksIgnored quiet;
  Pbuffer gl(16, 16);
  ASSERT_TRUE(gl.ok());
  yuv_gl_renderer* a = yuv_gl_renderer_new();
  yuv_gl_renderer* b = yuv_gl_renderer_new();
  ASSERT_TRUE(a && b);
  yuv_gl_renderer_init(a);
  yuv_gl_renderer_init(b);
  yuv_gl_renderer_viewport(a, 16, 16);
  std::vector<uint8_t> bright(16 * 16, 200), dark(16 * 16, 40), uv(8 * 8, 128);
  yuv_gl_renderer_set_picture(a, bright.data(), uv.data(), uv.data(), 16, 8, 8, 16, 16);
  yuv_gl_renderer_set_picture(b, dark.data(), uv.data(), uv.data(), 16, 8, 8, 16, 16);
  // Only b's picture goes; a was set earlier and must still draw its bright one.
  yuv_gl_renderer_release(b);
  testing::internal::CaptureStdout();
  yuv_gl_renderer_draw(a);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NEAR(read_pixels(16, 16)[4 * 40], 200, 3);
  // b takes a new picture after its release without being initialised again.
  yuv_gl_renderer_set_picture(b, dark.data(), uv.data(), uv.data(), 16, 8, 8, 16, 16);
  yuv_gl_renderer_draw(a);
  EXPECT_NEAR(read_pixels(16, 16)[4 * 40], 200, 3);
  yuv_gl_renderer_draw(b);
  EXPECT_NEAR(read_pixels(16, 16)[4 * 40], 40, 3);
  yuv_gl_renderer_free(a);
  yuv_gl_renderer_free(b);
  // Freeing null has to be accepted.
  yuv_gl_renderer_free(nullptr);
}

TEST(YuvRenderer, APictureSetWithoutACurrentContextDrawsAtTheNextDraw) {
  // Setting a picture copies its planes and makes no GL call: with no context
  // current, the caller's planes freed at once, the next draw shows it. A new
  // V stride alone (all three planes stored anew) shows the new picture.
  [[maybe_unused]] MesaLeaksIgnored quiet;
  Pbuffer gl(16, 16);
  ASSERT_TRUE(gl.ok());
  yuv_gl_renderer* r = yuv_gl_renderer_new();
  ASSERT_TRUE(r);
  yuv_gl_renderer_init(r);
  yuv_gl_renderer_viewport(r, 16, 16);
  struct Case {
    uint8_t y;
    int v_stride;
  };
  for (const Case& k : {Case{200, 8}, Case{90, 8}, Case{150, 12}}) {
    // Cast to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(int(k.y));
    gl.let_go();
    ASSERT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    auto y = std::make_unique<std::vector<uint8_t>>(16 * 16, k.y);
    auto u = std::make_unique<std::vector<uint8_t>>(8 * 8, 128);
    auto v = std::make_unique<std::vector<uint8_t>>(size_t(k.v_stride) * 8, 128);
    yuv_gl_renderer_set_picture(r, y->data(), u->data(), v->data(), 16, 8, k.v_stride, 16, 16);
    // Zeroed before being freed, so a renderer that had kept the pointer could not pass by finding
    // the old luma still in memory.
    std::fill(y->begin(), y->end(), 0);  // what the caller does with its planes next is no concern
    y.reset();
    u.reset();
    v.reset();
    ASSERT_TRUE(gl.make_current());
    // Cleared to green so that a draw that does nothing fails on red, 0 against at least 90.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    testing::internal::CaptureStdout();
    yuv_gl_renderer_draw(r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const auto px = read_pixels(16, 16);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[4 * (8 * 16 + 8) + c], k.y, 3) << c;
  }
  yuv_gl_renderer_free(r);
}

TEST(YuvRenderer, PicturesOfAnySizeFillTheViewportAndEachReplacesTheLast) {
  // Larger than the viewport, the same size again (loaded into the textures
  // kept), then smaller (stretched by GL): each draw shows its own picture's
  // four quadrants, never the padding.
  const int W = 64, H = 48;
  [[maybe_unused]] MesaLeaksIgnored quiet;
  Pbuffer gl(W, H);
  ASSERT_TRUE(gl.ok());
  yuv_gl_renderer* r = yuv_gl_renderer_new();
  ASSERT_TRUE(r);
  yuv_gl_renderer_init(r);
  yuv_gl_renderer_viewport(r, W, H);
  const uint8_t colours[4][3] = {{60, 90, 200}, {170, 200, 70}, {110, 60, 80}, {220, 128, 128}};
  struct Case {
    int w, h, first;  // picture size; the colour of its top-left quadrant
  };
  for (const Case& k : {Case{256, 192, 0}, Case{256, 192, 2}, Case{32, 24, 1}}) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " from colour " + std::to_string(k.first));
    const int ys = k.w + 32, cs = k.w / 2 + 16;
    std::vector<uint8_t> y(size_t(ys) * k.h, 255), u(size_t(cs) * (k.h / 2), 0), v(size_t(cs) * (k.h / 2), 255);
    // Quadrants count left to right, then down, and wrap round the table: with first = 2 the
    // bottom right one is (2 + 3) % 4 = 1.
    auto colour = [&](int c, int row) { return colours[(k.first + (row >= k.h / 2 ? 2 : 0) + (c >= k.w / 2 ? 1 : 0)) % 4]; };
    for (int row = 0; row < k.h; ++row)
      for (int c = 0; c < k.w; ++c) y[size_t(row) * ys + c] = colour(c, row)[0];
    for (int row = 0; row < k.h / 2; ++row)
      for (int c = 0; c < k.w / 2; ++c) {
        // One chroma sample covers two luma columns and rows, so its position is doubled to find
        // its quadrant.
        u[size_t(row) * cs + c] = colour(2 * c, 2 * row)[1];
        v[size_t(row) * cs + c] = colour(2 * c, 2 * row)[2];
      }
    yuv_gl_renderer_set_picture(r, y.data(), u.data(), v.data(), ys, cs, cs, k.w, k.h);
    testing::internal::CaptureStdout();
    yuv_gl_renderer_draw(r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const auto px = read_pixels(W, H);
    for (int q = 0; q < 4; ++q) {
      // Bit 0 of q picks the right half and bit 1 the lower, giving quadrant centres, far from the
      // edges where filtering blends colours. For q = 3 that is x = 48, row = 36.
      const int x = (q & 1 ? 3 : 1) * W / 4, row = (q & 2 ? 3 : 1) * H / 4;
      const uint8_t* want = colours[(k.first + q) % 4];
      uint8_t one_y = want[0], one_u = want[1], one_v = want[2];
      const double U = one_u - 127.5, V = one_v - 127.5;
      // The colour 60, 90, 200 gives U = -37.5 and V = 72.5, so red is 143, green 33, and blue, at
      // about -16, is clamped to 0.
      const int expect[3] = {int(std::lround(std::clamp(one_y + 1.13983 * V, 0.0, 255.0))),
                             int(std::lround(std::clamp(one_y - 0.39465 * U - 0.58060 * V, 0.0, 255.0))),
                             int(std::lround(std::clamp(one_y + 2.03211 * U, 0.0, 255.0)))};
      const uint8_t* got = px.data() + (size_t(H - 1 - row) * W + x) * 4;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expect[c], 6) << "quadrant " << q << " channel " << c;
    }
  }
  yuv_gl_renderer_free(r);
}

}  // namespace
