#include "ui/Image.h"

#include "os/FileManager.h"

#include <cairo.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

extern "C" {
#include <jpeglib.h>
}

#ifndef ZQ_RESOURCES_DIR
#define ZQ_RESOURCES_DIR "resources"
#endif

namespace ui {

namespace {

// Larger pictures (over 160 MB decoded) are refused rather than decoded.
constexpr std::uint64_t kMaxPixels = 40'000'000;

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
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        const uint8_t* src = rgba + static_cast<size_t>(bottomUp ? h - 1 - y : y) * w * components;
        for (int x = 0; x < w; ++x, src += components) {
            uint8_t a = components == 4 && !opaque ? src[3] : 255;
            row[x] = (uint32_t(a) << 24) | (uint32_t(premul(src[0], a)) << 16) | (uint32_t(premul(src[1], a)) << 8) |
                     premul(src[2], a);
        }
    }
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

cairo_surface_t* decodePng(const Image::Bytes& d) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, d.data(), d.size())) return nullptr;
    img.format = PNG_FORMAT_RGBA;
    if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384 ||
        std::uint64_t(img.width) * img.height > kMaxPixels) {
        png_image_free(&img);
        return nullptr;
    }
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
        png_image_free(&img);
        return nullptr;
    }
    return fromRGBA(buf.data(), img.width, img.height, 4);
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

// Reads a JPEG's header: its pixel size, or nothing when it is no JPEG or too large.
std::optional<Image::Jpeg> readJpegHeader(const Image::Bytes& d) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegSilent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, d.data(), static_cast<unsigned long>(d.size()));
    const bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    const int w = ok ? int(info.image_width) : 0, h = ok ? int(info.image_height) : 0;
    jpeg_destroy_decompress(&info);
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || std::uint64_t(w) * h > kMaxPixels) return std::nullopt;
    return Image::Jpeg{std::make_shared<const Image::Bytes>(d), w, h};
}

// Decodes straight into an ARGB32 surface, at 1/denom of the size (rounded
// up). Data damaged past the header keep the rows decoded before the damage;
// the rest stays transparent.
cairo_surface_t* decodeJpeg(const Image::Bytes& d, int denom) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegSilent;
    cairo_surface_t* volatile s = nullptr;  // read after a longjmp
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        if (s) cairo_surface_mark_dirty(s);
        return s;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, d.data(), static_cast<unsigned long>(d.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // ARGB32 words in memory order, alpha set to opaque by the library.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    info.out_color_space = JCS_EXT_BGRA;
#else
    info.out_color_space = JCS_EXT_ARGB;
#endif
    info.scale_num = 1;
    info.scale_denom = unsigned(denom);
    jpeg_start_decompress(&info);
    const int w = int(info.output_width), h = int(info.output_height);
    s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        jpeg_destroy_decompress(&info);
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = data + static_cast<size_t>(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cairo_surface_mark_dirty(s);
    return s;
}

std::uint32_t le32(const Image::Bytes& d, size_t at) {
    return d[at] | (std::uint32_t(d[at + 1]) << 8) | (std::uint32_t(d[at + 2]) << 16) | (std::uint32_t(d[at + 3]) << 24);
}
std::uint16_t le16(const Image::Bytes& d, size_t at) { return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)); }

// Uncompressed bitmap: 32 bpp (B, G, R, unused), 24 bpp, or 16 bpp (5-5-5, or
// 5-6-5 given as bit fields); rows bottom first, or top first when the
// height is negative; each row padded to 4 bytes.
cairo_surface_t* decodeBmp(const Image::Bytes& d) {
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return nullptr;
    std::uint32_t offset = le32(d, 10), infoSize = le32(d, 14);
    auto width = static_cast<std::int32_t>(le32(d, 18)), height = static_cast<std::int32_t>(le32(d, 22));
    unsigned bpp = le16(d, 28);
    std::uint32_t compression = le32(d, 30);
    if (infoSize < 40 || le16(d, 26) != 1 || width <= 0 || height == 0 || height == INT32_MIN) return nullptr;
    std::int64_t h = height < 0 ? -std::int64_t(height) : height;
    if (width > 16384 || h > 16384 || std::uint64_t(width) * h > kMaxPixels) return nullptr;
    bool rgb565 = false;
    if (bpp == 16 && compression == 3) {
        if (d.size() < 66 || le32(d, 54) != 0xF800 || le32(d, 58) != 0x07E0 || le32(d, 62) != 0x001F) return nullptr;
        rgb565 = true;
    } else if (compression != 0 || (bpp != 32 && bpp != 24 && bpp != 16)) {
        return nullptr;
    }
    std::uint64_t rowSize = (std::uint64_t(width) * bpp + 31) / 32 * 4;
    if (offset < 14 + infoSize || offset > d.size() || (d.size() - offset) / rowSize < std::uint64_t(h)) return nullptr;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * h * 3);
    for (std::int64_t y = 0; y < h; ++y) {
        const uint8_t* row = d.data() + offset + y * rowSize;
        uint8_t* out = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (std::int32_t x = 0; x < width; ++x, out += 3) {
            if (bpp == 16) {
                unsigned p = row[x * 2] | (row[x * 2 + 1] << 8);
                unsigned r = rgb565 ? p >> 11 : (p >> 10) & 31, g = rgb565 ? (p >> 5) & 63 : (p >> 5) & 31, b = p & 31;
                unsigned gMax = rgb565 ? 63 : 31;
                out[0] = static_cast<uint8_t>(r * 255 / 31);
                out[1] = static_cast<uint8_t>(g * 255 / gMax);
                out[2] = static_cast<uint8_t>(b * 255 / 31);
            } else {
                const uint8_t* p = row + x * (bpp / 8);
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
        }
    }
    return fromRGBA(rgb.data(), width, static_cast<int>(h), 3, height > 0);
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
    if (decoded_.load(std::memory_order_acquire)) return surface_;
    std::call_once(decodeOnce_, [this] {
        cairo_surface_t* s = decodeJpeg(*jpeg_.bytes, 1);
        // Data that fail before any pixel leave a transparent picture of the header's size.
        if (!s) s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
        surface_ = s;
        decoded_.store(true, std::memory_order_release);
    });
    return surface_;
}

cairo_surface_t* Image::surfaceFor(double width, double height) const {
    int denom = 1;
    if (decoded_.load(std::memory_order_acquire)) return surface_;
    // The coarsest reduction that still has a pixel for each pixel drawn.
    for (int d : {8, 4, 2})
        if ((width_ + d - 1) / d >= width && (height_ + d - 1) / d >= height) {
            denom = d;
            break;
        }
    if (denom == 1) return surface();
    std::lock_guard lock(reducedMutex_);
    if (!reduced_ || reducedDenom_ != denom) {
        cairo_surface_t* s = decodeJpeg(*jpeg_.bytes, denom);
        if (!s) return surface();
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
    }
    return reduced_;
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
    Bytes bytes;
    if (!readFile(path, bytes)) return nullptr;
    return imageWithData(bytes);
}

std::shared_ptr<Image> Image::imageWithData(const Bytes& data, double scale) {
    cairo_surface_t* s = nullptr;
    if (data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0) s = decodePng(data);
    else if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        auto jpeg = readJpegHeader(data);
        return jpeg ? std::make_shared<Image>(std::move(*jpeg), scale) : nullptr;
    }
    else if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') s = decodeBmp(data);
    if (!s) return nullptr;
    return std::make_shared<Image>(s, scale);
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
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::clearColor();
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

std::shared_ptr<Image> Image::scaledToSize(Size size) const {
    auto out = create(size, scale_);
    cairo_t* cr = cairo_create(out->surface_);
    cairo_scale(cr, scale_, scale_);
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
