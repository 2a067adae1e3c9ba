/*
 * Checks the picture pipeline end to end: small scenes are painted into bitmap contexts, turned
 * into images, sent through encoding, decoding, scaling, tiling, lookup by name or a view, and
 * then judged by reading single pixels. Two helpers paint the scenes, and their geometry explains
 * the coordinates used in the checks. Rectangles and sizes are in points while pixel reads are in
 * pixels, so the two differ by the image's scale. Exact colour equality is used where the path
 * should lose nothing, and a tolerance where JPEG coding or resampling blurs values. The images
 * folder and the switch for kept copies are static settings that outlive a test, so the tests that
 * change them set them back.
 */
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Snapshot.h"
#include "testsupport/Paths.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <vector>

namespace {

using namespace ui;

// A 40 × 30 picture: red left half, blue right half, a green square top-left.
std::shared_ptr<Image> testPicture(double scale = 1) {
    // The size is in points: scale 1 gives 40 × 30 pixels, scale 2 gives 80 × 60 with the same
    // layout. The green square is painted last because it covers part of the red half.
    auto ctx = GraphicsContext::createBitmap({40, 30}, scale);
    ctx->setFillColor(Color::redColor());
    ctx->fillRect(Rect(0, 0, 20, 30));
    ctx->setFillColor(Color::blueColor());
    ctx->fillRect(Rect(20, 0, 20, 30));
    ctx->setFillColor(Color::greenColor());
    ctx->fillRect(Rect(0, 0, 6, 6));
    return ctx->makeImage();
}

// Compares channel by channel, so one channel that is off by the tolerance or more fails the match
// even if the others agree. The default of 0.12 is about 30 steps of 255.
bool near(const Color& a, const Color& b, double tol = 0.12) {
    return std::fabs(a.red() - b.red()) < tol && std::fabs(a.green() - b.green()) < tol &&
           std::fabs(a.blue() - b.blue()) < tol && std::fabs(a.alpha() - b.alpha()) < tol;
}

TEST(UiImageTest, PngAndJpegRoundTripAndQualityChangesTheSize) {
    auto img = testPicture();
    auto png = Image::imageWithData(img->pngData());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->pixelWidth(), 40);
    EXPECT_EQ(png->pixel(30, 20), Color::blueColor());
    EXPECT_EQ(png->pixel(2, 2), Color::greenColor());

    auto best = img->jpegData(1.0), worst = img->jpegData(0.1);
    ASSERT_FALSE(best.empty());
    EXPECT_LT(worst.size(), best.size());
    auto jpg = Image::imageWithData(best);
    ASSERT_TRUE(jpg);
    EXPECT_EQ(jpg->pixelHeight(), 30);
    // The sampled points lie 10 pixels from the red and blue border at x = 20 and well below the
    // green square, where JPEG smearing across edges has little effect.
    EXPECT_TRUE(near(jpg->pixel(10, 20), Color::redColor()));
    EXPECT_TRUE(near(jpg->pixel(30, 20), Color::blueColor()));
}

TEST(UiImageTest, DamagedOrForeignDataGivesNoImage) {
    auto png = testPicture()->pngData();
    auto jpg = testPicture()->jpegData(0.8);
    std::vector<Image::Bytes> bad = {
        {},
        {'G', 'I', 'F', '8', '9', 'a'},
        Image::Bytes(png.begin(), png.begin() + 40),  // cut inside the header
        Image::Bytes(jpg.begin(), jpg.begin() + 3),
    };
    auto corrupt = png;
    // A PNG's signature and IHDR chunk take 8 + 25 = 33 bytes, so the damage starts after them and
    // the picture's size stays readable. XOR with a nonzero value changes each byte it touches.
    // Unlike a JPEG damaged past its header, this must give no image at all.
    for (std::size_t i = 33; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
    bad.push_back(corrupt);
    for (const auto& b : bad) EXPECT_EQ(Image::imageWithData(b), nullptr);
    EXPECT_EQ(Image::imageWithContentsOfFile("/nonexistent/picture.png"), nullptr);
    EXPECT_EQ(Image::imageWithContentsOfFile(Image::imagesDirectory()), nullptr);  // a folder
}

// A 640 × 480 picture of four coloured quarters, as JPEG.
Image::Bytes quartersJpeg() {
    auto ctx = GraphicsContext::createBitmap({640, 480}, 1.0);
    const Color colours[] = {Color::redColor(), Color::greenColor(), Color::blueColor(), Color::whiteColor()};
    for (int i = 0; i < 4; ++i) {
        ctx->setFillColor(colours[i]);
        // The column is i % 2 and the row i / 2, giving red top left, green top right, blue bottom
        // left and white bottom right; i = 3 lands at (320, 240).
        ctx->fillRect(Rect(i % 2 * 320, i / 2 * 240, 320, 240));
    }
    return ctx->makeImage()->jpegData(0.95);
}

TEST(UiImageTest, AJpegDrawnSmallLooksAsTheWholeDecodeDrawnSmall) {
    const auto bytes = quartersJpeg();
    // Boxes at 1/8, 1/4, 1/2 and just above half of the picture (whole decode),
    // drawn before the picture is decoded (reduced) and after (whole).
    for (Size box : {Size{80, 60}, Size{150, 100}, Size{320, 240}, Size{330, 250}}) {
        // Two separate images are made from the same bytes, so that decoding one leaves the other
        // undecoded until it is drawn.
        auto lazy = Image::imageWithData(bytes);
        auto whole = Image::imageWithData(bytes);
        ASSERT_TRUE(lazy && whole);
        // The size has to be known without a full decode; a decode here would turn the draw below
        // into a second whole-picture draw and the comparison would show nothing.
        EXPECT_EQ(lazy->pixelWidth(), 640);
        EXPECT_EQ(lazy->pixelHeight(), 480);
        whole->pixel(0, 0);  // decodes it
        auto a = GraphicsContext::createBitmap(box, 1.0), b = GraphicsContext::createBitmap(box, 1.0);
        a->drawImage(*lazy, Rect({0, 0}, box));
        b->drawImage(*whole, Rect({0, 0}, box));
        auto ia = a->makeImage(), ib = b->makeImage();
        // Samples the middle of each quarter, away from the borders, hence the tight tolerance.
        // For the 150 × 100 box the points are x = 37 and 112, y = 25 and 75.
        for (double fx : {0.25, 0.75})
            for (double fy : {0.25, 0.75}) {
                const int x = int(box.width * fx), y = int(box.height * fy);
                EXPECT_TRUE(near(ia->pixel(x, y), ib->pixel(x, y), 0.03)) << box.width << " at " << x << "," << y;
            }
        // Every pixel close to the whole decode's, the quarters' borders included.
        double worst = 0;
        // Keeps the largest difference of any colour channel over the box. The limit is looser
        // than at the quarters' centres because pixels on a border mix two colours, and the two
        // decodes may mix them differently.
        for (int y = 0; y < int(box.height); ++y)
            for (int x = 0; x < int(box.width); ++x) {
                Color p = ia->pixel(x, y), q = ib->pixel(x, y);
                worst = std::max({worst, std::fabs(p.red() - q.red()), std::fabs(p.green() - q.green()),
                                  std::fabs(p.blue() - q.blue())});
            }
        EXPECT_LT(worst, 0.35) << box.width;
        // The whole picture is still there at full size afterwards.
        EXPECT_TRUE(near(lazy->pixel(100, 100), Color::redColor()));
        EXPECT_TRUE(near(lazy->pixel(600, 400), Color::whiteColor()));
    }
}

// A picture drawn from the copy kept for its box leaves the bytes sampling
// it anew leaves: scaled up and down, at whole and part pixels, faded,
// under a clip, moved by whole pixels between draws, over a background
// that is not one colour.
TEST(UiImageTest, AKeptCopyDrawsTheBytesOfSamplingAnew) {
    // Boxes and clips are in points of a 180 × 120 frame, and the scale decides whether they fall
    // on whole pixels. At scale 2 a left edge of 2.5 becomes pixel 5, while 2.3 becomes 4.6; a
    // clip at 60.25 ends at pixel 120.5. At 1.5 a width of 41 becomes 61.5.
    struct Case {
        const char* what;
        double scale;  // of the frame
        Rect box;
        double alpha;
        double clip;  // the width of a clip from the left (0: none)
    } cases[] = {
        {"1:1 at whole points", 1, Rect(3, 4, 40, 30), 1, 0},
        {"stretched up, a bar", 2, Rect(0, 5, 160, 32), 1, 0},
        {"shrunk", 2, Rect(7, 2, 23, 17), 1, 0},
        {"faded", 1.5, Rect(4, 6, 60, 50), 0.6, 0},
        {"clipped at whole pixels", 2, Rect(1, 1, 100, 70), 1, 60},
        {"clipped to a part pixel", 2, Rect(1, 1, 100, 70), 1, 60.25},
        {"at half points", 2, Rect(2.5, 3.5, 51, 41.5), 1, 0},
        {"at a part pixel", 2, Rect(2.3, 3, 50, 40), 1, 0},
        {"at 1.5x, a part pixel wide", 1.5, Rect(2, 2, 41, 31), 1, 0},
    };
    for (double pictureScale : {1.0, 2.0}) {
        // One picture serves all the cases and both passes, so a copy kept for one box and wrongly
        // used for another would show up as differing bytes.
        auto picture = testPicture(pictureScale);
        for (const auto& c : cases) {
            std::vector<std::vector<unsigned char>> frames;
            for (bool keep : {false, true}) {
                // The first pass samples anew and fills frames[0], the second keeps copies and
                // fills frames[1]; all other drawing is the same.
                Image::setKeepsDrawnCopies(keep);
                auto frame = GraphicsContext::createBitmap({180, 120}, c.scale, true);
                frame->setFillColor(Color(0, 1, 1, 1));
                frame->fillRect(Rect(0, 0, 180, 120));
                frame->setFillColor(Color(0.5, 0.2, 0.1, 1));
                frame->fillRect(Rect(0, 0, 61.5, 120));
                cairo_t* cr = frame->cairo();
                // Twice, the second time moved by whole pixels of the frame.
                for (double move : {0.0, 8.0}) {
                    // The clip stays in place while the picture moves by 8 points, which is 8, 12
                    // or 16 pixels at scales 1, 1.5 and 2. Each restore drops the clip before the
                    // next draw.
                    cairo_save(cr);
                    if (c.clip > 0) {
                        cairo_rectangle(cr, 0, 0, c.clip, 120);
                        cairo_clip(cr);
                    }
                    picture->drawInRect(cr, c.box.offsetBy(move, move), c.alpha);
                    cairo_restore(cr);
                }
                cairo_surface_t* s = cairo_get_target(cr);
                // Cairo requires a flush before the pixel memory is read directly, so that pending
                // drawing has reached it.
                cairo_surface_flush(s);
                const unsigned char* data = cairo_image_surface_get_data(s);
                // Copies the bytes, since the memory belongs to the surface and the frame ends
                // with this pass. Stride times height takes in whole rows, with any padding.
                frames.emplace_back(data, data + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s));
            }
            // The switch is static, so it is left on for whatever runs next, regardless of the
            // order of the passes.
            Image::setKeepsDrawnCopies(true);
            EXPECT_TRUE(frames[0] == frames[1]) << c.what << ", picture at " << pictureScale << "x";
        }
    }
}

TEST(UiImageTest, AJpegDamagedPastItsHeaderDrawsWithoutFailing) {
    auto bytes = quartersJpeg();
    // The header stays whole; the coded data are cut short, then scrambled.
    Image::Bytes cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 3));
    Image::Bytes scrambled = bytes;
    // Overwrites every fifth byte of the second half; 0xFF introduces a marker in JPEG data, so
    // the decoder meets false markers as well as wrong values.
    for (std::size_t i = bytes.size() / 2; i < scrambled.size(); i += 5) scrambled[i] = 0xFF;
    for (const auto& b : {cut, scrambled}) {
        auto img = Image::imageWithData(b);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixelWidth(), 640);
        auto ctx = GraphicsContext::createBitmap({80, 60}, 1.0);
        ctx->drawImage(*img, Rect(0, 0, 80, 60));
        // The box is an eighth of the picture, so (10, 10) stands for (80, 80), inside the red
        // quarter and a sixth of the way down.
        EXPECT_TRUE(near(ctx->makeImage()->pixel(10, 10), Color::redColor()));  // decoded before the damage
        // Asks for the last pixel to force the whole decode through the damage. Its colour is not
        // checked, only that the call returns and the picture can still be encoded.
        img->pixel(639, 479);
        EXPECT_EQ(img->pngData().empty(), false);
    }
}

TEST(UiImageTest, CapInsetsKeepTheCornersWhenStretched) {
    // 20 × 20: a 5-point black frame around white.
    auto ctx = GraphicsContext::createBitmap({20, 20}, 1);
    ctx->setFillColor(Color::blackColor());
    ctx->fillRect(Rect(0, 0, 20, 20));
    ctx->setFillColor(Color::whiteColor());
    ctx->fillRect(Rect(5, 5, 10, 10));
    // The insets match the frame's thickness, so the corners keep their 5 × 5 size and the 10 × 10
    // white centre grows to 90 × 50.
    auto frame = ctx->makeImage()->resizableImageWithCapInsets({5, 5, 5, 5});
    auto out = GraphicsContext::createBitmap({100, 60}, 1);
    out->drawImage(*frame, Rect(0, 0, 100, 60));
    auto pic = out->makeImage();
    EXPECT_EQ(pic->pixel(2, 30), Color::blackColor());   // left edge stays 5 wide
    // Plain stretching would make the left edge 5 × 100 / 20 = 25 pixels wide, and this pixel
    // would be black.
    EXPECT_EQ(pic->pixel(7, 30), Color::whiteColor());
    EXPECT_EQ(pic->pixel(97, 57), Color::blackColor());
    EXPECT_EQ(pic->pixel(92, 52), Color::whiteColor());
    EXPECT_EQ(pic->pixel(50, 2), Color::blackColor());
    EXPECT_EQ(pic->pixel(50, 30), Color::whiteColor());
}

TEST(UiImageTest, ATiledImageRepeatsInsteadOfStretching) {
    // With empty insets the whole picture is the tile, so a width of 120 holds three copies,
    // starting at 0, 40 and 80.
    auto tiles = testPicture()->resizableImageWithCapInsets({}, ImageResizingMode::Tile);
    auto out = GraphicsContext::createBitmap({120, 30}, 1);
    out->drawImage(*tiles, Rect(0, 0, 120, 30));
    auto pic = out->makeImage();
    EXPECT_EQ(pic->pixel(45, 20), Color::redColor());   // second copy's red half
    EXPECT_EQ(pic->pixel(65, 20), Color::blueColor());
    // This point tells tiling from stretching: a picture stretched threefold would have its green
    // corner end at x = 18 and show blue here.
    EXPECT_EQ(pic->pixel(82, 2), Color::greenColor());  // third copy's corner
}

TEST(UiImageTest, ScalesRotatesAndKeepsItsScale) {
    auto img = testPicture(2);
    EXPECT_EQ(img->size(), (Size{40, 30}));
    EXPECT_EQ(img->pixelWidth(), 80);
    auto half = img->scaledToSize({20, 15});
    EXPECT_EQ(half->size(), (Size{20, 15}));
    // With scale 2 kept, the result is 40 × 30 pixels, so row 20 exists and column 5 is in the red
    // half.
    EXPECT_TRUE(near(half->pixel(5, 20), Color::redColor()));
    auto turned = img->rotated(90);
    EXPECT_EQ(turned->size(), (Size{30, 40}));
    // Clockwise: the green top-left corner goes to the top-right.
    EXPECT_TRUE(near(turned->pixel(turned->pixelWidth() - 3, 3), Color::greenColor()));
}

TEST(UiImageTest, NamedImagesComeFromTheImagesFolder) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("ui-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    testPicture()->writePng((dir / "btn_login.png").string());
    testPicture(2)->writePng((dir / "navigationbar_bg@2x.png").string());
    {
        auto j = testPicture()->jpegData(0.9);
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before it is looked up.
        std::ofstream((dir / "huojing1.jpg").string(), std::ios::binary).write(reinterpret_cast<const char*>(j.data()), j.size());
    }
    std::string old = Image::imagesDirectory();
    Image::setImagesDirectory(dir.string());
    auto a = Image::imageNamed("btn_login");
    ASSERT_TRUE(a);
    // Compares pointers, not pixels: the second lookup must hand back the same object.
    EXPECT_EQ(a, Image::imageNamed("btn_login"));  // cached
    EXPECT_TRUE(Image::imageNamed("btn_login.png"));
    auto b = Image::imageNamed("navigationbar_bg");
    ASSERT_TRUE(b);
    // The bare name finds the @2x file, whose 80 × 60 pixels then count as 40 × 30 points.
    EXPECT_EQ(b->scale(), 2);
    EXPECT_EQ(b->size(), (Size{40, 30}));
    EXPECT_TRUE(Image::imageNamed("huojing1.jpg"));
    EXPECT_EQ(Image::imageNamed("missing"), nullptr);
    Image::setImagesDirectory(old);
    std::filesystem::remove_all(dir);
}

TEST(UiImageTest, TheAppsNamedImagesAreThereAtTheirSizes) {
    const std::pair<const char*, Size> expected[] = {
        {"huojing1.jpg", {64, 49}},      {"video1", {64, 49}},          {"area_modifyapplication_normal.png", {64, 49}},
        {"tabbar_bg.jpg", {320, 49}},    {"tarbar_indicator.png", {64, 49}}, {"none_1", {122, 48}},
        {"press_10", {122, 48}},         {"navigationbar_bg", {320, 44}}, {"btn_login", {60, 30}},
        {"checkbox_check", {18, 18}},    {"button_blue_normal", {30, 30}}, {"Default", {320, 480}},
        {"person_message.png", {320, 23}}, {"textfield_bg_gray", {200, 30}}, {"switch_on", {60, 35}},
    };
    // Names with and without an extension must both give the scale 2 picture; a size of 64 × 49
    // points therefore means 128 × 98 pixels.
    for (const auto& [name, size] : expected) {
        auto img = Image::imageNamed(name);
        ASSERT_TRUE(img) << name;
        EXPECT_EQ(img->size(), size) << name;
        EXPECT_EQ(img->scale(), 2) << name;
    }
    // A sheet of every picture, to look at.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Image::imagesDirectory()))
        names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so sorting keeps the sheet's layout the same from
    // run to run.
    std::sort(names.begin(), names.end());
    auto sheet = GraphicsContext::createBitmap({640, 1000}, 1, true);
    double x = 0, y = 0, rowH = 0;
    for (const auto& n : names) {
        auto img = Image::imageWithContentsOfFile(Image::imagesDirectory() + "/" + n);
        ASSERT_TRUE(img) << n;
        Size s = img->size();
        if (n.find("@2x") != std::string::npos) s = {s.width / 2, s.height / 2};
        // Applied after the @2x halving, so a width of 640 in such a file goes to 320 and then to
        // 160.
        if (s.width > 160) s = {s.width / 2, s.height / 2};
        // Starts a new row when the picture would cross the right edge, for example at x = 600
        // with a width of 64. The row advances by its tallest picture plus a gap of 4.
        if (x + s.width > 640) {
            x = 0;
            y += rowH + 4;
            rowH = 0;
        }
        sheet->drawImage(*img, Rect(x, y, s.width, s.height));
        x += s.width + 4;
        rowH = std::max(rowH, s.height);
    }
    auto dir = std::filesystem::path(testsupport::shotsDir());
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(sheet->makeImage()->writePng((dir / "ui_images.png").string()));
}

TEST(UiImageTest, ImageViewDrawsByItsContentMode) {
    auto iv = std::make_shared<ImageView>(Rect(0, 0, 80, 30));
    iv->setImage(testPicture());
    iv->setBackgroundColor(Color::whiteColor());
    // The picture fits an 80 × 30 view at min(80 / 40, 30 / 30) = 1, so it is centred over x = 20
    // to 60 and the white background shows on both sides.
    iv->setContentMode(ContentMode::ScaleAspectFit);
    auto fit = Snapshot::image(*iv, 1);
    EXPECT_EQ(fit->pixel(5, 15), Color::whiteColor());  // bars beside the picture
    EXPECT_EQ(fit->pixel(30, 15), Color::redColor());
    // The same view is drawn again, so the new mode must take effect in the next snapshot. The
    // picture is now twice as wide: x = 5 falls in the red half and x = 75 in the blue.
    iv->setContentMode(ContentMode::ScaleToFill);
    auto fill = Snapshot::image(*iv, 1);
    EXPECT_EQ(fill->pixel(5, 15), Color::redColor());
    EXPECT_EQ(fill->pixel(75, 15), Color::blueColor());
}

}  // namespace
