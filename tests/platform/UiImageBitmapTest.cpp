/*
 * Checks that bitmap files written by the capture function load as images with the right size and
 * colours, and that damaged ones give none. A generated YUV picture is captured to a file in a
 * temporary folder, its raw bytes are read back, and the image's pixels are compared with those
 * bytes. Variants are then made by editing header fields or moving rows in a copy of the bytes, so
 * each differs from a good file in a known way.
 */
#include "ui/Image.h"

#include "codec/yuv_t.h"
#include "utility/local_capture_t.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using ui::Image;

// Makes a folder of its own for each test and removes it with all its files when the test ends,
// also after a failed assertion.
struct TempFolder {
    TempFolder() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/zq-bitmap-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// A file that cannot be opened gives an empty vector, which the size check in the first test would
// catch.
std::vector<std::uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Replaces any earlier content, so one name serves for all damaged cases. The stream closes on
// return, before the file is loaded.
void spill(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copied bytewise because header offsets such as 22 are not multiples of four. The caller makes
// sure that four bytes exist at the offset.
std::int32_t i32(const std::vector<std::uint8_t>& b, size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A 20 × 12 picture with a different colour in each quadrant and a luma ramp.
struct Picture {
    static constexpr int W = 20, H = 12;
    std::vector<std::uint8_t> y = std::vector<std::uint8_t>(W * H), u = std::vector<std::uint8_t>(W * H / 4),
                              v = std::vector<std::uint8_t>(W * H / 4);
    yuv_t* pic = yuv_t::create();
    Picture() {
        // U and V for each quadrant, in the order top left, top right, bottom left, bottom right.
        const std::uint8_t chroma[4][2] = {{90, 240}, {54, 34}, {240, 110}, {128, 128}};
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                int q = (r >= H / 2) * 2 + (c >= W / 2);
                // Runs from 60 at the top left to 60 + 76 + 33 = 169 at the bottom right, so it
                // never wraps a byte.
                y[r * W + c] = static_cast<std::uint8_t>(60 + c * 4 + r * 3);
                u[(r / 2) * (W / 2) + c / 2] = chroma[q][0];
                v[(r / 2) * (W / 2) + c / 2] = chroma[q][1];
            }
        pic->refer_data(W, H, W, W / 2, W / 2, y.data(), u.data(), v.data());
    }
    // Runs before the plane vectors are destroyed, so the planes outlive the picture that was
    // given them.
    ~Picture() { pic->release(); }
};

TEST(UiImageBitmapTest, ASnapshotFileReadsBackWithItsSizeAndPixelsWhateverItsName) {
    TempFolder dir;
    Picture p;
    const std::string path = dir.file("2_20261212101500.png");  // named .png, holds a bitmap
    ASSERT_EQ(local_capture_to_file(path.c_str(), p.pic, 2), 0);
    const auto bytes = slurp(path);
    // 14 bytes of file header, 40 of picture header and 960 of pixels: 1014. Rows of four-byte
    // pixels need no padding.
    ASSERT_EQ(bytes.size(), 54u + Picture::W * Picture::H * 4);
    ASSERT_EQ(i32(bytes, 22), -Picture::H);  // top row first

    auto img = Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), Picture::W);
    EXPECT_EQ(img->pixelHeight(), Picture::H);
    auto filePixel = [&](const std::vector<std::uint8_t>& b, int x, int row) {
        const std::uint8_t* px = b.data() + 54 + (row * Picture::W + x) * 4;  // B, G, R, unused
        return ui::Color::fromRGB255(px[2], px[1], px[0], 1.0);
    };
    for (int yy = 0; yy < Picture::H; ++yy)
        for (int x = 0; x < Picture::W; ++x) ASSERT_EQ(img->pixel(x, yy), filePixel(bytes, x, yy)) << x << "," << yy;
    // Guards against a loader that gives one flat colour: these points lie in different quadrants.
    EXPECT_NE(img->pixel(2, 2), img->pixel(17, 2));
    EXPECT_NE(img->pixel(2, 2), img->pixel(2, 9));

    // The same picture stored bottom row first (positive height) reads the same.
    auto flipped = bytes;
    std::int32_t h = Picture::H;
    std::memcpy(&flipped[22], &h, 4);
    // Row 0 of the copy takes row 11 of the original, and so on, to match the positive height just
    // written.
    for (int row = 0; row < Picture::H; ++row)
        std::memcpy(&flipped[54 + row * Picture::W * 4], &bytes[54 + (Picture::H - 1 - row) * Picture::W * 4],
                    Picture::W * 4);
    auto up = Image::imageWithData(flipped);
    ASSERT_TRUE(up);
    for (int yy = 0; yy < Picture::H; ++yy)
        for (int x = 0; x < Picture::W; ++x) ASSERT_EQ(up->pixel(x, yy), img->pixel(x, yy)) << x << "," << yy;

    // The 16-bit (5-6-5) file of the same picture: the same colours, to its precision.
    const std::string path565 = dir.file("565.bmp");
    ASSERT_EQ(local_capture_to_file(path565.c_str(), p.pic, 4), 0);
    auto img565 = Image::imageWithContentsOfFile(path565);
    ASSERT_TRUE(img565);
    for (int yy = 0; yy < Picture::H; yy += 3)
        for (int x = 0; x < Picture::W; x += 3) {
            // Five bits step by about 8 levels of 255 and six bits by about 4, so the tolerances
            // of 9 and 5 allow one step and a little rounding.
            auto a = img565->pixel(x, yy), b = img->pixel(x, yy);
            EXPECT_NEAR(a.red(), b.red(), 9 / 255.0);
            EXPECT_NEAR(a.green(), b.green(), 5 / 255.0);
            EXPECT_NEAR(a.blue(), b.blue(), 9 / 255.0);
        }
}

TEST(UiImageBitmapTest, DamagedBitmapsGiveNoImage) {
    TempFolder dir;
    Picture p;
    const std::string path = dir.file("snap.png");
    ASSERT_EQ(local_capture_to_file(path.c_str(), p.pic, 2), 0);
    const auto good = slurp(path);
    struct Case {
        const char* what;
        void (*damage)(std::vector<std::uint8_t>&);
    };
    // Offsets in the header: 10 is where pixels start, 18 the width, 22 the height, 28 the bits
    // per pixel, 30 the compression. The extreme values aim at size arithmetic: 1 << 30 pixels of
    // four bytes overflow 32 bits, and INT32_MIN has no positive counterpart.
    const Case cases[] = {
        {"pixels cut short", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 1); }},
        {"headers only", [](std::vector<std::uint8_t>& b) { b.resize(54); }},
        {"header cut", [](std::vector<std::uint8_t>& b) { b.resize(30); }},
        {"zero height", [](std::vector<std::uint8_t>& b) { std::memset(&b[22], 0, 4); }},
        {"negative width", [](std::vector<std::uint8_t>& b) { std::int32_t v = -20; std::memcpy(&b[18], &v, 4); }},
        {"huge width", [](std::vector<std::uint8_t>& b) { std::int32_t v = 1 << 30; std::memcpy(&b[18], &v, 4); }},
        {"lowest height", [](std::vector<std::uint8_t>& b) { std::int32_t v = INT32_MIN; std::memcpy(&b[22], &v, 4); }},
        {"pixels past the end", [](std::vector<std::uint8_t>& b) { std::uint32_t v = 0xFFFFFFF0; std::memcpy(&b[10], &v, 4); }},
        {"compressed", [](std::vector<std::uint8_t>& b) { b[30] = 1; }},
        {"odd depth", [](std::vector<std::uint8_t>& b) { b[28] = 7; }},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so the faults never add up.
        auto bad = good;
        c.damage(bad);
        EXPECT_FALSE(Image::imageWithData(bad)) << c.what;
        spill(dir.file("bad.png"), bad);
        EXPECT_FALSE(Image::imageWithContentsOfFile(dir.file("bad.png"))) << c.what;
    }
}

}  // namespace
