/*
 * Builds PNG and JPEG files in memory, returned as byte strings, for tests of picture decoding.
 * Ordinary pictures come from libpng and libjpeg through `writePng` and `writeJpeg`, which take
 * the pixels from a row callback. The unusual ones are made in two ways: a JPEG scan script asks
 * the library for many or refined scans, or finished bytes are cut at segment borders and joined
 * again with parts repeated, removed or altered. Some PNGs are put together chunk by chunk over
 * zlib instead, which allows streams that libpng would not write. The output depends only on the
 * arguments, as even the noise starts from a fixed seed.
 */
#include "testsupport/PictureFiles.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace testsupport {

namespace {

// libpng hands over its output in pieces; the io pointer is the string that `writePng` registered.
void appendPng(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), n);
}
// Has to exist although it does nothing: given a null flush function, libpng falls back to its
// own, which takes the io pointer for a FILE.
void flushNothing(png_structp) {}

// Rows given by `row(y, buffer)`, in the colour type and depth given.
template <typename Row>
std::string writePng(int width, int height, int depth, int type, bool interlaced, std::size_t rowBytes, Row row,
                     bool flushEachRow = false) {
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
    // Flushes the compressor after each row, so the rows' data leave in many small pieces instead
    // of a few full ones.
    if (flushEachRow) png_set_flush(png, 1);
    std::vector<png_byte> buffer(rowBytes);
    // Adam7 takes 7 passes, and libpng wants the full picture in each, picking the pixels it
    // needs. `row` is therefore called 7 times for each y and must give the same bytes each time.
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
    // One bit per pixel, rounded up to whole bytes: 10 pixels take 17 / 8 = 2. The callback leaves
    // the buffer as it was created, all zero, which is black in 1-bit grey.
    return writePng(width, height, 1, PNG_COLOR_TYPE_GRAY, interlaced, std::size_t(width + 7) / 8,
                    [](int, png_bytep row) { (void)row; });
}

namespace {
std::string halves(int width, int height, bool interlaced, bool flushEachRow) {
    return writePng(
        width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, interlaced, std::size_t(width) * 4,
        [width](int, png_bytep row) {
            for (int x = 0; x < width; ++x) {
                // With an odd width the extra column falls to the right half: at width 5, columns
                // 0 and 1 are red and 2 to 4 blue.
                const bool left = x < width / 2;
                png_bytep p = row + x * 4;
                p[0] = left ? 255 : 0;
                p[1] = 0;
                p[2] = left ? 0 : 255;
                p[3] = 255;
            }
        },
        flushEachRow);
}
}  // namespace

std::string halvesPng(int width, int height, bool interlaced) { return halves(width, height, interlaced, false); }

std::string rowFlushedPng(int width, int height) { return halves(width, height, false, true); }

namespace {
// A JPEG of `components` (3: RGB, 4: CMYK) from rows given by `row(buffer)`
// (one row for all) or `row(y, buffer)`, with the scan script given (none:
// the library's; progressive: the library's progression).
template <typename Row>
std::string writeJpeg(int width, int height, int components, J_COLOR_SPACE space, std::vector<jpeg_scan_info> script,
                      Row row, int quality = 75, bool progressive = false, bool arithmetic = false) {
    jpeg_compress_struct info;
    // The standard error handler ends the process on a fatal error, so no failure is returned to
    // the caller.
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
    // The defaults depend on the colour space and component count, so those are set first.
    // Quality, progression and arithmetic coding come after, or the defaults would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    // Comes after the library's progression, so a script given replaces it. libjpeg keeps only the
    // pointer; `script` is a parameter held by value and lives until the compression is finished.
    if (!script.empty()) {
        info.scan_info = script.data();
        info.num_scans = int(script.size());
    }
    info.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> buffer(std::size_t(width) * components, 0);
    constexpr bool eachRow = std::is_invocable_v<Row, int, unsigned char*>;
    // A callback without y fills the buffer once and that row is written `height` times. One with
    // y is called before each row and finds the previous row's bytes still there.
    if constexpr (!eachRow) row(buffer.data());
    while (info.next_scanline < info.image_height) {
        if constexpr (eachRow) row(int(info.next_scanline), buffer.data());
        JSAMPROW r = buffer.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // `mem` and `size` are final only after jpeg_finish_compress. The library allocated the buffer
    // with malloc, and destroying the compressor does not release it, hence the free.
    std::string out(reinterpret_cast<const char*>(mem), size);
    std::free(mem);
    return out;
}
}  // namespace

namespace {
std::string halvesJpegCoded(int width, int height, bool progressive, bool arithmetic) {
    return writeJpeg(
        width, height, 3, JCS_RGB, {},
        [width](unsigned char* row) {
            // The buffer starts as zeros, so one byte per pixel is enough: red on the left, blue
            // on the right. At width 4, x = 1 sets byte 3 and x = 2 sets byte 8.
            for (int x = 0; x < width; ++x) (x < width / 2 ? row[std::size_t(x) * 3] : row[std::size_t(x) * 3 + 2]) = 255;
        },
        75, progressive, arithmetic);
}
}  // namespace

std::string halvesJpeg(int width, int height, bool progressive) {
    return halvesJpegCoded(width, height, progressive, false);
}

std::string arithmeticHalvesJpeg(int width, int height, bool progressive) {
    return halvesJpegCoded(width, height, progressive, true);
}

namespace {
// Every sample drawn at random (the same draws for the same size), at the
// finest quality.
std::string noise(int width, int height, std::vector<jpeg_scan_info> script, bool progressive, bool arithmetic) {
    // Captured by reference, so the draws run on from row to row instead of repeating one row.
    std::uint32_t seed = 7;
    return writeJpeg(
        width, height, 3, JCS_RGB, std::move(script),
        [width, &seed](int, unsigned char* row) {
            for (std::size_t i = 0, n = std::size_t(width) * 3; i < n; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // Takes the top byte, because the low bits of such a generator repeat after short
                // periods.
                row[i] = static_cast<unsigned char>(seed >> 24);
            }
        },
        100, progressive, arithmetic);
}

// A JPEG's segments from its start marker to its end marker: each marker
// with its bytes (a scan's with its coded data).
struct Segment {
    unsigned char marker;
    std::size_t at, end;
};
std::vector<Segment> segments(const std::string& jpeg) {
    std::vector<Segment> out;
    auto byte = [&jpeg](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    // Starts behind the two-byte start marker. The end marker stops the walk and is not in the
    // result, so a caller joining segments has to add it again.
    for (std::size_t i = 2; i + 4 <= jpeg.size() && byte(i) == 0xFF && byte(i + 1) != 0xD9;) {
        const unsigned char marker = byte(i + 1);
        // The stored length counts its own two bytes but not the marker's: a length of 16 makes a
        // segment of 18 bytes.
        std::size_t end = i + 2 + (std::size_t(byte(i + 2)) << 8 | byte(i + 3));
        // A scan's length covers its header only. The coded data run on until an FF that is
        // followed neither by 00 (a stuffed data byte) nor by D0 to D7 (a restart marker).
        if (marker == 0xDA)
            while (end + 1 < jpeg.size() &&
                   !(byte(end) == 0xFF && byte(end + 1) != 0x00 && (byte(end + 1) < 0xD0 || byte(end + 1) > 0xD7)))
                ++end;
        out.push_back({marker, i, end});
        i = end;
    }
    return out;
}
}  // namespace

std::string noiseJpeg(int width, int height, bool progressive, bool arithmetic) {
    return noise(width, height, {}, progressive, arithmetic);
}

std::string refinedNoiseJpeg(int width, int height, int passes) {
    // A scan script entry holds the component count and indices, the first and last coefficient,
    // then the previous and the new low bit. The first scan carries the DC of all three
    // components. libjpeg turns progressive by itself when a script splits the coefficients, so
    // `noise` is not asked for it.
    std::vector<jpeg_scan_info> script = {{3, {0, 1, 2}, 0, 0, 0, 0}};
    for (int c = 0; c < 3; ++c) {
        // With `passes` = 3 each component gets a first scan down to bit 2, then refinements from
        // 2 to 1 and from 1 to 0, which makes 1 + 3 * 3 = 10 scans in all. With 1 there is no
        // refinement.
        script.push_back({1, {c}, 1, 63, 0, passes - 1});
        for (int al = passes - 1; al > 0; --al) script.push_back({1, {c}, 1, 63, al, al - 1});
    }
    return noise(width, height, script, false, false);
}

std::string withFillBytes(const std::string& jpeg) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(jpeg[k]); };
    std::string out = jpeg.substr(0, 2);
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && at(i) == 0xFF && at(i + 1) != 0xD9) {
        const bool scan = at(i + 1) == 0xDA;
        const std::size_t end = i + 2 + (std::size_t(at(i + 2)) << 8 | at(i + 3));
        // Segments, and a scan's header, are copied unchanged; only coded data get an extra byte.
        out += jpeg.substr(i, end - i);
        i = end;
        if (!scan) continue;
        // The scan's data run to the next marker that is no restart.
        bool filled = false;
        for (; i + 1 < jpeg.size(); ++i) {
            if (at(i) == 0xFF && at(i + 1) != 0x00 && !(at(i + 1) >= 0xD0 && at(i + 1) <= 0xD7)) break;
            // The first stuffed pair of each scan, FF 00, becomes FF FF 00: one fill byte goes in
            // front and the pair itself is copied as usual. A scan without such a pair stays as it
            // is.
            if (at(i) == 0xFF && at(i + 1) == 0x00 && !filled) {
                out += '\xff';
                filled = true;
            }
            out += jpeg[i];
        }
    }
    return out + jpeg.substr(i);
}

std::string repeatedScansNoiseJpeg(int width, int height, int times) {
    std::vector<jpeg_scan_info> script = {{3, {0, 1, 2}, 0, 0, 0, 0}};
    for (int c = 0; c < 3; ++c) script.push_back({1, {c}, 1, 63, 0, 0});
    const std::string once = noise(width, height, script, false, false);
    // Each AC scan with the tables written before it, `times` over.
    const std::vector<Segment> parts = segments(once);
    std::string out = once.substr(0, 2);
    // `unit` is where the run of Huffman tables (C4) before the coming scan begins, or npos if
    // there is none. Those tables are not copied when met but together with their scan, so each
    // copy brings the tables it was coded with.
    std::size_t scans = 0, unit = std::string::npos;
    for (const Segment& s : parts) {
        if (s.marker == 0xC4 && unit == std::string::npos) unit = s.at;
        // Other segments are copied once, in place, and end a run of tables.
        if (s.marker != 0xC4 && s.marker != 0xDA) {
            out += once.substr(s.at, s.end - s.at);
            unit = std::string::npos;
            continue;
        }
        if (s.marker != 0xDA) continue;
        const std::size_t from = unit == std::string::npos ? s.at : unit;
        const std::string piece = once.substr(from, s.end - from);
        for (int i = 0; i < (scans++ == 0 ? 1 : times); ++i) out += piece;
        unit = std::string::npos;
    }
    // `segments` leaves out the end marker, so it is written here.
    return out + "\xff\xd9";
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
    // compressBound gives the worst case. compress2 then sets `size` to the real length, and the
    // data are cut to it below.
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
    // A PNG chunk's CRC covers its type and data but not the length, so the first 4 bytes are
    // skipped.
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
        // The segment is left out whole, marker included. Only segments before the first scan are
        // looked at, so tables between later scans remain.
        if (m != marker) out += jpeg.substr(i, 2 + length);
        i += 2 + length;
    }
    return out + jpeg.substr(i);
}

std::string resizedFrameJpeg(const std::string& jpeg, int width, int height) {
    std::string out = jpeg;
    std::size_t i = 2;
    while (i + 9 <= out.size() && static_cast<unsigned char>(out[i]) == 0xFF) {
        const unsigned char m = static_cast<unsigned char>(out[i + 1]);
        // C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // After the marker and length comes one byte of precision, then height and width, high
            // byte first: a height of 300 is stored as 01 2C. The coded data are not touched, so
            // they still hold the old size.
            out[i + 5] = char(height >> 8), out[i + 6] = char(height & 0xFF);
            out[i + 7] = char(width >> 8), out[i + 8] = char(width & 0xFF);
            break;
        }
        i += 2 + (std::size_t(static_cast<unsigned char>(out[i + 2])) << 8 | static_cast<unsigned char>(out[i + 3]));
    }
    return out;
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
    // Negative window bits leave out the zlib header and checksum, which `runOnPng` writes itself
    // around the joined pieces.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The spare bytes leave room for the flush marker, so a single deflate call can take all the
    // input.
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
    // Looks at each pair of bytes without following segments. Coded data cannot give a false hit,
    // since an FF in them is followed by 00 or a restart marker.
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
    // Compressed once and appended for each MiB. That works because a full flush ends on a byte
    // border and later data refer to nothing before it.
    const std::string zeros = deflateFlushed(std::string(mib, '\0'));
    std::string stream = "\x78\xda" + deflateFlushed(raw);
    uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size()));
    const std::string zeroMiB(mib, '\0');
    const uLong zeroAdler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeroMiB.data()), uInt(mib));
    for (std::size_t i = 0; i < runOnMiB; ++i) {
        stream += zeros;
        // Extends the checksum by another MiB of zeros from the two sums alone. With `runOnMiB` =
        // 3 the stream inflates to the rows plus 3 MiB, and the checksum covers all of it.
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
    // 0 puts the whole stream in one IDAT chunk; otherwise it is cut into pieces of this size, the
    // last one possibly shorter.
    const std::size_t piece = idatBytes ? idatBytes : stream.size();
    for (std::size_t at = 0; at < stream.size(); at += piece) appendChunk(out, "IDAT", stream.substr(at, piece));
    appendChunk(out, "IEND", "");
    return out;
}

std::string flatPng(int width, int height, int depth, int colourType, int filter) {
    const int samples = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                        : colourType == PNG_COLOR_TYPE_RGB     ? 3
                        : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
    const bool alpha = colourType & PNG_COLOR_MASK_ALPHA;
    // Sizes are counted in whole bytes, so `depth` has to be 8 or 16. RGBA at 16 bits gives 4 * 2
    // = 8 bytes per pixel.
    const std::size_t pixel = std::size_t(samples) * std::size_t(depth / 8), rowBytes = pixel * std::size_t(width);
    std::string one(pixel, '\x80');
    // The alpha sample is last in the pixel and is made opaque; the other samples are bytes of
    // 0x80.
    if (alpha) std::fill(one.end() - depth / 8, one.end(), '\xff');
    std::string raw;  // a row of the picture
    for (int x = 0; x < width; ++x) raw += one;
    // The first row and every later one, filtered (a: left, b: up, c: up left).
    auto filtered = [&](bool first) {
        std::string out(1, char(filter));
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int v = static_cast<unsigned char>(raw[i]);
            // All pixels are equal, so a neighbour's byte is the byte itself, or 0 outside the
            // picture. With filter 1 only the first pixel is non-zero. With filter 3 the first
            // row's later pixels give 128 - 64 = 64, and those of later rows 128 - 128 = 0.
            const int a = i >= pixel ? v : 0, b = first ? 0 : v, c = i >= pixel && !first ? v : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Filter 4 picks whichever of left, up and up left is nearest to a + b - c, with ties
            // going in that order.
            const int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)
                                                : 0;
            out += char((v - predicted) & 0xFF);
        }
        return out;
    };
    const std::string firstRow = filtered(true), laterRow = filtered(false);
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 15, 9, Z_RLE);
    std::string stream;
    std::vector<unsigned char> buffer(1 << 16);
    auto put = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        // Repeats while the buffer comes back full, since deflate may then hold more output. On
        // the last row this also drains the stream's end.
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            stream.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    // Only two different rows exist, so a very large picture needs memory for those and the
    // compressed stream, not for its pixels.
    for (int y = 0; y < height; ++y) put(y == 0 ? firstRow : laterRow, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
    deflateEnd(&z);

    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    appendBe32(ihdr, std::uint32_t(width));
    appendBe32(ihdr, std::uint32_t(height));
    ihdr += char(depth);
    ihdr += char(colourType);
    ihdr += std::string(3, '\0');  // deflate, adaptive filters, not interlaced
    appendChunk(out, "IHDR", ihdr);
    for (std::size_t at = 0; at < stream.size(); at += 1 << 16) appendChunk(out, "IDAT", stream.substr(at, 1 << 16));
    appendChunk(out, "IEND", "");
    return out;
}

std::string refinedScansJpeg(int width, int height, int refinements) {
    // The DC scan, the AC coefficients down to bit 1, then the refinement to bit 0, which is the
    // scan repeated below.
    std::vector<jpeg_scan_info> script = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 1}, {1, {0}, 1, 63, 1, 0}};
    const std::string plain = writeJpeg(width, height, 1, JCS_GRAYSCALE, script,
                                        [width](unsigned char* row) { std::memset(row, 128, std::size_t(width)); });
    // The last scan runs from its marker to the end marker.
    const std::size_t last = scanStarts(plain).back(), end = plain.size() - 2;
    const std::string scan = plain.substr(last, end - last);
    std::string out = plain.substr(0, end);
    // The file already holds the scan once, so `refinements` = 3 adds two copies. A copy starts at
    // the scan marker, without the tables before it; those stay in force for the decoder.
    for (int i = 1; i < refinements; ++i) out += scan;
    return out + plain.substr(end);
}

std::string afterStart(const std::string& jpeg, const std::string& bytes) {
    return jpeg.substr(0, 2) + bytes + jpeg.substr(2);
}

std::string badSecondScanJpeg(int width, int height) {
    std::string jpeg = halvesJpeg(width, height, true);
    // Throws if the file has fewer than two scans, instead of changing bytes elsewhere.
    const std::size_t at = scanStarts(jpeg).at(1);
    const std::size_t components = static_cast<unsigned char>(jpeg[at + 4]);
    // Behind the marker and length comes the component count, then two bytes for each component,
    // then Ss. With one component that is offset 7.
    jpeg[at + 5 + 2 * components] = 0;  // Ss: a band from the DC on, past it
    return jpeg;
}

}  // namespace testsupport
