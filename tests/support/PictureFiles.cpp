#include "testsupport/PictureFiles.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

namespace {
// A JPEG of `components` (3: RGB, 4: CMYK) from rows given by `row(buffer)`,
// with the scan script given (none: the library's).
template <typename Row>
std::string writeJpeg(int width, int height, int components, J_COLOR_SPACE space, std::vector<jpeg_scan_info> script,
                      Row row) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (!script.empty()) {
        info.scan_info = script.data();
        info.num_scans = int(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> buffer(std::size_t(width) * components, 0);
    row(buffer.data());
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = buffer.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(mem), size);
    std::free(mem);
    return out;
}
}  // namespace

std::string halvesJpeg(int width, int height, bool progressive) {
    std::vector<jpeg_scan_info> script;
    if (progressive) {
        // The library's own progression, as jpeg_simple_progression() makes it.
        jpeg_compress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
        info.in_color_space = JCS_RGB;
        info.input_components = 3;
        jpeg_set_defaults(&info);
        jpeg_simple_progression(&info);
        script.assign(info.scan_info, info.scan_info + info.num_scans);
        jpeg_destroy_compress(&info);
    }
    return writeJpeg(width, height, 3, JCS_RGB, script, [width](unsigned char* row) {
        for (int x = 0; x < width; ++x) (x < width / 2 ? row[std::size_t(x) * 3] : row[std::size_t(x) * 3 + 2]) = 255;
    });
}

std::string cmykHalvesJpeg(int width, int height) {
    // Inverted inks: red is no cyan (255), full magenta and yellow (0), no black (255).
    return writeJpeg(width, height, 4, JCS_CMYK, {}, [width](unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = row + std::size_t(x) * 4;
            const bool left = x < width / 2;
            p[0] = left ? 255 : 0;
            p[1] = left ? 0 : 0;
            p[2] = left ? 0 : 255;
            p[3] = 255;
        }
    });
}

std::string manyScanJpeg(int width, int height, int scans) {
    // Each AC coefficient first at a low bit, then refined to the last.
    const int bits = std::max(1, (scans - 1 + 62) / 63 - 1);
    std::vector<jpeg_scan_info> script;
    script.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k <= 63; ++k) {
        script.push_back({1, {0}, k, k, 0, bits});
        for (int al = bits; al > 0; --al) script.push_back({1, {0}, k, k, al, al - 1});
    }
    return writeJpeg(width, height, 1, JCS_GRAYSCALE, script,
                     [width](unsigned char* row) { std::memset(row, 128, std::size_t(width)); });
}

std::string textChunksPng(int width, int height, int chunks, std::size_t inflated) {
    // One zTXt chunk's data: keyword, its end, the method, the deflated text.
    std::string text(inflated, 'a');
    uLongf size = compressBound(uLong(inflated));
    std::string data = std::string("Comment") + '\0' + '\0';
    const std::size_t head = data.size();
    data.resize(head + size);
    compress2(reinterpret_cast<Bytef*>(&data[head]), &size, reinterpret_cast<const Bytef*>(text.data()),
              uLong(text.size()), 9);
    data.resize(head + size);
    // Chunks go in between the header and the pixels.
    const std::string plain = halvesPng(width, height);
    std::string chunk;
    auto be32 = [&chunk](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) chunk += char((v >> shift) & 0xFF);
    };
    be32(std::uint32_t(data.size()));
    chunk += "zTXt" + data;
    be32(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4))));
    const std::size_t afterHeader = 8 + 8 + 13 + 4;  // signature, IHDR
    std::string out = plain.substr(0, afterHeader);
    for (int i = 0; i < chunks; ++i) out += chunk;
    return out + plain.substr(afterHeader);
}

std::string withoutSegments(const std::string& jpeg, unsigned char marker) {
    std::string out = jpeg.substr(0, 2);
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
        const unsigned char m = static_cast<unsigned char>(jpeg[i + 1]);
        const std::size_t length =
            std::size_t(static_cast<unsigned char>(jpeg[i + 2])) << 8 | static_cast<unsigned char>(jpeg[i + 3]);
        if (m == 0xDA) break;  // the scans and what follows stay
        if (m != marker) out += jpeg.substr(i, 2 + length);
        i += 2 + length;
    }
    return out + jpeg.substr(i);
}

namespace {
void appendBe32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}
void appendChunk(std::string& out, const char* type, const std::string& data) {
    appendBe32(out, std::uint32_t(data.size()));
    const std::string body = type + data;
    out += body;
    appendBe32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}
// Raw deflate of `in`, ended by a full flush (byte-aligned, nothing carried over).
std::string deflateFlushed(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(in.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FULL_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}
// The offsets of a JPEG's start-of-scan markers.
std::vector<std::size_t> scanStarts(const std::string& jpeg) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xDA) at.push_back(i);
    return at;
}
}  // namespace

std::string runOnPng(int width, int height, std::size_t runOnMiB, std::size_t idatBytes) {
    std::string raw;
    raw.reserve((std::size_t(width) * 4 + 1) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (int x = 0; x < width; ++x) raw += x < width / 2 ? std::string("\xff\0\0\xff", 4) : std::string("\0\0\xff\xff", 4);
    }
    // The zlib stream: header, the rows, the zeros piece by piece, an empty
    // final stored block, and the check of all it inflates to.
    const std::size_t mib = 1 << 20;
    const std::string zeros = deflateFlushed(std::string(mib, '\0'));
    std::string stream = "\x78\xda" + deflateFlushed(raw);
    uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size()));
    const std::string zeroMiB(mib, '\0');
    const uLong zeroAdler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeroMiB.data()), uInt(mib));
    for (std::size_t i = 0; i < runOnMiB; ++i) {
        stream += zeros;
        adler = adler32_combine(adler, zeroAdler, z_off_t(mib));
    }
    stream += std::string("\x01\x00\x00\xff\xff", 5);
    appendBe32(stream, std::uint32_t(adler));

    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    appendBe32(ihdr, std::uint32_t(width));
    appendBe32(ihdr, std::uint32_t(height));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, not interlaced
    appendChunk(out, "IHDR", ihdr);
    const std::size_t piece = idatBytes ? idatBytes : stream.size();
    for (std::size_t at = 0; at < stream.size(); at += piece) appendChunk(out, "IDAT", stream.substr(at, piece));
    appendChunk(out, "IEND", "");
    return out;
}

std::string refinedScansJpeg(int width, int height, int refinements) {
    std::vector<jpeg_scan_info> script = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 1}, {1, {0}, 1, 63, 1, 0}};
    const std::string plain = writeJpeg(width, height, 1, JCS_GRAYSCALE, script,
                                        [width](unsigned char* row) { std::memset(row, 128, std::size_t(width)); });
    // The last scan runs from its marker to the end marker.
    const std::size_t last = scanStarts(plain).back(), end = plain.size() - 2;
    const std::string scan = plain.substr(last, end - last);
    std::string out = plain.substr(0, end);
    for (int i = 1; i < refinements; ++i) out += scan;
    return out + plain.substr(end);
}

std::string afterStart(const std::string& jpeg, const std::string& bytes) {
    return jpeg.substr(0, 2) + bytes + jpeg.substr(2);
}

std::string badSecondScanJpeg(int width, int height) {
    std::string jpeg = halvesJpeg(width, height, true);
    const std::size_t at = scanStarts(jpeg).at(1);
    const std::size_t components = static_cast<unsigned char>(jpeg[at + 4]);
    jpeg[at + 5 + 2 * components] = 0;  // Ss: a band from the DC on, past it
    return jpeg;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace testsupport
