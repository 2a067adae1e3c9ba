/*
 * Checks that GL drawing reaches the screen through a layer, using the chain that a GL-backed view
 * uses. A context takes a renderbuffer's storage from the layer, GL draws into it, and a present
 * hands the finished picture to the layer, where window snapshots, a written image file and a
 * desktop window read it back. The context is current on one thread at a time, so tests with a
 * worker let go of it on the main thread first and take it back for cleanup. The last test uses no
 * GL: it writes frames straight into the layer's backing to watch how pixel buffers are reused.
 */
#include "ui/CAEAGLLayer.h"
#include "ui/EAGLContext.h"
#include "ui/Image.h"
#include "ui/Snapshot.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include "codec/CYUVTable.h"
#include "codec/yuv_gl.h"
#include "testsupport/Paths.h"

#include <GLES2/gl2.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "testsupport/MesaLeaks.h"
#include "testsupport/VirtualDisplay.h"

namespace {

using namespace ui;

using testsupport::MesaLeaksIgnored;

// A view backed by the GL layer, with its framebuffer, as a video view makes it.
class GLView : public View {
public:
    // Handed to the View constructor as the maker of its layer. The unchecked cast in eaglLayer()
    // is valid only because the layer is made here.
    static std::shared_ptr<Layer> layerClass() { return std::make_shared<CAEAGLLayer>(); }
    explicit GLView(const Rect& frame) : View(frame, &GLView::layerClass) {
        auto& l = eaglLayer();
        l.setOpaque(true);
        l.setDrawableProperties({true, kEAGLColorFormatRGBA8});
        // One pixel per point, so a 160 × 120 frame gives a renderbuffer of 160 × 120 pixels, the
        // size the first test expects.
        l.setContentsScale(1.0);
    }
    CAEAGLLayer& eaglLayer() { return static_cast<CAEAGLLayer&>(layer()); }

    // With the context current on the caller.
    bool createFramebuffer(EAGLContext& ctx) {
        // Both objects are bound before any storage is asked for, because the calls that follow
        // name a binding point and not an object.
        glGenFramebuffers(1, &fb);
        glGenRenderbuffers(1, &rb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        // The storage comes from the layer and no size is passed, so width and height are read
        // back from GL afterwards.
        if (!ctx.renderbufferStorage(GL_RENDERBUFFER, &eaglLayer())) return false;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    void destroyFramebuffer() {
        // Needs the context that made the names to be current. GL ignores the name 0, so a second
        // call after the reset does nothing.
        glDeleteFramebuffers(1, &fb);
        glDeleteRenderbuffers(1, &rb);
        fb = rb = 0;
    }
    bool clearAndPresent(EAGLContext& ctx, float r, float g, float b) {
        // The framebuffer binding decides where the clear lands and the renderbuffer binding
        // decides what is presented, so both are set again here whatever was bound before.
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        return ctx.presentRenderbuffer(GL_RENDERBUFFER);
    }

    // Names are 0 until createFramebuffer() runs. They belong to the context that was current
    // then.
    GLuint fb = 0, rb = 0;
    GLint width = 0, height = 0;
};

struct Rgb {
    int r, g, b;
};

// 64 × 48 picture with four quadrants: top left reddish, top right greenish,
// bottom left bluish, bottom right grey (gentle colours, where the shader and
// the tables agree closely). Returns the expected colour at (x, y)
// of the picture through the library's own colour tables.
struct QuadPicture {
    static constexpr int W = 64, H = 48;
    // One luma byte per pixel, one byte of each chroma per 2 × 2 block and four bytes per
    // converted pixel: 3072, 768, 768 and 12288 bytes.
    std::vector<uint8_t> y = std::vector<uint8_t>(W * H), u = std::vector<uint8_t>(W * H / 4),
                         v = std::vector<uint8_t>(W * H / 4), rgb = std::vector<uint8_t>(W * H * 4);
    QuadPicture() {
        // One row per quadrant in Y, U, V order, indexed by q below.
        const uint8_t yuv[4][3] = {{110, 110, 175}, {150, 95, 100}, {80, 170, 115}, {160, 128, 128}};
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                // Row 30, column 10 gives 1 * 2 + 0 = 2, the bottom left quadrant.
                int q = (r >= H / 2) * 2 + (c >= W / 2);
                y[r * W + c] = yuv[q][0];
                // Each chroma sample is written four times, once per pixel of its block. The
                // quadrant edges, row 24 and column 32, are even, so no block straddles two
                // colours.
                u[(r / 2) * (W / 2) + c / 2] = yuv[q][1];
                v[(r / 2) * (W / 2) + c / 2] = yuv[q][2];
            }
        // The last four arguments are bytes per row: W for luma, W / 2 for each chroma plane and W
        // * 4 for the output.
        yuv_table_convert(&yuv_table_rgb32(), rgb.data(), y.data(), u.data(), v.data(), W, H, W, W / 2, W / 2, W * 4);
    }
    // Expected colour of quadrant q (0 top left, 1 top right, 2 bottom left, 3 bottom right).
    Rgb quadrant(int q) const {
        // Takes the middle of the quadrant, away from edges where scaling could blend neighbours:
        // q = 1 reads column 48, row 12.
        int c = (q % 2) ? W * 3 / 4 : W / 4, r = (q / 2) ? H * 3 / 4 : H / 4;
        uint32_t p;
        // The four bytes are read as one native 32-bit value with red in bits 16 to 23, green in 8
        // to 15 and blue in 0 to 7.
        std::memcpy(&p, rgb.data() + (r * W + c) * 4, 4);
        return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
    }
};

::testing::AssertionResult near(const Color& c, Rgb want, int tol = 12) {
    // Components run from 0 to 1 and are scaled to 0 to 255 before comparing. The tolerance holds
    // for each channel alone: a difference of 12 passes by default, 13 fails.
    int got[3] = {int(std::lround(c.red() * 255)), int(std::lround(c.green() * 255)), int(std::lround(c.blue() * 255))};
    int exp[3] = {want.r, want.g, want.b};
    for (int k = 0; k < 3; ++k)
        if (std::abs(got[k] - exp[k]) > tol)
            return ::testing::AssertionFailure() << "got (" << got[0] << "," << got[1] << "," << got[2] << ") want ("
                                                 << exp[0] << "," << exp[1] << "," << exp[2] << ")";
    return ::testing::AssertionSuccess();
}

TEST(UiGLLayerTest, PresentedClearAndYuvPictureShowInTheLayerAndTheWindowShot) {
    // Nothing reads this guard; it counts by living to the end of the scope. Each worker thread
    // below that uses a context makes one of its own.
    [[maybe_unused]] MesaLeaksIgnored quiet;
    ui::testing::TestWindow w;
    auto view = std::make_shared<GLView>(Rect(20, 40, 160, 120));
    w->addSubview(view);
    auto ctx = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(ctx) << "no GLES 2 context";
    EXPECT_FALSE(EAGLContext::create(kEAGLRenderingAPIOpenGLES1));
    ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));
    EXPECT_EQ(EAGLContext::currentContext(), ctx);
    ASSERT_TRUE(view->createFramebuffer(*ctx));
    EXPECT_EQ(view->width, 160);
    EXPECT_EQ(view->height, 120);
    // Having storage is not enough: the layer has no picture until the first present.
    EXPECT_FALSE(view->eaglLayer().presentedContents());

    // Cleared to a colour: the layer and the window's drawing show it.
    ASSERT_TRUE(view->clearAndPresent(*ctx, 0.0f, 0.0f, 1.0f));
    auto presented = view->eaglLayer().presentedContents();
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->pixelWidth(), 160);
    EXPECT_TRUE(near(presented->pixel(80, 60), {0, 0, 255}, 1));
    // At scale 1 a window pixel is the view's origin, (20, 40), plus the layer's pixel. The two
    // points tested lie near opposite corners of the view.
    auto shot = Snapshot::image(w.window(), 1.0);
    EXPECT_TRUE(near(shot->pixel(20 + 5, 40 + 5), {0, 0, 255}, 1));
    EXPECT_TRUE(near(shot->pixel(20 + 154, 40 + 114), {0, 0, 255}, 1));
    EXPECT_FALSE(near(shot->pixel(10, 30), {0, 0, 255}, 1));  // outside the view

    // A YUV picture drawn by the library's renderer, right way up.
    QuadPicture pic;
    yuv_gl_init();
    // The viewport covers the whole layer, so the 64 × 48 picture is enlarged 2.5 times each way.
    yuv_gl_viewport(160, 120);
    yuv_gl_set_picture(pic.y.data(), pic.u.data(), pic.v.data(), QuadPicture::W, QuadPicture::W / 2,
                       QuadPicture::W / 2, QuadPicture::W, QuadPicture::H);
    glBindFramebuffer(GL_FRAMEBUFFER, view->fb);
    yuv_gl_draw();
    glBindRenderbuffer(GL_RENDERBUFFER, view->rb);
    ASSERT_TRUE(ctx->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(view->eaglLayer().presentCount(), 2u);
    // Fetched again because the earlier pointer still stands for the blue picture.
    presented = view->eaglLayer().presentedContents();
    // The same spots that quadrant() reads, enlarged: picture column 48, row 12 becomes (120, 30).
    const int px[4][2] = {{40, 30}, {120, 30}, {40, 90}, {120, 90}};  // quadrant centres in the layer
    for (int q = 0; q < 4; ++q) EXPECT_TRUE(near(presented->pixel(px[q][0], px[q][1]), pic.quadrant(q))) << q;

    // Written at scale 2, so layer point (40, 30) is found at ((20 + 40) * 2, (40 + 30) * 2) =
    // (120, 140).
    std::string path = ui::testing::writeShot(w.window(), "ui_gl_layer_yuv", 2.0, testsupport::shotsDir());
    ASSERT_FALSE(path.empty());
    auto png = Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(png);
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(near(png->pixel((20 + px[q][0]) * 2, (40 + px[q][1]) * 2), pic.quadrant(q))) << "shot " << q;

    // GL objects go while their context is still current; letting go of it comes last.
    yuv_gl_release();
    view->destroyFramebuffer();
    EXPECT_TRUE(EAGLContext::setCurrentContext(nullptr));
    EXPECT_FALSE(EAGLContext::currentContext());
}

TEST(UiGLLayerTest, PresentsFromAWorkerWhileTheMainThreadDrawsTheWindow) {
    [[maybe_unused]] MesaLeaksIgnored quiet;
    ui::testing::TestWindow w;
    auto view = std::make_shared<GLView>(Rect(0, 0, 96, 64));
    w->addSubview(view);
    auto ctx = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));
    ASSERT_TRUE(view->createFramebuffer(*ctx));  // framebuffers are made on the main thread
    // Without this the worker could not make the context current.
    ASSERT_TRUE(EAGLContext::setCurrentContext(nullptr));

    constexpr int kFrames = 24;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread display([&] {
        [[maybe_unused]] MesaLeaksIgnored quietHere;
        // Failures are counted in an atomic and checked after the join, since a fatal assertion
        // would only leave the lambda and not the test.
        if (!EAGLContext::setCurrentContext(ctx)) failures++;
        // Neighbouring frames differ by about 10 levels out of 255 in red and green, so a shot
        // mixing two of them fails the corner comparison. Frame 24 is pure red, the colour
        // expected at the end.
        for (int i = 1; i <= kFrames; ++i)  // red rises, green falls: every frame is one flat colour
            if (!view->clearAndPresent(*ctx, i / float(kFrames), 1 - i / float(kFrames), 0)) failures++;
        EAGLContext::setCurrentContext(nullptr);
        done = true;
    });
    int shots = 0;
    // The second condition guarantees one shot even if the worker finishes before the loop begins.
    while (!done || shots == 0) {
        auto shot = Snapshot::image(w.window(), 1.0);
        ++shots;
        // Never a torn picture: both corners of the view from one present.
        EXPECT_EQ(shot->pixel(1, 1), shot->pixel(94, 62));
    }
    display.join();
    EXPECT_EQ(failures.load(), 0);
    // Each present counts, including those that no shot caught.
    EXPECT_EQ(view->eaglLayer().presentCount(), unsigned(kFrames));
    auto last = Snapshot::image(w.window(), 1.0);
    EXPECT_TRUE(near(last->pixel(48, 32), {255, 0, 0}, 1));

    ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));
    view->destroyFramebuffer();
    EAGLContext::setCurrentContext(nullptr);
}

// A picture presented on another thread wakes a window host that waits for
// work and is drawn at once: the player needs nothing but its presents.
TEST(UiGLLayerTest, APresentFromAWorkerWakesTheWindowHostWhichDrawsThePicture) {
    testsupport::VirtualDisplay xserver;
    // The window host opens a real desktop window, so the display must be up before open().
    if (!xserver.start()) GTEST_SKIP() << "no Xvfb here";
    [[maybe_unused]] MesaLeaksIgnored quiet;
    ui::testing::TestWindow w;
    auto view = std::make_shared<GLView>(Rect(0, 0, 96, 64));
    w->addSubview(view);
    auto ctx = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));
    ASSERT_TRUE(view->createFramebuffer(*ctx));
    ASSERT_TRUE(EAGLContext::setCurrentContext(nullptr));
    WindowHost host(w.window());
    ASSERT_TRUE(host.open("test"));
    // Lets the draws caused by opening the window pass, so that the count taken next is a quiet
    // baseline.
    for (int i = 0; i < 5; ++i) host.step(0.05);
    const auto idle = host.drawCount();
    const auto exposures = host.exposureCount();

    std::atomic<bool> presented{false};
    std::thread display([&] {
        [[maybe_unused]] MesaLeaksIgnored quietHere;
        // Gives the main thread time to be waiting inside step() when the present comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (EAGLContext::setCurrentContext(ctx) && view->clearAndPresent(*ctx, 0, 0, 1)) presented = true;
        EAGLContext::setCurrentContext(nullptr);
    });
    const auto t0 = std::chrono::steady_clock::now();
    // The long step tells a wake from a wait that ran out: 30 here against the limit of 10 seconds
    // checked below.
    for (int i = 0; i < 10 && host.drawCount() == idle; ++i) host.step(30);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    display.join();
    ASSERT_TRUE(presented);
    EXPECT_GE(host.drawCount(), idle + 1);
    EXPECT_LE(host.drawCount(), idle + 1 + (host.exposureCount() - exposures));  // another window may uncover it
    EXPECT_LT(waited, 10);
    // The desktop window shows the blue picture (its pixels, 2×).
    SDL_Surface* s = SDL_GetWindowSurface(host.sdlWindow());
    ASSERT_TRUE(s);
    Uint32 px;
    // The view is 96 × 64 points at 2 pixels each, so row 64, column 96 is its centre. Rows are
    // pitch bytes apart, which may be more than their pixels take.
    std::memcpy(&px, static_cast<const Uint8*>(s->pixels) + 64 * s->pitch + 96 * s->format->BytesPerPixel, sizeof px);
    Uint8 r, g, b;
    SDL_GetRGB(px, s->format, &r, &g, &b);
    EXPECT_TRUE(near(Color(r / 255.0, g / 255.0, b / 255.0, 1), {0, 0, 255}, 1));

    ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));
    view->destroyFramebuffer();
    EAGLContext::setCurrentContext(nullptr);
}

TEST(UiGLLayerTest, AContextHeldByOneThreadCannotBeMadeCurrentOnAnother) {
    [[maybe_unused]] MesaLeaksIgnored quiet;
    auto ctx = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));

    // Starts as true so that the false expected below must have been written by the worker.
    bool took = true;
    std::shared_ptr<EAGLContext> seen;
    ::testing::internal::CaptureStderr();
    std::thread([&] {
        [[maybe_unused]] MesaLeaksIgnored quietHere;
        took = EAGLContext::setCurrentContext(ctx);
        seen = EAGLContext::currentContext();
    }).join();
    // Read after the join, so everything the worker printed is in it.
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(took);
    EXPECT_FALSE(seen);  // nothing switched silently
    EXPECT_NE(said.find("current on another thread"), std::string::npos) << said;
    EXPECT_EQ(EAGLContext::currentContext(), ctx);  // still the main thread's

    // Let go on the main thread: another thread takes it; a thread that ends
    // with it current lets go, so the main thread can take it back.
    ASSERT_TRUE(EAGLContext::setCurrentContext(nullptr));
    std::thread([&] {
        [[maybe_unused]] MesaLeaksIgnored quietHere;
        took = EAGLContext::setCurrentContext(ctx);
    }).join();
    // The refused attempt left this false, so true can only come from the second thread.
    EXPECT_TRUE(took);
    EXPECT_TRUE(EAGLContext::setCurrentContext(ctx));
    EXPECT_TRUE(EAGLContext::setCurrentContext(nullptr));
}

TEST(UiGLLayerTest, LayerFramesAreReusedOnlyOnceNothingShowsThem) {
    // Pictures written in place: a steady stream reuses a few pixel buffers,
    // and a picture someone still holds (the window drawing it) is never
    // written over.
    CAEAGLLayer layer;
    auto& backing = *layer.backing();
    // Fills one frame with a single colour and presents it. Returns the address written to, or
    // null if either step is refused; the address is only compared, to tell buffers apart.
    auto present = [&](int w, int h, std::uint32_t colour) -> const std::uint8_t* {
        CAEAGLLayer::Backing::Frame f;
        if (!backing.beginFrame(w, h, f)) return nullptr;
        // Rows are stepped by stride and not by width * 4, as a row may carry padding.
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                std::memcpy(f.pixels + static_cast<size_t>(y) * f.stride + x * 4, &colour, 4);
        const std::uint8_t* pixels = f.pixels;
        return backing.present(f) ? pixels : nullptr;
    };
    std::set<const std::uint8_t*> buffers;
    // The loop number goes into the blue bits, so the 20 pictures all differ while their buffers
    // should repeat.
    for (int i = 0; i < 20; ++i) buffers.insert(present(16, 16, 0xFF000000u | std::uint32_t(i)));
    EXPECT_FALSE(buffers.count(nullptr));
    EXPECT_LE(buffers.size(), 3u) << "a new pixel buffer for every picture";
    EXPECT_EQ(layer.presentCount(), 20u);

    auto held = layer.presentedContents();
    ASSERT_TRUE(held);
    const Color before = held->pixel(3, 3);
    // Ten presents are more than the three buffers allowed above, so a held buffer wrongly taken
    // as free would come round and turn red.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(present(16, 16, 0xFFFF0000u));
    EXPECT_EQ(held->pixel(3, 3), before) << "the held picture was written over";
    EXPECT_TRUE(near(layer.presentedContents()->pixel(3, 3), {255, 0, 0}, 0));
    held.reset();

    // Another size: frames of the new size, shown as they are.
    ASSERT_TRUE(present(8, 4, 0xFF0000FFu));
    EXPECT_EQ(layer.presentedContents()->pixelWidth(), 8);
    // The last pixel of the 8 × 4 frame, so a wrong row length or a leftover size would show.
    EXPECT_TRUE(near(layer.presentedContents()->pixel(7, 3), {0, 0, 255}, 0));
    CAEAGLLayer::Backing::Frame none;
    // A frame with no width is refused.
    EXPECT_FALSE(backing.beginFrame(0, 4, none));
}

}  // namespace
