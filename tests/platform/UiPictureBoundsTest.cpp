// What a picture costs is bounded by the box it is drawn into, whatever its
// file declares: the pixels decoded (the decoder's own count) and what the
// picture holds once drawn. Shapes whose work no size bounds (many scans,
// text chunks, inks) are read cheaply or refused.
#include "testsupport/PictureFiles.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace ui;
using testsupport::halvesJpeg;
using testsupport::halvesPng;
using testsupport::zeroBitPng;

Image::Bytes bytesOf(const std::string& s) { return Image::Bytes(s.begin(), s.end()); }

bool nearColour(const Color& a, const Color& b, double tol = 0.1) {
    return std::fabs(a.red() - b.red()) < tol && std::fabs(a.green() - b.green()) < tol &&
           std::fabs(a.blue() - b.blue()) < tol && std::fabs(a.alpha() - b.alpha()) < tol;
}

const Color kBlack = Color::fromRGB255(0, 0, 0, 1);

struct Shape {
    const char* what;
    std::function<std::string()> file;
    int width, height;  // the file's
    Size box;  // device pixels it is drawn into; empty: the general bound
    int decodedWidth, decodedHeight;  // 0: refused
    Color left, right;  // at a quarter and three quarters across
};

TEST(UiPictureBoundsTest, APictureIsDecodedForItsBoxAndNeverHeldWhole) {
    const Size thumb{152, 152};  // 76 points at 2 pixels a point
    const std::vector<Shape> shapes = {
        {"1-bit PNG of zeros in a thumbnail", [] { return zeroBitPng(6320, 6320); }, 6320, 6320, thumb, 152, 152,
         kBlack, kBlack},
        {"1-bit PNG of zeros shown whole", [] { return zeroBitPng(6320, 6320); }, 6320, 6320, {}, 4096, 4096, kBlack,
         kBlack},
        {"interlaced 1-bit PNG of zeros", [] { return zeroBitPng(6320, 6320, true); }, 6320, 6320, thumb, 152, 152,
         kBlack, kBlack},
        {"RGBA PNG", [] { return halvesPng(3000, 2000); }, 3000, 2000, {300, 200}, 300, 200, Color::redColor(),
         Color::blueColor()},
        {"interlaced RGBA PNG", [] { return halvesPng(3000, 2000, true); }, 3000, 2000, {150, 100}, 150, 100,
         Color::redColor(), Color::blueColor()},
        {"a strip of a PNG", [] { return halvesPng(16384, 4); }, 16384, 4, thumb, 4096, 1, Color::redColor(),
         Color::blueColor()},
        {"JPEG in a thumbnail", [] { return halvesJpeg(6320, 6320); }, 6320, 6320, thumb, 152, 152,
         Color::redColor(), Color::blueColor()},
        {"JPEG past the general bound", [] { return halvesJpeg(6320, 3000); }, 6320, 3000, {}, 4096, 1944,
         Color::redColor(), Color::blueColor()},
        {"progressive JPEG", [] { return halvesJpeg(4000, 3000, true); }, 4000, 3000, thumb, 175, 131,
         Color::redColor(), Color::blueColor()},
        {"progressive JPEG too costly to decode", [] { return halvesJpeg(6320, 6320, true); }, 6320, 6320, thumb, 0,
         0, {}, {}},
        {"small PNG, never enlarged", [] { return halvesPng(40, 30); }, 40, 30, thumb, 40, 30, Color::redColor(),
         Color::blueColor()},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.what);
        const Image::Bytes file = bytesOf(s.file());
        Image::resetDecodeCounts();
        auto picture = Image::imageWithData(file, 1.0, s.box);
        if (s.decodedWidth == 0) {
            EXPECT_EQ(picture, nullptr);
            continue;
        }
        ASSERT_NE(picture, nullptr);
        // Drawn into its box, as a view draws it.
        const Size box = s.box.width > 0 ? s.box : Size{512, 512};
        auto ctx = GraphicsContext::createBitmap(box, 1.0);
        ctx->drawImage(*picture, Rect({0, 0}, box));

        EXPECT_EQ(picture->pixelWidth(), s.decodedWidth);
        EXPECT_EQ(picture->pixelHeight(), s.decodedHeight);
        // The picture, and at most the copy sampled for its box.
        const std::size_t most = std::size_t(s.decodedWidth) * s.decodedHeight * 4;
        EXPECT_LE(picture->decodedBytes(), most + (most >> 2) + std::size_t(box.width * box.height * 4));
        const std::size_t pixels = most / 4;
        // Its size in points is the file's, however few pixels it holds.
        EXPECT_NEAR(picture->size().width, s.width, 1.0);
        EXPECT_NEAR(picture->size().height, s.height, std::max(1.0, double(s.height) / s.decodedHeight));
        const int y = picture->pixelHeight() / 2;
        EXPECT_TRUE(nearColour(picture->pixel(picture->pixelWidth() / 4, y), s.left));
        EXPECT_TRUE(nearColour(picture->pixel(picture->pixelWidth() * 3 / 4, y), s.right));
        auto drawn = ctx->makeImage();
        EXPECT_TRUE(nearColour(drawn->pixel(int(box.width / 4), int(box.height / 2)), s.left));
        // The decoder made it no larger, and besides at most one copy of a
        // quarter of that or less (a JPEG reduced to be drawn before it was read whole).
        EXPECT_EQ(Image::decodeCounts().largest, pixels);
        EXPECT_LE(Image::decodeCounts().pixels, pixels + (pixels >> 2));
    }
}

// Files whose decoding costs work that their pixel size does not bound, as
// a thumbnail (decoded for its box) and as a pan-and-pinch picture (the
// general bound, decoded when drawn) take them: read cheaply, or refused in
// both ways; never a picture that gives no pixel. Timed by this thread's
// processor time, against a generous bound (before: seconds each).
TEST(UiPictureBoundsTest, ShapesOfCostlyWorkAreReadCheaplyOrRefusedEitherWay) {
    struct Case {
        const char* what;
        std::function<std::string()> file;
        bool decodes;
        Color left, right;
    };
    const std::vector<Case> cases = {
        {"progressive JPEG of ten scans", [] { return halvesJpeg(640, 480, true); }, true, Color::redColor(),
         Color::blueColor()},
        {"progressive JPEG of 253 scans", [] { return testsupport::manyScanJpeg(640, 480, 253); }, false, {}, {}},
        {"progressive JPEG of 127 scans (the fewest of its kind past the bound)", [] { return testsupport::manyScanJpeg(64, 48, 127); },
         false, {}, {}},
        {"PNG with 150 zTXt chunks of 7 MB of text each", [] { return testsupport::textChunksPng(64, 48, 150, 7000000); },
         true, Color::redColor(), Color::blueColor()},
        {"CMYK JPEG", [] { return testsupport::cmykHalvesJpeg(64, 48); }, true, Color::redColor(), Color::blueColor()},
        {"JPEG without its quantisation tables", [] { return testsupport::withoutSegments(halvesJpeg(64, 48), 0xDB); },
         false, {}, {}},
    };
    for (const auto& c : cases) {
        const Image::Bytes file = bytesOf(c.file());
        for (const Size box : {Size{32, 24}, Size{}}) {
            SCOPED_TRACE(std::string(c.what) + (box.width > 0 ? ", for a box" : ", whole"));
            const double start = testsupport::threadSeconds();
            auto picture = Image::imageWithData(file, 1.0, box);
            if (picture) {
                auto ctx = GraphicsContext::createBitmap({32, 24}, 1.0);
                ctx->drawImage(*picture, Rect({0, 0}, {32, 24}));  // decodes it when it waits to be drawn
                const int y = picture->pixelHeight() / 2;
                EXPECT_TRUE(nearColour(picture->pixel(picture->pixelWidth() / 4, y), c.left));
                EXPECT_TRUE(nearColour(picture->pixel(picture->pixelWidth() * 3 / 4, y), c.right));
            }
            EXPECT_EQ(picture != nullptr, c.decodes);
            EXPECT_LT(testsupport::threadSeconds() - start, 1.0);
        }
    }
}

// Every pixel of a shrunk picture is the mean of the part of the file it
// covers: the halves meet in one column of their mix, nothing else mixes.
TEST(UiPictureBoundsTest, AShrunkPictureAveragesWhatEachPixelCovers) {
    auto picture = Image::imageWithData(bytesOf(halvesPng(300, 20)), 1.0, Size{30, 2});
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->pixelWidth(), 30);
    for (int x = 0; x < 30; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(picture->pixel(x, 1), x < 15 ? Color::redColor() : Color::blueColor());
    }
    // Half red, half blue under one target pixel.
    auto odd = Image::imageWithData(bytesOf(halvesPng(20, 4)), 1.0, Size{5, 1});
    ASSERT_NE(odd, nullptr);
    ASSERT_EQ(odd->pixelWidth(), 5);
    EXPECT_TRUE(nearColour(odd->pixel(2, 0), Color::fromRGB255(128, 0, 128, 1), 0.02));
    EXPECT_EQ(odd->pixel(0, 0), Color::redColor());
    EXPECT_EQ(odd->pixel(4, 0), Color::blueColor());
}

}  // namespace
