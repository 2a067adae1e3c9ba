#include "ui/Image.h"

#include "os/FileManager.h"
#include "ui/ImageRowScaler.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

extern "C" {
#include <jpeglib.h>
}

#ifndef ZQ_RESOURCES_DIR
#define ZQ_RESOURCES_DIR "resources"
#endif

namespace ui {

namespace {

// Files past these are refused, whatever they would be shrunk to: decoding
// costs time by the file's pixels.
constexpr int kMaxSourceSide = 16384;
constexpr std::uint64_t kMaxSourcePixels = 40'000'000;
// What libjpeg may take for a picture it keeps whole while decoding (a
// progressive or multi-scan file keeps its coefficients); past it the file fails.
constexpr long kJpegWorkBytes = 96L << 20;

// A PNG's rows may inflate to no more than those of an 8-bit RGBA picture
// at the pixel bound: unfiltering a 16-bit pixel costs about twice an 8-bit
// one's a byte, so a picture of 8 bytes a pixel at that bound cost four
// times the plain one. 16-bit RGBA is read up to 20 million pixels.
constexpr std::uint64_t kMaxPngPixelBytes = 4 * kMaxSourcePixels;

bool sourceFits(std::uint64_t w, std::uint64_t h) {
    return w > 0 && h > 0 && w <= kMaxSourceSide && h <= kMaxSourceSide && w * h <= kMaxSourcePixels;
}

std::string& imagesDir() {
    static std::string dir = std::string(ZQ_RESOURCES_DIR) + "/images";
    return dir;
}

// Only regular files: a folder or an unreadable path gives no image.
bool readFile(const std::string& path, Image::Bytes& out) {
    auto data = os::FileManager::readFile(path);
    if (!data) return false;
    out.assign(data.value().begin(), data.value().end());
    return true;
}

uint8_t premul(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }
uint8_t unpremul(uint8_t c, uint8_t a) { return a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (c * 255 + a / 2) / a)); }

// One row of straight RGBA (or RGB) as premultiplied ARGB32 words; `out`
// may be the row itself (4 components), converted in place.
void toWords(const uint8_t* src, int w, int components, bool opaque, uint32_t* out) {
    for (int x = 0; x < w; ++x, src += components) {
        const uint8_t r = src[0], g = src[1], b = src[2];
        const uint8_t a = components == 4 && !opaque ? src[3] : 255;
        if (a == 255) out[x] = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        else out[x] = (uint32_t(a) << 24) | (uint32_t(premul(r, a)) << 16) | (uint32_t(premul(g, a)) << 8) | premul(b, a);
    }
}

std::atomic<std::uint64_t> decodedPictures{0}, decodedPixels{0}, largestDecoded{0}, decodeWork{0};

// A cleared ARGB32 surface for a decoder's pixels, or nothing; counted.
cairo_surface_t* newSurface(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    const std::uint64_t n = std::uint64_t(w) * std::uint64_t(h);
    decodedPictures.fetch_add(1, std::memory_order_relaxed);
    decodedPixels.fetch_add(n, std::memory_order_relaxed);
    for (std::uint64_t m = largestDecoded.load(std::memory_order_relaxed);
         n > m && !largestDecoded.compare_exchange_weak(m, n, std::memory_order_relaxed);) {
    }
    return s;
}

uint32_t* surfaceRow(cairo_surface_t* s, int y) {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                       static_cast<size_t>(y) * cairo_image_surface_get_stride(s));
}

// Surface from straight RGBA (or RGB) rows, top row first unless bottomUp;
// `opaque` ignores the alpha bytes.
cairo_surface_t* fromRGBA(const uint8_t* rgba, int w, int h, int components, bool bottomUp = false,
                          bool opaque = false) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        toWords(rgba + static_cast<size_t>(bottomUp ? h - 1 - y : y) * w * components, w, components, opaque,
                reinterpret_cast<uint32_t*>(data + y * stride));
    cairo_surface_mark_dirty(s);
    return s;
}

std::vector<uint8_t> toRGBA(cairo_surface_t* s) {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            uint8_t a = p >> 24;
            uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * 4];
            o[0] = unpremul((p >> 16) & 255, a);
            o[1] = unpremul((p >> 8) & 255, a);
            o[2] = unpremul(p & 255, a);
            o[3] = a;
        }
    }
    return out;
}

// The pixel size a picture is decoded to for a box, as Image::fittedSize.
struct Fit {
    int width, height;
};
Fit fitFor(int w, int h, Size box) {
    Fit f{};
    Image::fittedSize(w, h, box, f.width, f.height);
    return f;
}

// libpng's reading state, on the heap so that it outlives a jump out of libpng.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const Image::Bytes* data = nullptr;
    std::size_t at = 0;
    // The rows with pixels still to come (every pass's); none: the picture
    // is in and nothing more is read.
    std::uint64_t rowsLeft = 0;
    bool whole = false;
    int width = 0;
    int bitsPerPixel = 0;  // the file's
    cairo_surface_t* surface = nullptr;
    std::vector<uint8_t> row;
    std::vector<uint32_t> words;
    std::unique_ptr<ImageRowScaler> scaler;
    std::vector<int> rowTo, columnTo;
    // Shrunk on the way: the row being read (its pass, and its row of the
    // picture when interlaced), and whether it is taken.
    int pass = -1;
    png_uint_32 y = 0;
    bool taken = true;
    // Takes the row just read into the surface: shrunk, or (a pass's row,
    // narrow) sampled.
    void take() {
        taken = true;
        if (pass < 0) {
            if (!scaler->wantsRow()) return scaler->skipRow();
            toWords(row.data(), width, 4, false, words.data());
            return scaler->addRow(words.data());
        }
        if (y >= rowTo.size() || rowTo[y] < 0) return;
        uint32_t* out = surfaceRow(surface, rowTo[y]);
        const png_uint_32 cols = PNG_PASS_COLS(png_uint_32(width), pass);
        for (png_uint_32 j = 0; j < cols; ++j) {
            const png_uint_32 x = PNG_COL_FROM_PASS_COL(j, pass);
            if (x < png_uint_32(width) && columnTo[x] >= 0) toWords(&row[std::size_t(j) * 4], 1, 4, false, out + columnTo[x]);
        }
    }
    ~PngRead() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (surface) cairo_surface_destroy(surface);
    }
};

[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarn(png_structp, png_const_charp) {}
// Compressed data past the last row would be inflated to its end inside the
// last row's read: once the rows are in, no byte more is given.
void pngReadBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (r->rowsLeft == 0 && r->surface) png_error(png, "data past the rows");
    if (r->data->size() - r->at < n) png_error(png, "cut short");
    std::memcpy(out, r->data->data() + r->at, n);
    r->at += n;
    decodeWork.fetch_add(n, std::memory_order_relaxed);
}
// Called by libpng for each row with pixels (a pass's row: its width),
// after its data are inflated: counted with the bytes they inflated to.
void pngRowIn(png_structp png, png_row_infop row, png_bytep) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (r->rowsLeft > 0) --r->rowsLeft;
    decodeWork.fetch_add((std::uint64_t(row->width) * std::uint64_t(r->bitsPerPixel) + 7) / 8 + 1,
                         std::memory_order_relaxed);
}

// The rows with pixels of a PNG (each pass's of an interlaced one), and the
// bytes their data take inflated: each row with its filter byte.
struct PngRows {
    std::uint64_t rows = 0, bytes = 0;
};
PngRows pngRows(png_uint_32 w, png_uint_32 h, int bitsPerPixel, bool interlaced) {
    PngRows out;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const std::uint64_t cols = interlaced ? PNG_PASS_COLS(std::uint64_t(w), pass) : w;
        const std::uint64_t rows = interlaced ? PNG_PASS_ROWS(std::uint64_t(h), pass) : h;
        if (cols == 0 || rows == 0) continue;
        out.rows += rows;
        out.bytes += rows * ((cols * std::uint64_t(bitsPerPixel) + 7) / 8 + 1);
    }
    return out;
}

// The bytes of a PNG's IDAT chunks, read from the chunk lengths (to the
// end of the data when one is cut short).
std::uint64_t pngImageDataBytes(const Image::Bytes& d) {
    std::uint64_t sum = 0;
    for (std::size_t at = 8; d.size() - at >= 12;) {
        const std::uint64_t length = std::uint64_t(d[at]) << 24 | std::uint64_t(d[at + 1]) << 16 | d[at + 2] << 8 | d[at + 3];
        const bool idat = std::memcmp(&d[at + 4], "IDAT", 4) == 0;
        if (idat) sum += std::min<std::uint64_t>(length, d.size() - at - 8);
        if (std::memcmp(&d[at + 4], "IEND", 4) == 0 || length > d.size() - at - 12) break;
        at += std::size_t(length) + 12;
    }
    return sum;
}

// Every target pixel takes the source pixel at its centre: the map from
// source rows (or columns) to target ones, -1 for those none takes.
std::vector<int> centres(int source, int target) {
    std::vector<int> to(std::size_t(source), -1);
    for (int t = 0; t < target; ++t) to[std::size_t((std::int64_t(t) * 2 + 1) * source / (std::int64_t(target) * 2))] = t;
    return to;
}

// The picture once its rows are in; what follows them is not read.
cairo_surface_t* pngDone(PngRead& r, int& sourceWidth) {
    cairo_surface_t* s = r.surface;
    if (r.whole)
        for (int y = 0, h = cairo_image_surface_get_height(s); y < h; ++y) {
            uint32_t* row = surfaceRow(s, y);
            toWords(reinterpret_cast<const uint8_t*>(row), r.width, 4, false, row);
        }
    cairo_surface_mark_dirty(s);
    sourceWidth = r.width;
    return std::exchange(r.surface, nullptr);
}

// A PNG decoded a row at a time: straight into the surface at its own size,
// else shrunk on the way (an interlaced one by sampling, as its passes come).
cairo_surface_t* decodePng(const Image::Bytes& d, Size box, int& sourceWidth) {
    auto r = std::make_unique<PngRead>();
    r->data = &d;
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
    if (!r->png) return nullptr;
    r->info = png_create_info_struct(r->png);
    if (!r->info) return nullptr;
    png_structp png = r->png;
    png_infop info = r->info;
    // A failure once every row is in (past them, or in what follows) leaves
    // the picture, the last row taken.
    if (setjmp(png_jmpbuf(png))) {
        if (!r->surface || r->rowsLeft > 0) return nullptr;
        if (!r->taken) r->take();
        return pngDone(*r, sourceWidth);
    }
    png_set_read_fn(png, r.get(), pngReadBytes);
    png_set_user_limits(png, kMaxSourceSide, kMaxSourceSide);
    // Only the pixels and their palette and transparency are read: text
    // (compressed or not), colour profiles and every other chunk are passed
    // over unread (checked, never inflated), and a chunk other than the
    // pixels' may be no larger than any real file's metadata.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);  // all but IHDR, PLTE, tRNS, IDAT, IEND
    png_set_chunk_cache_max(png, 32);
    png_set_chunk_malloc_max(png, 4 << 20);
    png_read_info(png, info);
    const png_uint_32 W = png_get_image_width(png, info), H = png_get_image_height(png, info);
    if (!sourceFits(W, H)) return nullptr;
    const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // Rows that inflate to more than a plain picture's at the pixel bound
    // are refused, and so are image data past what the rows can need, before
    // any is inflated: the rows stored uncompressed (deflate's stored
    // blocks), an eighth more for an encoder that codes them all with the
    // fixed codes, and the framing: a block's header and an empty block for
    // each row, as an encoder writes that flushes every row (16 bytes a
    // row), and a stored block's header every 64 KB.
    const int bitsPerPixel = png_get_channels(png, info) * depth;
    const PngRows rows = pngRows(W, H, bitsPerPixel, interlaced);
    if (rows.bytes - rows.rows > kMaxPngPixelBytes) return nullptr;
    if (pngImageDataBytes(d) > rows.bytes + rows.bytes / 8 + rows.bytes / 1024 + 16 * rows.rows + 1024) return nullptr;
    r->rowsLeft = rows.rows;
    r->bitsPerPixel = bitsPerPixel;
    png_set_read_user_transform_fn(png, pngRowIn);
    // libpng takes the image data 1 KB at a time: what it holds when the
    // last row is in inflates to at most about 1 MB more.
    png_set_compression_buffer_size(png, 1024);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_PALETTE)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const Fit f = fitFor(int(W), int(H), box);
    const bool whole = png_uint_32(f.width) == W && png_uint_32(f.height) == H;
    const int passes = whole ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(W) * 4) return nullptr;
    r->whole = whole;
    r->width = int(W);
    r->surface = newSurface(f.width, f.height);
    if (!r->surface) return nullptr;
    cairo_surface_t* s = r->surface;
    cairo_surface_flush(s);
    if (whole) {
        // The surface's rows hold the straight RGBA until the last pass is in.
        for (int p = 0; p < passes; ++p)
            for (png_uint_32 y = 0; y < H; ++y) png_read_row(png, reinterpret_cast<png_bytep>(surfaceRow(s, int(y))), nullptr);
    } else {
        r->row.resize(std::size_t(W) * 4);
        if (!interlaced) {
            r->words.resize(W);
            r->scaler = std::make_unique<ImageRowScaler>(int(W), int(H), s);
        } else {
            r->rowTo = centres(int(H), f.height);
            r->columnTo = centres(int(W), f.width);
        }
        // Every row once, or each pass's rows until the passes are over.
        for (std::uint64_t n = 0; interlaced ? png_get_current_pass_number(png) < 7 && n <= 2 * std::uint64_t(H) + 8 : n < H;
             ++n) {
            r->pass = interlaced ? png_get_current_pass_number(png) : -1;
            r->y = interlaced ? PNG_ROW_FROM_PASS_ROW(png_get_current_row_number(png), r->pass) : 0;
            r->taken = false;
            png_read_row(png, r->row.data(), nullptr);
            r->take();
        }
    }
    return pngDone(*r, sourceWidth);
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(err->jump, 1);
}
void jpegSilent(j_common_ptr, int) {}

// What decoding a JPEG costs: each scan visits its blocks, and in each every
// coefficient of its band (an AC refinement does so however few bits it
// carries, an end-of-band run as much as any). A baseline picture costs its
// blocks × 64; a file may cost kJpegPasses times that, and is refused past
// it. The library's own progression costs 2.3 to 3 times (grey), the
// deepest an encoder's scripts go about 4; five passes of refinements of
// every coefficient cost about twice the library's progression of the same
// pixels, six passes 2.2 to 2.5 times.
constexpr std::uint64_t kJpegPasses = 5;

// The blocks a scan of these components visits, as libjpeg lays them out:
// one component's own, or whole MCUs of several.
std::uint64_t jpegScanBlocks(const jpeg_decompress_struct& info, const jpeg_component_info* const* comps, int n) {
    if (n == 1) return std::uint64_t(comps[0]->width_in_blocks) * comps[0]->height_in_blocks;
    const auto up = [](std::uint64_t a, std::uint64_t b) { return b ? (a + b - 1) / b : 0; };
    std::uint64_t perMcu = 0;
    for (int i = 0; i < n; ++i) perMcu += std::uint64_t(comps[i]->h_samp_factor) * comps[i]->v_samp_factor;
    return up(info.image_width, std::uint64_t(info.max_h_samp_factor) * DCTSIZE) *
           up(info.image_height, std::uint64_t(info.max_v_samp_factor) * DCTSIZE) * perMcu;
}

// The coefficients of a scan's band (a sequential scan takes all, whatever it says).
std::uint64_t jpegBand(const jpeg_decompress_struct& info, int ss, int se) {
    if (!info.progressive_mode || se < ss || se > 63) return DCTSIZE2;
    return std::uint64_t(se - ss + 1);
}

// The blocks of the whole frame, every component's.
std::uint64_t jpegBlocks(const jpeg_decompress_struct& info) {
    const jpeg_component_info* comps[MAX_COMPONENTS];
    const int n = std::min(info.num_components, MAX_COMPONENTS);
    for (int i = 0; i < n; ++i) comps[i] = &info.comp_info[i];
    return jpegScanBlocks(info, comps, n);
}

// The most a file of this frame may cost.
std::uint64_t jpegBudget(const jpeg_decompress_struct& info) { return kJpegPasses * DCTSIZE2 * jpegBlocks(info); }

// What Huffman decoding costs besides the coefficients: the coded bytes it
// reads. The most any encoder writes for noise at the finest quality is
// about 100 bytes a block (a grey baseline file with the standard tables; a
// progressive one about 65); a file may have kJpegBytesPerBlock a block, all
// its scans together, and kJpegBytesBeside more (padding a small picture's
// encoder may leave). Past it, scans sent again and again cost many times a
// plain progressive file of the same pixels.
constexpr std::uint64_t kJpegBytesPerBlock = 160, kJpegBytesBeside = 64 << 10;

// The most coded bytes a file of this frame may have, all its scans together.
std::uint64_t jpegByteBudget(const jpeg_decompress_struct& info) {
    return kJpegBytesPerBlock * jpegBlocks(info) + kJpegBytesBeside;
}

// Called by libjpeg before each step of its reading (a row of a scan's
// blocks, or the markers up to the next scan). Counts each scan as libjpeg
// begins it, before any of its data is decoded, and the coded bytes libjpeg
// has read within the scans (where the source stands: the bytes given less
// those it holds unread): past the most scans, the budget or the bytes,
// libjpeg stops where it is.
struct JpegProgress : jpeg_progress_mgr {
    int scan = 0;
    std::uint64_t work = 0;
    std::uint64_t size = 0;  // the bytes given to libjpeg
    std::uint64_t at = 0;  // where the source stood at the last step
    std::uint64_t bytes = 0;
};
void jpegWatch(j_common_ptr c) {
    auto* info = reinterpret_cast<j_decompress_ptr>(c);
    auto* p = static_cast<JpegProgress*>(info->progress);
    const std::uint64_t at = p->size - std::min<std::uint64_t>(p->size, info->src ? info->src->bytes_in_buffer : 0);
    // The step since the last one read a scan's data, unless it began a new scan.
    if (info->input_scan_number == p->scan) {
        p->bytes += at - std::min(at, p->at);
        p->at = at;
        if (p->bytes > jpegByteBudget(*info)) c->err->error_exit(c);
        return;
    }
    p->at = at;
    p->scan = info->input_scan_number;
    if (p->scan > Image::kMaxJpegScans) c->err->error_exit(c);
    const int n = std::clamp(info->comps_in_scan, 0, MAX_COMPS_IN_SCAN);
    const std::uint64_t work =
        n ? jpegScanBlocks(*info, info->cur_comp_info, n) * jpegBand(*info, info->Ss, info->Se) : 0;
    p->work += work;
    decodeWork.fetch_add(work, std::memory_order_relaxed);
    if (p->work > jpegBudget(*info)) c->err->error_exit(c);
}

// libjpeg's decoding state, on the heap so that it outlives a jump out of libjpeg.
struct JpegRead {
    jpeg_decompress_struct info;
    JpegError err;
    JpegProgress progress{};
    bool created = false;
    cairo_surface_t* surface = nullptr;
    std::vector<uint32_t> row;
    std::unique_ptr<ImageRowScaler> scaler;
    JpegRead() {
        info.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = jpegFail;
        err.mgr.emit_message = jpegSilent;
        progress.progress_monitor = jpegWatch;
    }
    ~JpegRead() {
        if (created) jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
    }
    void create(const Image::Bytes& d) {
        jpeg_create_decompress(&info);
        created = true;
        info.mem->max_memory_to_use = kJpegWorkBytes;
        info.progress = &progress;
        progress.size = d.size();
        jpeg_mem_src(&info, d.data(), static_cast<unsigned long>(d.size()));
    }
    bool cmyk() const { return info.out_color_space == JCS_CMYK; }
};

// The colour spaces read: grey, YCbCr and RGB as the library gives them,
// CMYK (and YCCK) as CMYK, turned into RGB here.
bool jpegReadable(const jpeg_decompress_struct& info) {
    switch (info.jpeg_color_space) {
        case JCS_GRAYSCALE: return info.num_components == 1;
        case JCS_YCbCr:
        case JCS_RGB: return info.num_components == 3;
        case JCS_CMYK:
        case JCS_YCCK: return info.num_components == 4;
        default: return false;
    }
}

void setJpegOutput(jpeg_decompress_struct& info) {
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) info.out_color_space = JCS_CMYK;
    else
        // ARGB32 words in memory order, alpha set to opaque by the library.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        info.out_color_space = JCS_EXT_BGRA;
#else
        info.out_color_space = JCS_EXT_ARGB;
#endif
}

// A row of CMYK as opaque ARGB32 words, in place. Files with Adobe's marker
// store the inks inverted (255: none), as its programs write them.
void cmykToWords(uint32_t* row, int w, bool inverted) {
    for (int x = 0; x < w; ++x) {
        const auto* p = reinterpret_cast<const uint8_t*>(row + x);
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        row[x] = 0xFF000000u | ((c * k + 127) / 255) << 16 | ((m * k + 127) / 255) << 8 | (y * k + 127) / 255;
    }
}

// The scans of a JPEG and the coefficients they visit, read from their
// headers before any is decoded (up to one scan past the most allowed), so
// that a file they make too costly is refused at once: entropy-coded data
// are passed over to the next marker that is no restart; stray bytes
// between segments, and markers libjpeg gives no length (or refuses), are
// passed over; a segment whose length is under 2 ends after its length, as
// libjpeg skips it. The coded bytes are counted where libjpeg reads them
// (jpegWatch), not here.
struct JpegScans {
    int count = 0;
    std::uint64_t work = 0;
};
JpegScans jpegScans(const Image::Bytes& d, const jpeg_decompress_struct& info) {
    const std::size_t n = d.size();
    std::size_t i = 2;
    JpegScans scans;
    while (i < n && scans.count <= Image::kMaxJpegScans) {
        if (d[i] != 0xFF) {
            const void* ff = std::memchr(d.data() + i, 0xFF, n - i);
            if (!ff) break;
            i = std::size_t(static_cast<const uint8_t*>(ff) - d.data());
        }
        while (i < n && d[i] == 0xFF) ++i;
        if (i >= n) break;
        const uint8_t m = d[i++];
        if (m == 0xD9) break;  // the end
        if (m < 0xC0 || (m >= 0xD0 && m <= 0xD8)) continue;  // no length
        if (n - i < 2) break;
        const std::size_t length = std::max<std::size_t>(std::size_t(d[i]) << 8 | d[i + 1], 2);
        if (m == 0xDA) {
            // Its components, then its band.
            const std::size_t count = n - i > 2 ? d[i + 2] : 0;
            if (count < 1 || count > MAX_COMPS_IN_SCAN || n - i < 6 + 2 * count) break;
            const jpeg_component_info* comps[MAX_COMPS_IN_SCAN];
            int found = 0;
            for (std::size_t k = 0; k < count; ++k)
                for (int c = 0; c < info.num_components; ++c)
                    if (info.comp_info[c].component_id == d[i + 3 + 2 * k]) {
                        comps[found++] = &info.comp_info[c];
                        break;
                    }
            ++scans.count;
            if (found) scans.work += jpegScanBlocks(info, comps, found) * jpegBand(info, d[i + 3 + 2 * count], d[i + 4 + 2 * count]);
        }
        i += length;
        if (m != 0xDA) continue;
        for (; i + 1 < n; ++i) {
            const void* ff = std::memchr(d.data() + i, 0xFF, n - i - 1);
            if (!ff) {
                i = n;
                break;
            }
            i = std::size_t(static_cast<const uint8_t*>(ff) - d.data());
            const uint8_t next = d[i + 1];
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
        }
    }
    return scans;
}

// Reads a JPEG's header: its pixel size and what it is decoded to whole for
// the box, or nothing when it is no JPEG, too large or too costly, in a
// colour space not read, or (when `probe`) gives not even its first row.
std::optional<Image::Jpeg> readJpegHeader(const Image::Bytes& d, Size box, bool probe) {
    auto r = std::make_unique<JpegRead>();
    if (setjmp(r->err.jump)) return std::nullopt;
    r->create(d);
    if (jpeg_read_header(&r->info, TRUE) != JPEG_HEADER_OK) return std::nullopt;
    const int w = int(r->info.image_width), h = int(r->info.image_height);
    if (!sourceFits(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0)))) return std::nullopt;
    // Arithmetic coding, which no camera or phone writes, costs ten times
    // Huffman coding's work a coefficient: refused.
    if (!jpegReadable(r->info) || r->info.arith_code) return std::nullopt;
    // A file of several scans is decoded from all its coefficients, held at
    // once, each scan another pass over them.
    const bool scans = jpeg_has_multiple_scans(&r->info);
    if (scans) {
        std::uint64_t coefficients = 0;
        for (int c = 0; c < r->info.num_components; ++c)
            coefficients += std::uint64_t(r->info.comp_info[c].width_in_blocks) * r->info.comp_info[c].height_in_blocks;
        if (coefficients * sizeof(JBLOCK) > std::uint64_t(kJpegWorkBytes)) return std::nullopt;
    }
    // Refused at once when its scans say they cost too much.
    const JpegScans marked = jpegScans(d, r->info);
    if (marked.count > Image::kMaxJpegScans || marked.work > jpegBudget(r->info)) return std::nullopt;
    if (probe) {
        // The first row at the least scale (of the first scan when there are several).
        setJpegOutput(r->info);
        r->info.scale_num = 1;
        r->info.scale_denom = 8;
        r->info.buffered_image = scans;
        if (!jpeg_start_decompress(&r->info)) return std::nullopt;
        if (scans && !jpeg_start_output(&r->info, r->info.input_scan_number)) return std::nullopt;
        r->row.resize(r->info.output_width);
        JSAMPROW row = reinterpret_cast<JSAMPROW>(r->row.data());
        if (jpeg_read_scanlines(&r->info, &row, 1) != 1) return std::nullopt;
    }
    const Fit f = fitFor(w, h, box);
    return Image::Jpeg{nullptr, f.width, f.height, w, h};
}

// Decodes into an ARGB32 surface of width × height (at most the file's
// size): libjpeg scales in the DCT to the least of its scales (n/8) that
// still covers that, rows are shrunk the rest of the way as they come. Data
// damaged past the header keep the rows decoded before the damage; the rest
// stays transparent. Damage before the first row gives nothing.
cairo_surface_t* decodeJpeg(const Image::Bytes& d, int width, int height) {
    auto r = std::make_unique<JpegRead>();
    jpeg_decompress_struct& info = r->info;
    if (setjmp(r->err.jump)) {
        if (!r->surface || info.output_scanline == 0) return nullptr;
        cairo_surface_mark_dirty(r->surface);
        return std::exchange(r->surface, nullptr);
    }
    r->create(d);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !jpegReadable(info) || info.arith_code) return nullptr;
    setJpegOutput(info);
    info.scale_denom = 8;
    for (unsigned n = 1; n <= 8; ++n) {
        info.scale_num = n;
        jpeg_calc_output_dimensions(&info);
        if (int(info.output_width) >= width && int(info.output_height) >= height) break;
    }
    jpeg_start_decompress(&info);
    const int w = int(info.output_width), h = int(info.output_height);
    const bool cmyk = r->cmyk(), inverted = info.saw_Adobe_marker;
    r->surface = newSurface(width, height);
    if (!r->surface) return nullptr;
    cairo_surface_t* s = r->surface;
    cairo_surface_flush(s);
    if (w == width && h == height) {
        while (info.output_scanline < info.output_height) {
            uint32_t* out = surfaceRow(s, int(info.output_scanline));
            JSAMPROW row = reinterpret_cast<JSAMPROW>(out);
            if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
            if (cmyk) cmykToWords(out, w, inverted);
        }
    } else {
        r->row.resize(std::size_t(w));
        r->scaler = std::make_unique<ImageRowScaler>(w, h, s);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(r->row.data());
            if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
            if (!r->scaler->wantsRow()) {
                r->scaler->skipRow();
                continue;
            }
            if (cmyk) cmykToWords(r->row.data(), w, inverted);
            r->scaler->addRow(r->row.data());
        }
    }
    jpeg_finish_decompress(&info);
    cairo_surface_mark_dirty(s);
    return std::exchange(r->surface, nullptr);
}

std::uint32_t le32(const Image::Bytes& d, size_t at) {
    return d[at] | (std::uint32_t(d[at + 1]) << 8) | (std::uint32_t(d[at + 2]) << 16) | (std::uint32_t(d[at + 3]) << 24);
}
std::uint16_t le16(const Image::Bytes& d, size_t at) { return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)); }

// Uncompressed bitmap: 32 bpp (B, G, R, unused), 24 bpp, or 16 bpp (5-5-5, or
// 5-6-5 given as bit fields); rows bottom first, or top first when the
// height is negative; each row padded to 4 bytes. Read top row first, each
// row straight into the surface or shrunk on the way.
cairo_surface_t* decodeBmp(const Image::Bytes& d, Size box, int& sourceWidth) {
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return nullptr;
    std::uint32_t offset = le32(d, 10), infoSize = le32(d, 14);
    auto width = static_cast<std::int32_t>(le32(d, 18)), height = static_cast<std::int32_t>(le32(d, 22));
    unsigned bpp = le16(d, 28);
    std::uint32_t compression = le32(d, 30);
    if (infoSize < 40 || le16(d, 26) != 1 || width <= 0 || height == 0 || height == INT32_MIN) return nullptr;
    std::int64_t h = height < 0 ? -std::int64_t(height) : height;
    if (!sourceFits(std::uint64_t(width), std::uint64_t(h))) return nullptr;
    bool rgb565 = false;
    if (bpp == 16 && compression == 3) {
        if (d.size() < 66 || le32(d, 54) != 0xF800 || le32(d, 58) != 0x07E0 || le32(d, 62) != 0x001F) return nullptr;
        rgb565 = true;
    } else if (compression != 0 || (bpp != 32 && bpp != 24 && bpp != 16)) {
        return nullptr;
    }
    std::uint64_t rowSize = (std::uint64_t(width) * bpp + 31) / 32 * 4;
    if (offset < 14 + infoSize || offset > d.size() || (d.size() - offset) / rowSize < std::uint64_t(h)) return nullptr;
    const Fit f = fitFor(width, int(h), box);
    cairo_surface_t* s = newSurface(f.width, f.height);
    if (!s) return nullptr;
    cairo_surface_flush(s);
    const bool whole = f.width == width && f.height == h;
    std::vector<uint32_t> words(whole ? 0 : std::size_t(width));
    std::unique_ptr<ImageRowScaler> scaler;
    if (!whole) scaler = std::make_unique<ImageRowScaler>(width, int(h), s);
    for (std::int64_t y = 0; y < h; ++y) {
        const uint8_t* row = d.data() + offset + (height > 0 ? h - 1 - y : y) * rowSize;
        uint32_t* out = whole ? surfaceRow(s, int(y)) : words.data();
        for (std::int32_t x = 0; x < width; ++x) {
            unsigned r, g, b;
            if (bpp == 16) {
                unsigned p = row[x * 2] | (row[x * 2 + 1] << 8);
                unsigned r5 = rgb565 ? p >> 11 : (p >> 10) & 31, g5 = rgb565 ? (p >> 5) & 63 : (p >> 5) & 31;
                unsigned gMax = rgb565 ? 63 : 31;
                r = r5 * 255 / 31;
                g = g5 * 255 / gMax;
                b = (p & 31) * 255 / 31;
            } else {
                const uint8_t* p = row + x * (bpp / 8);
                r = p[2];
                g = p[1];
                b = p[0];
            }
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
        if (!whole) scaler->addRow(words.data());
    }
    cairo_surface_mark_dirty(s);
    sourceWidth = width;
    return s;
}

}  // namespace

Image::Image(cairo_surface_t* surface, double scale)
    : width_(cairo_image_surface_get_width(surface)),
      height_(cairo_image_surface_get_height(surface)),
      decoded_(true),
      surface_(surface),
      scale_(scale > 0 ? scale : 1) {}

Image::Image(Jpeg jpeg, double scale)
    : jpeg_(std::move(jpeg)), width_(jpeg_.width), height_(jpeg_.height), surface_(nullptr),
      scale_(scale > 0 ? scale : 1) {}

Image::~Image() {
    if (surface_) cairo_surface_destroy(surface_);
    if (reduced_) cairo_surface_destroy(reduced_);
    if (drawn_.pixels) cairo_surface_destroy(drawn_.pixels);
}

cairo_surface_t* Image::surface() const {
    if (decoded_.load(std::memory_order_acquire) || failed()) return surface_;
    std::call_once(decodeOnce_, [this] {
        if (cairo_surface_t* s = decodeJpeg(*jpeg_.bytes, width_, height_)) {
            surface_ = s;
            decoded_.store(true, std::memory_order_release);
        }
    });
    return decoded_.load(std::memory_order_acquire) ? surface_ : fail();
}

cairo_surface_t* Image::fail() const {
    // Data that give no pixel at one scale give none at any.
    std::call_once(decodeOnce_, [] {});
    if (!decoded_.load(std::memory_order_acquire)) {
        std::vector<std::function<void()>> told;
        {
            std::lock_guard lock(failedMutex_);
            if (!failed_.load(std::memory_order_relaxed)) {
                surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
                failed_.store(true, std::memory_order_release);
                told.swap(whenFailed_);
            }
        }
        for (auto& then : told) then();
    }
    std::lock_guard lock(failedMutex_);
    return surface_;
}

void Image::whenFailed(std::function<void()> then) const {
    {
        std::lock_guard lock(failedMutex_);
        if (!failed_.load(std::memory_order_relaxed)) {
            whenFailed_.push_back(std::move(then));
            return;
        }
    }
    then();
}

cairo_surface_t* Image::surfaceFor(double width, double height) const {
    int denom = 1;
    if (decoded_.load(std::memory_order_acquire) || failed()) return surface();
    // The coarsest reduction that still has a pixel for each pixel drawn.
    for (int d : {8, 4, 2})
        if ((width_ + d - 1) / d >= width && (height_ + d - 1) / d >= height) {
            denom = d;
            break;
        }
    if (denom == 1) return surface();
    {
        std::lock_guard lock(reducedMutex_);
        if (reduced_ && reducedDenom_ == denom) return reduced_;
        if (cairo_surface_t* s = decodeJpeg(*jpeg_.bytes, (width_ + denom - 1) / denom, (height_ + denom - 1) / denom)) {
            if (reduced_) {
                // A new surface may take the address of the old one: no copy sampled from it stays.
                std::lock_guard drawnLock(drawnMutex_);
                if (drawn_.from == reduced_) {
                    cairo_surface_destroy(drawn_.pixels);
                    drawn_ = Drawn{};
                }
                cairo_surface_destroy(reduced_);
            }
            reduced_ = s;
            reducedDenom_ = denom;
            return reduced_;
        }
    }
    return fail();
}

void Image::setImagesDirectory(const std::string& dir) { imagesDir() = dir; }
const std::string& Image::imagesDirectory() { return imagesDir(); }

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
    static std::mutex mu;
    static std::map<std::string, std::shared_ptr<Image>> cache;
    if (name.empty()) return nullptr;
    std::lock_guard lock(mu);
    std::string key = imagesDir() + "/" + name;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    struct Candidate {
        std::string file;
        double scale;
    };
    std::vector<Candidate> candidates;
    std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
    if (ext == ".png" || ext == ".jpg") {
        std::string stem = name.substr(0, name.size() - 4);
        candidates = {{stem + "@2x" + ext, 2}, {name, 1}};
    } else {
        candidates = {{name + "@2x.png", 2}, {name + ".png", 1}, {name + "@2x.jpg", 2}, {name + ".jpg", 1}, {name, 1}};
    }
    for (const auto& c : candidates) {
        Bytes bytes;
        if (!readFile(imagesDir() + "/" + c.file, bytes)) continue;
        auto img = imageWithData(bytes, c.scale);
        if (img) {
            cache[key] = img;
            return img;
        }
    }
    return nullptr;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
    return imageWithContentsOfFile(path, Size{});
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path, Size drawnPixels) {
    Bytes bytes;
    if (!readFile(path, bytes)) return nullptr;
    return imageWithData(bytes, 1.0, drawnPixels);
}

std::shared_ptr<Image> Image::imageWithData(const Bytes& data, double scale) {
    return imageWithData(data, scale, Size{});
}

std::shared_ptr<Image> Image::imageWithData(const Bytes& data, double scale, Size drawnPixels) {
    if (!(scale > 0)) scale = 1;
    cairo_surface_t* s = nullptr;
    int sourceWidth = 0;
    if (data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0) s = decodePng(data, drawnPixels, sourceWidth);
    else if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        const bool forBox = drawnPixels.width >= 1;
        // Decoded later, it is tried now: a file that gives no row is no picture.
        auto jpeg = readJpegHeader(data, drawnPixels, !forBox);
        if (!jpeg) return nullptr;
        const double shrunk = double(jpeg->width) / jpeg->sourceWidth;
        // Decoded for its box at once: the picture keeps no bytes of the file.
        if (forBox) {
            s = decodeJpeg(data, jpeg->width, jpeg->height);
            return s ? std::make_shared<Image>(s, scale * shrunk) : nullptr;
        }
        // Decoded when first drawn: the picture keeps its own copy of the file.
        jpeg->bytes = std::make_shared<const Image::Bytes>(data);
        return std::make_shared<Image>(std::move(*jpeg), scale * shrunk);
    }
    else if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') s = decodeBmp(data, drawnPixels, sourceWidth);
    if (!s) return nullptr;
    // A shrunk picture keeps its size in points.
    return std::make_shared<Image>(s, scale * cairo_image_surface_get_width(s) / std::max(1, sourceWidth));
}

void Image::fittedSize(int width, int height, Size box, int& outWidth, int& outHeight) {
    const double W = std::max(1, width), H = std::max(1, height);
    double k = 1;
    if (box.width >= 1 && box.height >= 1) {
        k = std::min(k, std::max(box.width / W, box.height / H));  // covers the box
        k = std::min(k, std::sqrt(box.width * box.height / (W * H)));  // no more pixels than the box
    } else if (box.width >= 1) {
        k = std::min(k, box.width / W);  // the width alone
    }
    k = std::min({k, kMaxSide / std::max(W, H), std::sqrt(double(kMaxPixels) / (W * H))});
    outWidth = std::clamp(int(std::floor(W * k + 1e-6)), 1, int(W));
    outHeight = std::clamp(int(std::floor(H * k + 1e-6)), 1, int(H));
}

Image::DecodeCounts Image::decodeCounts() {
    return {decodedPictures.load(std::memory_order_relaxed), decodedPixels.load(std::memory_order_relaxed),
            largestDecoded.load(std::memory_order_relaxed), decodeWork.load(std::memory_order_relaxed)};
}

void Image::resetDecodeCounts() {
    decodedPictures.store(0, std::memory_order_relaxed);
    decodedPixels.store(0, std::memory_order_relaxed);
    largestDecoded.store(0, std::memory_order_relaxed);
    decodeWork.store(0, std::memory_order_relaxed);
}

std::size_t Image::decodedBytes() const {
    auto bytes = [](cairo_surface_t* s) {
        return s ? std::size_t(cairo_image_surface_get_stride(s)) * std::size_t(cairo_image_surface_get_height(s)) : 0;
    };
    std::size_t n = decoded_.load(std::memory_order_acquire) ? bytes(surface_) : 0;
    {
        std::lock_guard lock(reducedMutex_);
        n += bytes(reduced_);
    }
    std::lock_guard lock(drawnMutex_);
    return n + bytes(drawn_.pixels);
}

std::shared_ptr<Image> Image::imageWithRGBA(const std::uint8_t* rgba, int width, int height, bool bottomUp,
                                            bool opaque) {
    if (!rgba || width <= 0 || height <= 0) return nullptr;
    cairo_surface_t* s = fromRGBA(rgba, width, height, 4, bottomUp, opaque);
    return s ? std::make_shared<Image>(s, 1.0) : nullptr;
}

std::shared_ptr<Image> Image::create(Size size, double scale, Color fill) {
    int w = std::max(1, static_cast<int>(std::lround(size.width * scale)));
    int h = std::max(1, static_cast<int>(std::lround(size.height * scale)));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (!fill.isClear()) {
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgba(cr, fill.red(), fill.green(), fill.blue(), fill.alpha());
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    return std::make_shared<Image>(s, scale);
}

int Image::pixelWidth() const { return width_; }
int Image::pixelHeight() const { return height_; }
Size Image::size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }

Color Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight() || (surface(), failed())) return Color::clearColor();
    cairo_surface_flush(surface());
    auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface()) +
                                                  y * cairo_image_surface_get_stride(surface()));
    uint32_t p = row[x];
    uint8_t a = p >> 24;
    return Color::fromRGB255(unpremul((p >> 16) & 255, a), unpremul((p >> 8) & 255, a), unpremul(p & 255, a), a / 255.0);
}

std::shared_ptr<Image> Image::copyWith(cairo_surface_t* s, double scale) const {
    return std::make_shared<Image>(s, scale);
}

std::shared_ptr<Image> Image::resizableImageWithCapInsets(EdgeInsets insets, ImageResizingMode mode) const {
    cairo_surface_reference(surface());
    auto img = copyWith(surface(), scale_);
    img->capInsets_ = insets;
    img->mode_ = mode;
    img->resizable_ = true;
    return img;
}

std::shared_ptr<Image> Image::scaledToSize(Size size, double scale) const {
    // A picture shrunk while decoding has less than a pixel a point: the copy
    // still gets one.
    if (!(scale > 0)) scale = std::max(scale_, 1.0);
    auto out = create(size, scale);
    cairo_t* cr = cairo_create(out->surface_);
    cairo_scale(cr, scale, scale);
    drawInRect(cr, Rect({0, 0}, size));
    cairo_destroy(cr);
    return out;
}

std::shared_ptr<Image> Image::rotated(double degrees) const {
    double rad = degrees * M_PI / 180.0;
    double w = pixelWidth(), h = pixelHeight();
    double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
    int nw = static_cast<int>(std::lround(w * c + h * s)), nh = static_cast<int>(std::lround(w * s + h * c));
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, nw), std::max(1, nh));
    cairo_t* cr = cairo_create(out);
    cairo_translate(cr, nw / 2.0, nh / 2.0);
    cairo_rotate(cr, rad);
    cairo_translate(cr, -w / 2, -h / 2);
    cairo_set_source_surface(cr, surface(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return copyWith(out, scale_);
}

Image::Bytes Image::pngData() const {
    if (surface(), failed()) return {};
    auto rgba = toRGBA(surface());
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = pixelWidth();
    img.height = pixelHeight();
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    Bytes out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

Image::Bytes Image::jpegData(double quality) const {
    if (surface(), failed()) return {};
    auto rgba = toRGBA(surface());
    int w = pixelWidth(), h = pixelHeight();
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        // flatten onto white, as a JPEG has no alpha
        uint8_t a = rgba[i * 4 + 3];
        for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = static_cast<uint8_t>((rgba[i * 4 + k] * a + 255 * (255 - a) + 127) / 255);
    }
    jpeg_compress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        free(mem);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &mem, &memSize);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    jpeg_set_quality(&info, std::max(1, q), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(info.next_scanline) * w * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(mem, mem + memSize);
    free(mem);
    return out;
}

bool Image::writePng(const std::string& path) const {
    auto data = pngData();
    if (data.empty()) return false;
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

namespace {
// Draws the source rectangle (pixels) into the destination rectangle (points).
void drawPart(cairo_t* cr, cairo_surface_t* s, double scale, double sx, double sy, double sw, double sh, double dx,
              double dy, double dw, double dh, double alpha, bool tile = false) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // A part of its own, so sampling never reaches the neighbouring parts.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(s, sx, sy, sw, sh);
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    // Tiled parts repeat at their own size; stretched ones fill the destination.
    if (tile) cairo_scale(cr, 1 / scale, 1 / scale);
    else cairo_scale(cr, dw / sw, dh / sh);
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    if (alpha < 1) cairo_paint_with_alpha(cr, alpha);
    else cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(part);
}
}  // namespace

namespace {
bool keepsDrawnCopies = true;

// A value that is a whole number (as device edges computed from whole
// numbers are), and the number.
bool whole(double v, int& out) {
    double n = std::round(v);
    if (std::fabs(v - n) > 1e-9 || std::fabs(n) > 1 << 24) return false;
    out = static_cast<int>(n);
    return true;
}
}  // namespace

void Image::setKeepsDrawnCopies(bool keep) { keepsDrawnCopies = keep; }

// A picture stretched into a box of whole device pixels is sampled the same
// wherever the box lies (the sampling depends on the scale and on where
// pixel centres fall, which whole-pixel moves keep): sampled once, later
// draws of the same box size copy those pixels one to one.
bool Image::drawKept(cairo_t* cr, const cairo_matrix_t& m, cairo_surface_t* s, const Rect& r, double alpha) const {
    if (!keepsDrawnCopies || m.xx <= 0 || m.yy <= 0 || r.width() <= 0 || r.height() <= 0) return false;
    int x0, y0, x1, y1;
    if (!whole(m.xx * r.x() + m.x0, x0) || !whole(m.yy * r.y() + m.y0, y0) || !whole(m.xx * r.maxX() + m.x0, x1) ||
        !whole(m.yy * r.maxY() + m.y0, y1))
        return false;
    const int w = x1 - x0, h = y1 - y0;
    constexpr long kMostPixels = 512 * 512;
    if (w <= 0 || h <= 0 || static_cast<long>(w) * h > kMostPixels) return false;
    // Drawn pixel for pixel, the picture is its own copy.
    if (w == cairo_image_surface_get_width(s) && h == cairo_image_surface_get_height(s)) return false;
    // Only where nothing cuts the box: cairo places its sampling by the
    // part of the box it composites, and samples through a mask under a
    // clip of part pixels. The box lies inside the target and inside one
    // whole-pixel clip rectangle.
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (x0 + ox < 0 || y0 + oy < 0 || x1 + ox > cairo_image_surface_get_width(target) ||
        y1 + oy > cairo_image_surface_get_height(target))
        return false;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);  // no clip: the target's rectangle
    cairo_restore(cr);
    bool inside = false;
    if (clip->status == CAIRO_STATUS_SUCCESS)
        for (int i = 0; i < clip->num_rectangles && !inside; ++i) {
            const cairo_rectangle_t& c = clip->rectangles[i];
            inside = c.x <= x0 && c.y <= y0 && c.x + c.width >= x1 && c.y + c.height >= y1;
        }
    cairo_rectangle_list_destroy(clip);
    if (!inside) return false;
    std::lock_guard lock(drawnMutex_);
    Drawn& d = drawn_;
    if (!d.pixels || d.from != s || d.xx != m.xx || d.yy != m.yy || d.width != r.width() || d.height != r.height() ||
        d.pixelsWide != w || d.pixelsHigh != h) {
        cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(pixels);
            return false;
        }
        cairo_t* c = cairo_create(pixels);
        // The same scale and the same place of the box within a pixel.
        cairo_matrix_t at{m.xx, 0, 0, m.yy, m.x0 - x0, m.y0 - y0};
        cairo_set_matrix(c, &at);
        drawPart(c, s, scale_, 0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), r.x(), r.y(),
                 r.width(), r.height(), 1.0);
        cairo_destroy(c);
        cairo_surface_flush(pixels);
        if (d.pixels) cairo_surface_destroy(d.pixels);
        d = Drawn{s, m.xx, m.yy, r.width(), r.height(), w, h, pixels};
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x0, y0, w, h);
    cairo_clip(cr);
    cairo_set_source_surface(cr, d.pixels, x0, y0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    if (alpha < 1) cairo_paint_with_alpha(cr, alpha);
    else cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

void Image::drawInRect(cairo_t* cr, const Rect& r, double alpha) const {
    double pw = pixelWidth(), ph = pixelHeight();
    if (!resizable_ || capInsets_ == EdgeInsets{}) {
        const bool tile = resizable_ && mode_ == ImageResizingMode::Tile;
        // The box in device pixels; a turned drawing takes the whole picture.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        const bool reducible = !tile && m.xy == 0 && m.yx == 0;
        cairo_surface_t* s = reducible ? surfaceFor(std::fabs(r.width() * m.xx), std::fabs(r.height() * m.yy))
                                       : surface();
        if (reducible && drawKept(cr, m, s, r, alpha)) return;
        drawPart(cr, s, scale_, 0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), r.x(), r.y(),
                 r.width(), r.height(), alpha, tile);
        return;
    }
    // Nine parts: corners keep their size, edges and middle stretch.
    const EdgeInsets& ci = capInsets_;
    double L = std::min(ci.left, r.width() / 2), R = std::min(ci.right, r.width() / 2);
    double T = std::min(ci.top, r.height() / 2), B = std::min(ci.bottom, r.height() / 2);
    double sl = ci.left * scale_, sr = ci.right * scale_, st = ci.top * scale_, sb = ci.bottom * scale_;
    double sxs[3] = {0, sl, pw - sr}, sws[3] = {sl, pw - sl - sr, sr};
    double sys[3] = {0, st, ph - sb}, shs[3] = {st, ph - st - sb, sb};
    double dxs[3] = {r.x(), r.x() + L, r.maxX() - R}, dws[3] = {L, r.width() - L - R, R};
    double dys[3] = {r.y(), r.y() + T, r.maxY() - B}, dhs[3] = {T, r.height() - T - B, B};
    bool tile = mode_ == ImageResizingMode::Tile;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            drawPart(cr, surface(), scale_, sxs[i], sys[j], sws[i], shs[j], dxs[i], dys[j], dws[i], dhs[j], alpha,
                     tile && (i == 1 || j == 1));
}

}  // namespace ui
