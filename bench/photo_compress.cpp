// A camera photo (3264 × 2448 JPEG, made at start) shrunk to upload size by
// CompressImage, from the JPEG bytes to the upload's JPEG, against the best
// bare libjpeg pipeline to the same output in the same run: decode scaled in
// the DCT (1/8, still larger than the target), box scale to 320 × 240, encode
// at quality 100 and, above 50,000 bytes, again at the lowered quality.
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "Common/CompressImage.h"
#include "ui/Image.h"

namespace {

// Both sides are 10.2 times the target's, so 320 × 240 keeps the 4:3 shape. Decoding at 1/8 gives
// 408 × 306, the last step in eighths that still covers it.
constexpr int kW = 3264, kH = 2448;

// Takes tightly packed RGB rows, w * 3 bytes each, and returns the finished JPEG. The standard
// error manager ends the process on a fatal libjpeg error, so there is no failure result to check.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& rgb, int w, int h, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the memory itself and enlarges it as needed;
    // the caller has to free it.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = unsigned(w);
    info.image_height = unsigned(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs the input colour space set above, and must come before jpeg_set_quality, whose tables
    // it would otherwise overwrite.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<unsigned char*>(rgb.data() + std::size_t(info.next_scanline) * w * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes out what is still buffered; only after this do out and size describe the whole file.
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// Smooth light with fine texture, as a photo of a wall or a device has.
const std::vector<std::uint8_t>& cameraPhoto() {
    static const std::vector<std::uint8_t> jpeg = [] {
        std::vector<std::uint8_t> rgb(std::size_t(kW) * kH * 3);
        // A fixed seed makes the photo the same in every run, so timings stay comparable.
        std::uint32_t s = 7;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                s = s * 1664525u + 1013904223u;
                // Noise from -16 to 15, added equally to all three channels. Red, for example,
                // runs from 60 to 209 across the picture and so stays within 44 to 224.
                int n = int((s >> 24) & 31) - 16;
                auto* p = &rgb[(std::size_t(y) * kW + x) * 3];
                p[0] = std::uint8_t(std::clamp(60 + 150 * x / kW + n, 0, 255));
                p[1] = std::uint8_t(std::clamp(80 + 120 * y / kH + n, 0, 255));
                p[2] = std::uint8_t(std::clamp(140 + ((x / 96 + y / 96) % 2) * 40 + n, 0, 255));
            }
        return encode(rgb, kW, kH, 92);
    }();
    return jpeg;
}

void BM_CompressImage(benchmark::State& state) {
    const auto& jpeg = cameraPhoto();
    std::shared_ptr<ui::Image> small;
    for (auto _ : state) {
        // Made anew from the bytes in each pass, so that no decoded pixels carry over from the one
        // before.
        auto photo = ui::Image::imageWithData(jpeg);
        small = CompressImage::compressImage(photo, 1.0);
        benchmark::DoNotOptimize(small);
    }
    state.counters["width"] = small ? small->pixelWidth() : 0;
    state.counters["height"] = small ? small->pixelHeight() : 0;
}
BENCHMARK(BM_CompressImage)->Unit(benchmark::kMillisecond);

// libjpeg alone, as above.
void BM_BareLibjpeg(benchmark::State& state) {
    // The photo is static, which matters below: jpeg_mem_src keeps a pointer to the bytes and
    // makes no copy.
    const auto& jpeg = cameraPhoto();
    const int ow = 320, oh = 240;
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, jpeg.data(), jpeg.size());
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        // The scale has to be set between reading the header, which resets it to full size, and
        // starting the decoder, which works out output_width and output_height from it.
        info.scale_num = 1;
        info.scale_denom = 8;
        jpeg_start_decompress(&info);
        int w = int(info.output_width), h = int(info.output_height);
        std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
        while (info.output_scanline < info.output_height) {
            unsigned char* row = rgb.data() + std::size_t(info.output_scanline) * w * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        // Box scaling: every source pixel is added to the one target pixel it falls in, and the
        // sums are then divided by the counts. With 408 columns onto 320, source columns 0 and 1
        // land in target 0, column 2 in 1 and column 3 in 2, so a target averages one to four
        // pixels.
        std::vector<std::uint32_t> acc(std::size_t(ow) * oh * 3, 0);
        std::vector<std::uint32_t> cnt(std::size_t(ow) * oh, 0);
        for (int y = 0; y < h; ++y) {
            int oy = y * oh / h;
            const std::uint8_t* row = rgb.data() + std::size_t(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                std::size_t o = std::size_t(oy) * ow + x * ow / w;
                acc[o * 3] += row[x * 3];
                acc[o * 3 + 1] += row[x * 3 + 1];
                acc[o * 3 + 2] += row[x * 3 + 2];
                ++cnt[o];
            }
        }
        std::vector<std::uint8_t> small(std::size_t(ow) * oh * 3);
        for (std::size_t i = 0; i < cnt.size(); ++i)
            for (int c = 0; c < 3; ++c) small[i * 3 + c] = std::uint8_t(acc[i * 3 + c] / std::max(1u, cnt[i]));
        auto out = encode(small, ow, oh, 100);
        // The second encode starts from the scaled pixels again, not from the first JPEG. The
        // quality is a fraction, and rounding matters when it is turned into a percentage: 0.57 *
        // 100 is slightly below 57 in floating point and would be cut to 56.
        if (out.size() > CompressImage::kMaxBytes)
            out = encode(small, ow, oh, int(std::lround(CompressImage::recompressQuality(1.0, out.size()) * 100)));
        benchmark::DoNotOptimize(out.data());
        state.counters["bytes"] = double(out.size());
    }
}
BENCHMARK(BM_BareLibjpeg)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Asking for the size builds the photo here, before any benchmark is timed.
    std::printf("photo_compress: %d x %d JPEG of %zu bytes\n", kW, kH, cameraPhoto().size());
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("photo_compress_vs_bare_libjpeg", "BM_CompressImage", "BM_BareLibjpeg", "<=", 1.1);
    return reporter.finish();
}
