// What a picture costs is bounded by the box it is drawn into, whatever its
// file declares: the pixels decoded, the memory at the peak of decoding, and
// what the picture holds once drawn.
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

bool near(const Color& a, const Color& b, double tol = 0.1) {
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
    std::size_t peakMB;  // memory the decoding and drawing may add at its peak
};

TEST(UiPictureBoundsTest, APictureIsDecodedForItsBoxAndNeverHeldWhole) {
    const Size thumb{152, 152};  // 76 points at 2 pixels a point
    const std::vector<Shape> shapes = {
        {"1-bit PNG of zeros in a thumbnail", [] { return zeroBitPng(6320, 6320); }, 6320, 6320, thumb, 152, 152,
         kBlack, kBlack, 16},
        {"1-bit PNG of zeros shown whole", [] { return zeroBitPng(6320, 6320); }, 6320, 6320, {}, 4096, 4096, kBlack,
         kBlack, 80},
        {"interlaced 1-bit PNG of zeros", [] { return zeroBitPng(6320, 6320, true); }, 6320, 6320, thumb, 152, 152,
         kBlack, kBlack, 16},
        {"RGBA PNG", [] { return halvesPng(3000, 2000); }, 3000, 2000, {300, 200}, 300, 200, Color::redColor(),
         Color::blueColor(), 16},
        {"interlaced RGBA PNG", [] { return halvesPng(3000, 2000, true); }, 3000, 2000, {150, 100}, 150, 100,
         Color::redColor(), Color::blueColor(), 16},
        {"a strip of a PNG", [] { return halvesPng(16384, 4); }, 16384, 4, thumb, 4096, 1, Color::redColor(),
         Color::blueColor(), 16},
        {"JPEG in a thumbnail", [] { return halvesJpeg(6320, 6320); }, 6320, 6320, thumb, 152, 152,
         Color::redColor(), Color::blueColor(), 16},
        {"JPEG past the general bound", [] { return halvesJpeg(6320, 3000); }, 6320, 3000, {}, 4096, 1944,
         Color::redColor(), Color::blueColor(), 48},
        {"progressive JPEG", [] { return halvesJpeg(4000, 3000, true); }, 4000, 3000, thumb, 175, 131,
         Color::redColor(), Color::blueColor(), 64},
        {"progressive JPEG too costly to decode", [] { return halvesJpeg(6320, 6320, true); }, 6320, 6320, thumb, 0,
         0, {}, {}, 16},
        {"small PNG, never enlarged", [] { return halvesPng(40, 30); }, 40, 30, thumb, 40, 30, Color::redColor(),
         Color::blueColor(), 4},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.what);
        const Image::Bytes file = bytesOf(s.file());
        testsupport::resetPeakMemory();
        const std::size_t before = testsupport::residentMemory();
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
        const std::size_t peak = testsupport::peakMemory();
        EXPECT_LT(peak > before ? peak - before : 0, s.peakMB << 20);

        EXPECT_EQ(picture->pixelWidth(), s.decodedWidth);
        EXPECT_EQ(picture->pixelHeight(), s.decodedHeight);
        // The picture, and at most the copy sampled for its box.
        const std::size_t most = std::size_t(s.decodedWidth) * s.decodedHeight * 4;
        EXPECT_LE(picture->decodedBytes(), most + (most >> 2) + std::size_t(box.width * box.height * 4));
        // Its size in points is the file's, however few pixels it holds.
        EXPECT_NEAR(picture->size().width, s.width, 1.0);
        EXPECT_NEAR(picture->size().height, s.height, std::max(1.0, double(s.height) / s.decodedHeight));
        const int y = picture->pixelHeight() / 2;
        EXPECT_TRUE(near(picture->pixel(picture->pixelWidth() / 4, y), s.left));
        EXPECT_TRUE(near(picture->pixel(picture->pixelWidth() * 3 / 4, y), s.right));
        auto drawn = ctx->makeImage();
        EXPECT_TRUE(near(drawn->pixel(int(box.width / 4), int(box.height / 2)), s.left));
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
    EXPECT_TRUE(near(odd->pixel(2, 0), Color::fromRGB255(128, 0, 128, 1), 0.02));
    EXPECT_EQ(odd->pixel(0, 0), Color::redColor());
    EXPECT_EQ(odd->pixel(4, 0), Color::blueColor());
}

}  // namespace
