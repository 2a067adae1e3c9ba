#include "testsupport/PictureFiles.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace testsupport {

namespace {

void appendPng(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), n);
}
void flushNothing(png_structp) {}

// Rows given by `row(y, buffer)`, in the colour type and depth given.
template <typename Row>
std::string writePng(int width, int height, int depth, int type, bool interlaced, std::size_t rowBytes, Row row) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendPng, flushNothing);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> buffer(rowBytes);
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int p = 0; p < passes; ++p)
        for (int y = 0; y < height; ++y) {
            row(y, buffer.data());
            png_write_row(png, buffer.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::size_t statusKB(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0) return std::strtoull(line.c_str() + n, nullptr, 10);
    return 0;
}

}  // namespace

std::string zeroBitPng(int width, int height, bool interlaced) {
    return writePng(width, height, 1, PNG_COLOR_TYPE_GRAY, interlaced, std::size_t(width + 7) / 8,
                    [](int, png_bytep row) { (void)row; });
}

std::string halvesPng(int width, int height, bool interlaced) {
    return writePng(width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, interlaced, std::size_t(width) * 4,
                    [width](int, png_bytep row) {
                        for (int x = 0; x < width; ++x) {
                            const bool left = x < width / 2;
                            png_bytep p = row + x * 4;
                            p[0] = left ? 255 : 0;
                            p[1] = 0;
                            p[2] = left ? 0 : 255;
                            p[3] = 255;
                        }
                    });
}

std::string halvesJpeg(int width, int height, bool progressive) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 3, 0);
    for (int x = 0; x < width; ++x) (x < width / 2 ? row[std::size_t(x) * 3] : row[std::size_t(x) * 3 + 2]) = 255;
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(mem), size);
    std::free(mem);
    return out;
}

std::size_t residentMemory() { return statusKB("VmRSS:") * 1024; }
std::size_t peakMemory() { return statusKB("VmHWM:") * 1024; }

void resetPeakMemory() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

}  // namespace testsupport
