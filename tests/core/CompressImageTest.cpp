// Photo shrinking and re-encoding before upload.
#include <memory>

#include <gtest/gtest.h>

#include "Common/CompressImage.h"
#include "os/FileManager.h"
#include "testsupport/PictureFiles.h"
#include "testsupport/TestHome.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"

namespace {

// A photo-like picture: smooth gradients with fine noise, so that JPEG sizes
// grow with quality as a camera photo's do.
std::shared_ptr<ui::Image> noisyPhoto(int w, int h, unsigned seed = 1) {
    auto ctx = ui::GraphicsContext::createBitmap({double(w), double(h)}, 1.0, true);
    // A fixed seed makes the noise, and with it the JPEG sizes, the same on each run. The state is
    // unsigned because its overflow is then defined and simply wraps.
    unsigned state = seed;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            state = state * 1103515245u + 12345u;
            // Bits 16 to 23 give 0 to 255, scaled to at most 0.35. The channels therefore stay
            // below 1: red reaches at most 0.3 + 0.5 + 0.175 = 0.975 and blue 0.85, so no noise is
            // lost by clipping.
            double n = ((state >> 16) & 0xff) / 255.0 * 0.35;
            ctx->setFillColor(ui::Color{0.3 + 0.5 * x / w + n * 0.5, 0.2 + 0.6 * y / h, 0.5 + n, 1});
            ctx->fillRect({double(x), double(y), 2, 2});
        }
    return ctx->makeImage();
}

TEST(CompressImage, PhotosAreFittedIntoThreeTwentyByFourEightyNeverEnlarged) {
    // The smaller of the two ratios decides. 1000 x 1000 has 0.32 and 0.48, which gives 320 x 320;
    // 960 x 480 has a third and 1, which gives 320 x 160. A ratio above 1 is not applied, so 300 x
    // 200 stays as it is.
    struct Case {
        int w, h;
        double ew, eh;
    } cases[] = {{640, 960, 320, 480}, {1000, 1000, 320, 320}, {300, 200, 300, 200}, {960, 480, 320, 160},
                 {320, 480, 320, 480}};
    for (const auto& c : cases) {
        auto in = ui::Image::create({double(c.w), double(c.h)}, 1.0, ui::Color::redColor());
        auto out = CompressImage::compressedImage(in, {320, 480});
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->size(), (ui::Size{c.ew, c.eh})) << c.w << "x" << c.h;
        EXPECT_EQ(out->pixelWidth(), int(c.ew));
        if (c.w <= 320 && c.h <= 480) {
            // A picture that already fits comes back as the same object, not as a copy.
            EXPECT_EQ(out, in);
        }
        auto compressed = CompressImage::compressImage(in, 1.0);
        ASSERT_NE(compressed, nullptr);
        EXPECT_EQ(compressed->size(), (ui::Size{c.ew, c.eh}));
    }
    EXPECT_EQ(CompressImage::compressedImage(nullptr, {320, 480}), nullptr);
    EXPECT_EQ(CompressImage::compressImage(nullptr, 1.0), nullptr);
}

TEST(CompressImage, TheSecondEncodingScalesTheCallersQualityDownWithAFloor) {
    // Above 50000 bytes the quality is p * 50000 / n, so 0.7 at 100000 bytes gives 0.35. At 200000
    // bytes the 0.25 gives way to the floor, but the floor does not lift a caller's lower quality:
    // 0.2 stays 0.2. Values outside 0 to 1 are clamped.
    struct Case {
        double p;
        std::size_t n;
        double q;
    } cases[] = {
        {1.0, 50000, 1.0},   {0.7, 50000, 0.7},    {1.0, 50001, 50000.0 / 50001},
        {1.0, 100000, 0.5},  {0.7, 100000, 0.35},  {1.0, 200000, CompressImage::kMinQuality},
        {0.2, 400000, 0.2},  {1.5, 10, 1.0},       {-1, 10, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(CompressImage::recompressQuality(c.p, c.n), c.q, 1e-6) << c.p << " " << c.n;
}

TEST(CompressImage, ABigPhotoComesOutNearTheUploadSizeAndStillAPhoto) {
    auto big = noisyPhoto(960, 1280);
    auto fitted = CompressImage::compressedImage(big, {320, 480});
    auto first = fitted->jpegData(1.0);
    // Without a first encoding above the limit the second one would not be needed, and the rest of
    // the test would show nothing.
    ASSERT_GT(first.size(), CompressImage::kMaxBytes);
    auto out = CompressImage::compressImage(big, 1.0);
    ASSERT_NE(out, nullptr);
    // The width decides here: 320 / 960 is a third, less than 480 / 1280 = 0.375. The height 1280
    // / 3 = 426.67 is rounded to 427.
    EXPECT_EQ(out->size(), (ui::Size{320, 427}));
    auto reencoded = fitted->jpegData(CompressImage::recompressQuality(1.0, first.size()));
    EXPECT_LT(reencoded.size(), first.size());
    // The old rule (quality 1 − 50000/n) would have crushed a photo just above
    // the limit to almost nothing; ours stays close to the caller's quality.
    EXPECT_GT(CompressImage::recompressQuality(1.0, CompressImage::kMaxBytes + 1), 0.99);
}

TEST(CompressImage, FillingASizeCutsTheOverflowEvenly) {
    // Three stripes, 50 red, 100 green and 50 blue. Filling 100 x 100 takes the larger ratio,
    // max(0.5, 1) = 1, so 100 columns are too many and 50 go on each side, which leaves just the
    // green.
    auto ctx = ui::GraphicsContext::createBitmap({200, 100}, 1.0, true);
    ctx->setFillColor(ui::Color::redColor());
    ctx->fillRect({0, 0, 50, 100});
    ctx->setFillColor(ui::Color::greenColor());
    ctx->fillRect({50, 0, 100, 100});
    ctx->setFillColor(ui::Color::blueColor());
    ctx->fillRect({150, 0, 50, 100});
    auto out = CompressImage::compressImage(ctx->makeImage(), ui::Size{100, 100});
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->size(), (ui::Size{100, 100}));
    // Sampled a little inside the edges, where smoothing between two stripes cannot tint the
    // pixel.
    EXPECT_TRUE(out->pixel(2, 50) == ui::Color::greenColor());
    EXPECT_TRUE(out->pixel(97, 50) == ui::Color::greenColor());
}

TEST(CompressImage, FilesAreReadCompressedAndWrittenOrRefused) {
    testsupport::TestHome home;
    std::string src = home.documents() + "/20261212103000.jpg";
    auto bytes = noisyPhoto(640, 480)->jpegData(0.9);
    ASSERT_TRUE(os::FileManager::writeFileAtomically(src, std::string(bytes.begin(), bytes.end())).ok());
    std::string to = home.documents() + "/small.jpg";
    auto filled = CompressImage::compressPathImage(src, ui::Size{100, 100}, to);
    ASSERT_NE(filled, nullptr);
    auto written = ui::Image::imageWithContentsOfFile(to);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->size(), (ui::Size{100, 100}));
    // The quality overload returns the JPEG bytes, while the size overload above returns a
    // picture. Both write to the path given, so this call replaces the 100 x 100 file.
    auto jpeg = CompressImage::compressPathImage(src, 0.5, std::optional<std::string>(to));
    EXPECT_FALSE(jpeg.empty());
    EXPECT_EQ(os::FileManager::fileSize(to).valueOr(0), jpeg.size());

    ASSERT_TRUE(os::FileManager::writeFileAtomically(home.documents() + "/bad.jpg", "not a photo").ok());
    // One target is shared by all the refused calls below, so a single check at the end shows that
    // none of them wrote a file.
    std::string untouched = home.documents() + "/never.jpg";
    EXPECT_EQ(CompressImage::compressPathImage(home.documents() + "/bad.jpg", ui::Size{100, 100}, untouched), nullptr);
    EXPECT_TRUE(CompressImage::compressPathImage(home.documents() + "/missing.jpg", 1.0, untouched).empty());
    // A photo whose first rows decode and whose later scan fails: no blank upload.
    const std::string failing = home.documents() + "/failing.jpg";
    ASSERT_TRUE(os::FileManager::writeFileAtomically(failing, testsupport::badSecondScanJpeg(640, 480)).ok());
    EXPECT_EQ(CompressImage::compressPathImage(failing, ui::Size{100, 100}, untouched), nullptr);
    EXPECT_TRUE(CompressImage::compressPathImage(failing, 0.5, untouched).empty());
    EXPECT_EQ(CompressImage::compressImage(ui::Image::imageWithContentsOfFile(failing), 1.0), nullptr);
    EXPECT_FALSE(os::FileManager::fileExists(untouched));
}

}  // namespace
