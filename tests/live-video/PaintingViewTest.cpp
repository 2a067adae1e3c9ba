// The video view: taps to direction codes, pictures drawn through the
// library's renderer, and layout on the main thread while another thread draws.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codec/CYUVTable.h"
#include "codec/yuv_gl.h"
#include "ui/EAGLContext.h"
#include "ui/CAEAGLLayer.h"
#include "ui/Image.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"
#include "video/PaintingView.h"
#include "video/ZQVideoPlayerDelegate.h"

#include "testsupport/MesaLeaks.h"

namespace {

namespace t = ui::testing;

using testsupport::MesaLeaksIgnored;

// The codes are appended in call order with nothing between them, so a corner tap that reports 2
// and then 1 reads "21". Nothing here empties the string; a test must clear it before each gesture
// it checks.
struct Recorder : ZQVideoPlayerDelegate {
    std::string codes;
    void touchArea(int code) override { codes += std::to_string(code); }
    void touchCentralArea() override { codes += "C"; }
};

TEST(PaintingViewTest, TapsSendTheCodesOfTheirNinth) {
    [[maybe_unused]] MesaLeaksIgnored quiet;
    t::TestWindow w;
    auto view = PaintingView::create(ui::Rect(0, 65, 300, 300));
    ASSERT_TRUE(view) << "no GLES 2 context";
    w->addSubview(view);
    Recorder rec;
    // The view is handed a plain pointer. rec is declared after view and so is destroyed first,
    // which is why the delegate must be set back to null before the test ends.
    view->setVideoPlayerDelegate(&rec);
    struct Case {
        double x, y;
        const char* codes;
    };
    // The view is 300 by 300, so each ninth is 100 wide: 20, 150 and 280 fall in the first, second
    // and third column or row. The match is exact, so the order within a pair counts: three
    // corners give the left or right code first, the bottom right gives "34". The last two rows
    // tap a hair from the left edge, where the centre call is expected whatever the height.
    const Case cases[] = {
        {20, 20, "21"},   {150, 20, "1"},  {280, 20, "41"},  {20, 150, "2"},   {150, 150, "C"},
        {280, 150, "4"},  {20, 280, "23"}, {150, 280, "3"},  {280, 280, "34"}, {0.05, 20, "C"},
        {0.05, 280, "C"},
    };
    for (const auto& c : cases) {
        rec.codes.clear();
        t::tap(view.get(), {c.x, c.y});
        EXPECT_EQ(rec.codes, c.codes) << c.x << "," << c.y;
    }
    // 301 is just below the 300-high view though x is inside it, so a point outside on one axis
    // alone must give -1.
    EXPECT_EQ(view->getPointInRect({150, 301}), -1);
    // Two fingers lifted together send nothing.
    rec.codes.clear();
    t::pinch(view.get(), {150, 150}, 60, 120);
    EXPECT_EQ(rec.codes, "");
    // No delegate: nothing to reach, nothing breaks.
    view->setVideoPlayerDelegate(nullptr);
    t::tap(view.get(), {20, 20});
}

struct Rgb {
    int r, g, b;
};

// A flat picture of one YUV colour and its colour through the library's tables.
struct FlatPicture {
    static constexpr int W = 32, H = 24;
    std::vector<uint8_t> y, u, v;
    // Chroma is halved both ways: 32 x 24 gives 768 luma bytes and 16 x 12 = 192 bytes in each of
    // U and V, which is W * H / 4.
    FlatPicture(uint8_t Y, uint8_t U, uint8_t V) : y(W * H, Y), u(W * H / 4, U), v(W * H / 4, V) {}
    // The result points into this object's vectors and owns nothing, so the FlatPicture must
    // outlive every use of it.
    YUV_PICTURE picture() {
        return YUV_PICTURE{W, H, W, W / 2, W / 2, y.data(), u.data(), v.data()};
    }
    // Converts the whole picture through the tables and reads only the first pixel, which is
    // enough because all samples of a plane are equal. The pixel is taken as one 32-bit word with
    // red in bits 16-23: 0x00A0B0C0 gives 160, 176, 192.
    Rgb expected() {
        std::vector<uint8_t> rgb(W * H * 4);
        yuv_table_convert(&yuv_table_rgb32(), rgb.data(), y.data(), u.data(), v.data(), W, H, W, W / 2, W / 2, W * 4);
        uint32_t p;
        std::memcpy(&p, rgb.data(), 4);
        return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
    }
};

// The tolerance applies to each channel separately, in steps of 255. The wanted colour comes from
// the tables and the seen one from the renderer, so the two need not round alike.
bool near(const ui::Color& c, Rgb want, int tol = 12) {
    return std::abs(int(std::lround(c.red() * 255)) - want.r) <= tol &&
           std::abs(int(std::lround(c.green() * 255)) - want.g) <= tol &&
           std::abs(int(std::lround(c.blue() * 255)) - want.b) <= tol;
}

// A 720p picture as the decoder hands it over (rows padded to the stride),
// each sample from a function of its column and row in its plane.
struct Picture720 {
    static constexpr int W = 1280, H = 720, ys = 1344, cs = 672;
    std::vector<uint8_t> y = std::vector<uint8_t>(size_t(ys) * H), u = std::vector<uint8_t>(size_t(cs) * H / 2),
                         v = std::vector<uint8_t>(size_t(cs) * H / 2);
    // Each function gets coordinates in its own plane: Yof sees columns 0-1343 and rows 0-719, Uof
    // and Vof columns 0-671 and rows 0-359. The results are cut to 8 bits, so larger values wrap.
    template <typename Y, typename U, typename V>
    Picture720(Y Yof, U Uof, V Vof) {
        // The loop runs to the stride, not the width, so columns 1280-1343 are filled too and the
        // functions must accept them.
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < ys; ++c) y[size_t(r) * ys + c] = uint8_t(Yof(c, r));
        for (int r = 0; r < H / 2; ++r)
            for (int c = 0; c < cs; ++c) {
                u[size_t(r) * cs + c] = uint8_t(Uof(c, r));
                v[size_t(r) * cs + c] = uint8_t(Vof(c, r));
            }
    }
    YUV_PICTURE picture() { return YUV_PICTURE{W, H, ys, cs, cs, y.data(), u.data(), v.data()}; }
};

TEST(PaintingViewTest, DrawsPicturesIgnoresOnesWithoutAPlaneAndErasesToBlack) {
    [[maybe_unused]] MesaLeaksIgnored quiet;
    t::TestWindow w;
    auto view = PaintingView::create(ui::Rect(0, 65, 320, 320));
    ASSERT_TRUE(view);
    w->addSubview(view);
    EXPECT_EQ(view->backingWidth(), 320);
    EXPECT_EQ(view->backingHeight(), 320);

    FlatPicture green(150, 95, 100);
    auto pic = green.picture();
    view->DisplayYUVdata(&pic);
    auto shown = view->eaglLayer().presentedContents();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(near(shown->pixel(160, 160), green.expected()));

    // Missing V plane: nothing drawn, the last picture stays.
    FlatPicture red(110, 110, 175);
    auto broken = red.picture();
    broken.vdata = nullptr;
    // Counting presents also catches the same picture being presented again, which a look at the
    // pixels would miss.
    const auto presents = view->eaglLayer().presentCount();
    view->DisplayYUVdata(&broken);
    EXPECT_EQ(view->eaglLayer().presentCount(), presents);

    // A 720p picture: the layer gets the view's pixels, each quarter of the
    // picture in its quarter of the view; a picture with no size shows nothing.
    const uint8_t colours[4][3] = {{150, 95, 100}, {110, 110, 175}, {60, 200, 120}, {200, 128, 128}};
    // Bit 0 is the right half and bit 1 the lower half: column 1000, row 100 gives 1, the top
    // right.
    auto quarter = [](int c, int r) { return (r >= Picture720::H / 2 ? 2 : 0) + (c >= Picture720::W / 2 ? 1 : 0); };
    // Chroma positions are doubled to reach luma coordinates, so all three planes change colour at
    // the same place: chroma column 320 stands for luma column 640, the start of the right half.
    Picture720 quarters([&](int c, int r) { return colours[quarter(std::min(c, Picture720::W - 1), r)][0]; },
                        [&](int c, int r) { return colours[quarter(std::min(2 * c, Picture720::W - 1), 2 * r)][1]; },
                        [&](int c, int r) { return colours[quarter(std::min(2 * c, Picture720::W - 1), 2 * r)][2]; });
    YUV_PICTURE large = quarters.picture();
    ASSERT_TRUE(view->DisplayYUVdata(&large));
    shown = view->eaglLayer().presentedContents();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), 320);
    EXPECT_EQ(shown->pixelHeight(), 320);
    // The same two bits choose the sample point, the centre of each 160-pixel quarter and so far
    // from the seams: q = 2 looks at (80, 240).
    for (int q = 0; q < 4; ++q) {
        FlatPicture flat(colours[q][0], colours[q][1], colours[q][2]);
        EXPECT_TRUE(near(shown->pixel(q & 1 ? 240 : 80, q & 2 ? 240 : 80), flat.expected(), 40)) << q;
    }

    const auto before = view->eaglLayer().presentCount();
    // The copy keeps the valid plane pointers, so only the zero width can stop the drawing.
    YUV_PICTURE empty = large;
    empty.width = 0;
    testing::internal::CaptureStdout();
    // A picture without a size is not reported as a failure: the call returns true, prints its
    // text without a line end and presents nothing.
    EXPECT_TRUE(view->DisplayYUVdata(&empty));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "YUV data unavailable.");
    EXPECT_EQ(view->eaglLayer().presentCount(), before);

    view->erase();
    EXPECT_TRUE(near(view->eaglLayer().presentedContents()->pixel(160, 160), {0, 0, 0}, 1));
}

// What the YUV renderer draws of a picture into a framebuffer of its own,
// in a context of its own: RGBA rows, top first.
std::vector<uint8_t> drawnByTheRenderer(const YUV_PICTURE& p, int w, int h) {
    auto ctx = ui::EAGLContext::create(ui::kEAGLRenderingAPIOpenGLES2);
    // An empty result means there was no usable context; the caller tells it apart by checking the
    // size.
    if (!ctx || !ui::EAGLContext::setCurrentContext(ctx)) return {};
    GLuint fb = 0, rb = 0;
    glGenFramebuffers(1, &fb);
    glGenRenderbuffers(1, &rb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    std::vector<uint8_t> rows;
    // The renderer is made, used and freed while this context is current, since its GL calls act
    // on whichever context the thread has.
    if (yuv_gl_renderer* r = yuv_gl_renderer_new()) {
        yuv_gl_renderer_init(r);
        yuv_gl_renderer_viewport(r, w, h);
        // The strides go along with the width because the rows are padded: 1344 bytes from row to
        // row for 1280 pixels.
        yuv_gl_renderer_set_picture(r, p.ydata, p.udata, p.vdata, int(p.ystripe), int(p.ustripe), int(p.vstripe),
                                    int(p.width), int(p.height));
        yuv_gl_renderer_draw(r);
        std::vector<uint8_t> px(size_t(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        rows.resize(px.size());
        // glReadPixels gives the bottom row first, so the rows are turned over: with h = 240,
        // output row 0 is read row 239. Without this the comparison with the top-first image would
        // be upside down.
        for (int y = 0; y < h; ++y)
            std::memcpy(rows.data() + size_t(y) * w * 4, px.data() + size_t(h - 1 - y) * w * 4, size_t(w) * 4);
        yuv_gl_renderer_free(r);
    }
    glDeleteFramebuffers(1, &fb);
    glDeleteRenderbuffers(1, &rb);
    ui::EAGLContext::setCurrentContext(nullptr);
    return rows;
}

TEST(PaintingViewTest, APictureShowsExactlyAsTheYuvRendererDrawsIt) {
    // The view draws through the library's renderer: what it presents of a
    // detailed 720p picture is, pixel for pixel, what the renderer draws of
    // it at the view's size.
    [[maybe_unused]] MesaLeaksIgnored quiet;
    t::TestWindow w;
    auto view = PaintingView::create(ui::Rect(0, 65, 320, 240));
    ASSERT_TRUE(view);
    w->addSubview(view);
    // Neighbouring samples differ, so a shift or another way of scaling would show. At (10, 20)
    // luma is 130 ^ 6 = 132. Chroma stays within 64-191, while luma wraps through the full byte.
    Picture720 detailed([](int c, int r) { return (c * 7 + r * 3) ^ (c * r >> 5); },
                        [](int c, int r) { return 64 + (c * 5 + r) % 128; },
                        [](int c, int r) { return 64 + (c + r * 3) % 128; });
    YUV_PICTURE pic = detailed.picture();
    ASSERT_TRUE(view->DisplayYUVdata(&pic));
    const auto shown = view->eaglLayer().presentedContents();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->pixelWidth(), 320);
    ASSERT_EQ(shown->pixelHeight(), 240);

    const auto want = drawnByTheRenderer(pic, 320, 240);
    ASSERT_EQ(want.size(), size_t(320) * 240 * 4) << "no GLES 2 context for the renderer";
    // Differences are counted and reported once, as a check on each of the 76,800 pixels could
    // flood the output. Alpha is not compared.
    int differing = 0;
    for (int py = 0; py < 240; ++py)
        for (int px = 0; px < 320; ++px) {
            const ui::Color c = shown->pixel(px, py);
            const uint8_t* g = want.data() + (size_t(py) * 320 + px) * 4;
            const int got[3] = {int(std::lround(c.red() * 255)), int(std::lround(c.green() * 255)),
                                int(std::lround(c.blue() * 255))};
            if (got[0] != g[0] || got[1] != g[1] || got[2] != g[2]) ++differing;
        }
    EXPECT_EQ(differing, 0) << "of " << 320 * 240 << " pixels";
}

TEST(PaintingViewTest, LayoutOnTheMainThreadWhileAnotherThreadDraws) {
    [[maybe_unused]] MesaLeaksIgnored quiet;
    t::TestWindow w;
    auto view = PaintingView::create(ui::Rect(0, 0, 160, 120));
    ASSERT_TRUE(view);
    w->addSubview(view);
    FlatPicture grey(160, 128, 128);
    std::atomic<bool> stop{false};
    std::thread display([&] {
        [[maybe_unused]] MesaLeaksIgnored quietHere;
        auto pic = grey.picture();
        while (!stop) view->DisplayYUVdata(&pic);
    });
    const auto before = view->eaglLayer().presentCount();
    for (int i = 0; i < 40; ++i) view->layoutSubviews();  // remakes the framebuffer each time
    // Both threads got the context each time they needed it: pictures kept coming.
    for (int spins = 0; view->eaglLayer().presentCount() < before + 5 && spins < 2000000; ++spins) std::this_thread::yield();
    // A check that returns early must not be used while the thread runs: destroying a std::thread
    // that has not been joined ends the program.
    EXPECT_GE(view->eaglLayer().presentCount(), before + 5);
    stop = true;
    display.join();
    // This layout comes after the last drawing, so the check below also shows that remaking the
    // framebuffer leaves the presented picture in place.
    view->layoutSubviews();
    EXPECT_GT(view->backingWidth(), 0);
    EXPECT_TRUE(near(view->eaglLayer().presentedContents()->pixel(80, 60), grey.expected()));
}

TEST(PaintingViewTest, ViewsMadeAndGoneWhileAnotherDrawsLeaveItsPicturesAlone) {
    // Each view has its own renderer: another view drawing its own picture,
    // or going away, while this one draws on its display thread, neither
    // frees nor replaces what this one draws from.
    [[maybe_unused]] MesaLeaksIgnored quiet;
    t::TestWindow w;
    auto view = PaintingView::create(ui::Rect(0, 0, 160, 120));
    ASSERT_TRUE(view);
    w->addSubview(view);
    FlatPicture green(150, 95, 100), red(110, 110, 175);
    std::atomic<bool> stop{false};
    // Atomic because the display thread counts while the test thread reads. The display thread
    // only counts its failures, and the checks on them come after the join.
    std::atomic<int> drawn{0}, failed{0}, wrong{0};
    std::thread display([&] {
        [[maybe_unused]] MesaLeaksIgnored quietHere;
        auto pic = green.picture();
        while (!stop) {
            if (!view->DisplayYUVdata(&pic)) ++failed;
            else if (!near(view->eaglLayer().presentedContents()->pixel(80, 60), green.expected())) ++wrong;
            // Counted for failed pictures too, so waiting for progress does not hang on them;
            // failed and wrong tell how they went.
            ++drawn;
        }
    });
    // Waits for two more pictures, because the next one may have been under way already. If drawn
    // reads 10, picture 11 may have begun before the call, but picture 12 must have begun after
    // it.
    auto drawsGoOn = [&] {
        const int from = drawn;
        for (int spins = 0; drawn < from + 2 && spins < 2000000; ++spins) std::this_thread::yield();
        return drawn >= from + 2;
    };
    for (int i = 0; i < 12; ++i) {
        auto other = PaintingView::create(ui::Rect(0, 0, 64, 48));
        ASSERT_TRUE(other);
        auto pic = red.picture();
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(other->DisplayYUVdata(&pic));
            EXPECT_TRUE(drawsGoOn());
        }
        EXPECT_TRUE(near(other->eaglLayer().presentedContents()->pixel(32, 24), red.expected()));
        // This view was never added to the window, so the test's own reference is the one to drop.
        // The wait that follows makes the other view draw a whole picture afterwards.
        other.reset();
        EXPECT_TRUE(drawsGoOn());
    }
    stop = true;
    // The join comes before the counters are read, so they are final, and before view and green go
    // out of scope, as the thread uses both by reference.
    display.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0) << "of " << drawn << " pictures";
}

}  // namespace
