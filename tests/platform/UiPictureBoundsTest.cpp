// What a picture costs is bounded by the box it is drawn into, whatever its
// file declares: the pixels decoded (the decoder's own count) and what the
// picture holds once drawn. Shapes whose work no size bounds (many scans,
// text chunks, inks) are read cheaply or refused.
#include "testsupport/PictureFiles.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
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
// both ways; never a picture that gives no pixel.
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
            auto picture = Image::imageWithData(file, 1.0, box);
            if (picture) {
                auto ctx = GraphicsContext::createBitmap({32, 24}, 1.0);
                ctx->drawImage(*picture, Rect({0, 0}, {32, 24}));  // decodes it when it waits to be drawn
                const int y = picture->pixelHeight() / 2;
                EXPECT_TRUE(nearColour(picture->pixel(picture->pixelWidth() / 4, y), c.left));
                EXPECT_TRUE(nearColour(picture->pixel(picture->pixelWidth() * 3 / 4, y), c.right));
            }
            EXPECT_EQ(picture != nullptr, c.decodes);
        }
    }
}

// Hostile files cost what a plain picture of their pixels costs, whatever
// the shape of their data, through the thumbnail's path (decoded for its
// box) and the viewer's (decoded when drawn: reduced for the screen, then
// whole when zoomed): each is decoded within a few times the decoder's work
// on a plain picture of its kind and pixel count, or refused, and never
// gives a blank picture.
TEST(UiPictureBoundsTest, HostileFilesCostWhatAPlainPictureOfTheirPixelsCosts) {
    struct Case {
        const char* what;
        std::function<std::string()> file, plain;
        bool decodes;
    };
    const std::string zeroLength("\xff\xfe\x00\x00", 4);  // a comment of no length
    const std::vector<Case> cases = {
        {"PNG whose data run on with 1000 MiB of zeros", [] { return testsupport::runOnPng(64, 48, 1000); },
         [] { return halvesPng(64, 48); }, false},
        {"the same in IDAT chunks of 64 KiB", [] { return testsupport::runOnPng(64, 48, 1000, 64 << 10); },
         [] { return halvesPng(64, 48); }, false},
        {"PNG whose data run on within what its rows could take", [] { return testsupport::runOnPng(512, 512, 900, 8192); },
         [] { return halvesPng(512, 512); }, true},
        {"progressive JPEG of 98 refinements of its whole band",
         [] { return testsupport::refinedScansJpeg(2000, 2000, 98); }, [] { return halvesJpeg(2000, 2000, true); }, false},
        {"the same of 148 behind a segment of no length",
         [zeroLength] { return testsupport::afterStart(testsupport::refinedScansJpeg(2000, 2000, 148), zeroLength); },
         [] { return halvesJpeg(2000, 2000, true); }, false},
        {"a segment of no length in a plain progressive JPEG",
         [zeroLength] { return testsupport::afterStart(halvesJpeg(1600, 1200, true), zeroLength); },
         [] { return halvesJpeg(1600, 1200, true); }, true},
        {"progressive JPEG cut short", [] {
             const std::string whole = halvesJpeg(1600, 1200, true);
             return whole.substr(0, whole.size() * 6 / 10);
         }, [] { return halvesJpeg(1600, 1200, true); }, true},
    };
    const Size thumb{152, 152}, screen{320, 240};
    // The work of a path: a thumbnail, or the viewer's two decodes.
    struct Cost {
        std::uint64_t work = 0;
        std::shared_ptr<Image> picture;
    };
    auto run = [&](const Image::Bytes& file, bool viewer) {
        Cost c;
        Image::resetDecodeCounts();
        c.picture = Image::imageWithData(file, 1.0, viewer ? Size{} : thumb);
        if (c.picture) {
            auto ctx = GraphicsContext::createBitmap(viewer ? screen : thumb, 1.0);
            ctx->drawImage(*c.picture, Rect({0, 0}, viewer ? screen : thumb));
            (void)c.picture->pixel(0, 0);  // every pixel, as zoomed in
        }
        c.work = Image::decodeCounts().work;
        return c;
    };
    for (const auto& k : cases) {
        const Image::Bytes file = bytesOf(k.file()), plainFile = bytesOf(k.plain());
        for (const bool viewer : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (viewer ? ", in the viewer" : ", as a thumbnail"));
            const Cost plain = run(plainFile, viewer);
            ASSERT_NE(plain.picture, nullptr);
            const Cost hostile = run(file, viewer);
            EXPECT_LE(hostile.work, 3 * plain.work + (64 << 10));
            EXPECT_EQ(hostile.picture != nullptr, k.decodes);
            if (!hostile.picture) {
                EXPECT_LE(hostile.work, 4096u);  // refused before its data are decoded
                continue;
            }
            // Its halves, where a plain one has them.
            const Image& p = *hostile.picture;
            EXPECT_FALSE(p.failed());
            EXPECT_TRUE(nearColour(p.pixel(p.pixelWidth() / 4, 0), Color::redColor(), 0.12));
            EXPECT_TRUE(nearColour(p.pixel(p.pixelWidth() * 3 / 4, 0), Color::blueColor(), 0.12));
        }
    }
}

// What a picture's decoding does besides visiting coefficients and pixels
// is bounded too, by the decoder's own count, on the thumbnail's path and
// the viewer's: a JPEG's coded bytes a block (arithmetic coding, which
// costs ten times Huffman coding's work, is refused outright), a PNG's
// inflated bytes (a 16-bit picture's rows inflate to twice an 8-bit one's
// and cost twice as much a byte to unfilter). The files the most bytes a
// block any encoder writes and a streaming encoder's PNG still decode.
TEST(UiPictureBoundsTest, CodedAndInflatedBytesAreBoundedAndEveryEncodersFileDecodes) {
    struct Case {
        const char* what;
        std::function<std::string()> file, plain;  // plain: none when refused
        Color left, right;  // where it decodes: at a quarter and three quarters across
        bool refusedAsRead = false;  // refused once its scans are read, not from their headers
    };
    const Color grey = Color::fromRGB255(0x80, 0x80, 0x80, 1), noise{};
    const auto plainNoise = [] { return testsupport::noiseJpeg(400, 300, true); };
    const std::vector<Case> cases = {
        {"arithmetic coded progressive JPEG", [] { return testsupport::arithmeticHalvesJpeg(640, 480, true); }, nullptr},
        {"arithmetic coded baseline JPEG", [] { return testsupport::arithmeticHalvesJpeg(640, 480, false); }, nullptr},
        {"JPEG whose AC scans come six times over (350 bytes a block)",
         [] { return testsupport::repeatedScansNoiseJpeg(400, 300, 6); }, nullptr},
        {.what = "JPEG whose AC scans come five times (300 bytes a block)",
         .file = [] { return testsupport::repeatedScansNoiseJpeg(400, 300, 5); }, .refusedAsRead = true},
        {.what = "the same, each scan's first FF 00 written FF FF 00",
         .file = [] { return testsupport::withFillBytes(testsupport::repeatedScansNoiseJpeg(400, 300, 5)); }, .refusedAsRead = true},
        {"JPEG whose AC scans come twice (120 bytes a block)",
         [] { return testsupport::repeatedScansNoiseJpeg(400, 300, 2); }, plainNoise, noise, noise},
        {"the same, each scan's first FF 00 written FF FF 00",
         [] { return testsupport::withFillBytes(testsupport::repeatedScansNoiseJpeg(400, 300, 2)); }, plainNoise, noise, noise},
        {"JPEG in six passes of refinements", [] { return testsupport::refinedNoiseJpeg(400, 300, 6); }, nullptr},
        {"JPEG in five passes of refinements", [] { return testsupport::refinedNoiseJpeg(400, 300, 5); }, plainNoise,
         noise, noise},
        {"baseline JPEG of noise at the finest quality (85 bytes a block)",
         [] { return testsupport::noiseJpeg(400, 300, false); }, plainNoise, noise, noise},
        {"16-bit RGBA PNG at the pixel bound, Paeth on every row",
         [] { return testsupport::flatPng(6320, 6320, 16, PNG_COLOR_TYPE_RGB_ALPHA, 4); }, nullptr},
        {"16-bit RGB PNG of 27 million pixels",
         [] { return testsupport::flatPng(5200, 5200, 16, PNG_COLOR_TYPE_RGB, 4); }, nullptr},
        {"16-bit grey PNG", [] { return testsupport::flatPng(640, 480, 16, PNG_COLOR_TYPE_GRAY, 4); },
         [] { return testsupport::flatPng(640, 480, 8, PNG_COLOR_TYPE_GRAY, 4); }, grey, grey},
        {"PNG flushed after each row, one pixel wide", [] { return testsupport::rowFlushedPng(1, 2000); },
         [] { return halvesPng(1, 2000); }, Color::blueColor(), Color::blueColor()},
        {"PNG flushed after each row", [] { return testsupport::rowFlushedPng(640, 480); },
         [] { return halvesPng(640, 480); }, Color::redColor(), Color::blueColor()},
    };
    const Size thumb{152, 152}, screen{320, 240};
    auto run = [&](const Image::Bytes& file, bool viewer) {
        Image::resetDecodeCounts();
        auto picture = Image::imageWithData(file, 1.0, viewer ? Size{} : thumb);
        if (picture) {
            auto ctx = GraphicsContext::createBitmap(viewer ? screen : thumb, 1.0);
            ctx->drawImage(*picture, Rect({0, 0}, viewer ? screen : thumb));
            (void)picture->pixel(0, 0);  // every pixel, as zoomed in
        }
        return std::make_pair(picture, Image::decodeCounts().work);
    };
    for (const auto& c : cases) {
        const Image::Bytes file = bytesOf(c.file());
        for (const bool viewer : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (viewer ? ", in the viewer" : ", as a thumbnail"));
            const auto [picture, work] = run(file, viewer);
            if (c.refusedAsRead) {
                // Decoded for its box: no picture; read for the viewer: it fails when drawn.
                EXPECT_TRUE(!picture || picture->failed());
                if (!viewer) { EXPECT_EQ(picture, nullptr); }
                continue;
            }
            if (!c.plain) {
                EXPECT_EQ(picture, nullptr);
                EXPECT_LE(work, 4096u);  // refused before its data are decoded
                continue;
            }
            ASSERT_NE(picture, nullptr);
            EXPECT_FALSE(picture->failed());
            const auto [plain, plainWork] = run(bytesOf(c.plain()), viewer);
            ASSERT_NE(plain, nullptr);
            EXPECT_LE(work, 3 * plainWork + (64 << 10));
            if (c.left == noise) continue;
            const int y = picture->pixelHeight() / 2;
            EXPECT_TRUE(nearColour(picture->pixel(picture->pixelWidth() / 4, y), c.left));
            EXPECT_TRUE(nearColour(picture->pixel(picture->pixelWidth() * 3 / 4, y), c.right));
        }
    }
}

// A 16-bit RGBA PNG is read up to the pixels whose rows inflate to what an
// 8-bit RGBA picture's do at the pixel bound, every byte of them inflated
// once: at its bound it costs what that plain picture costs, a row more is
// refused unread.
TEST(UiPictureBoundsTest, ASixteenBitPictureIsReadUpToWhatAPlainOneInflatesTo) {
    const std::uint64_t plainAtTheBound = 40'000'000ull * 4 + 6320;  // its pixels' bytes and filter bytes
    const Image::Bytes atBound = bytesOf(testsupport::flatPng(4472, 4472, 16, PNG_COLOR_TYPE_RGB_ALPHA, 4));
    Image::resetDecodeCounts();
    auto picture = Image::imageWithData(atBound, 1.0, Size{152, 152});
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(nearColour(picture->pixel(76, 76), Color::fromRGB255(0x80, 0x80, 0x80, 1)));
    const std::uint64_t inflated = 4472ull * (4472 * 8 + 1);
    EXPECT_GE(Image::decodeCounts().work, inflated);
    EXPECT_LE(Image::decodeCounts().work, inflated + atBound.size());
    EXPECT_LE(Image::decodeCounts().work, plainAtTheBound + atBound.size());

    Image::resetDecodeCounts();
    EXPECT_EQ(Image::imageWithData(bytesOf(testsupport::flatPng(4472, 4473, 16, PNG_COLOR_TYPE_RGB_ALPHA, 4)), 1.0,
                                   Size{152, 152}),
              nullptr);
    EXPECT_LE(Image::decodeCounts().work, 4096u);
}

// A JPEG whose first rows decode and whose later scan libjpeg refuses is
// taken as a picture (only its first rows are tried), and fails when drawn:
// it then draws as nothing, reads as transparent, gives no file data, tells
// whoever watches it, once, and is not decoded again.
TEST(UiPictureBoundsTest, APictureThatFailsWhenDrawnIsNoPicture) {
    const Image::Bytes file = bytesOf(testsupport::badSecondScanJpeg(640, 480));
    EXPECT_EQ(Image::imageWithData(file, 1.0, Size{64, 48}), nullptr);  // decoded for its box: refused
    for (const bool reduced : {true, false}) {
        SCOPED_TRACE(reduced ? "drawn reduced first" : "read whole first");
        auto picture = Image::imageWithData(file);
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->failed());
        int told = 0;
        picture->whenFailed([&told] { ++told; });
        Image::resetDecodeCounts();
        auto ctx = GraphicsContext::createBitmap({64, 48}, 1.0);
        if (reduced) ctx->drawImage(*picture, Rect(0, 0, 64, 48));
        EXPECT_EQ(picture->pixel(320, 240), Color::clearColor());
        EXPECT_TRUE(picture->failed());
        EXPECT_EQ(told, 1);
        const auto work = Image::decodeCounts().work;
        EXPECT_GT(work, 0u);
        ctx->drawImage(*picture, Rect(0, 0, 64, 48));
        ctx->drawImage(*picture, Rect(0, 0, 640, 480));
        EXPECT_EQ(Image::decodeCounts().work, work);  // not decoded again
        EXPECT_EQ(ctx->makeImage()->pixel(32, 24).alpha(), 0);
        EXPECT_TRUE(picture->pngData().empty());
        EXPECT_TRUE(picture->jpegData(0.5).empty());
        picture->whenFailed([&told] { ++told; });  // once failed: at once
        EXPECT_EQ(told, 2);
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
