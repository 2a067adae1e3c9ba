#include "os/CameraReader.h"

#include <zbar.h>

#include <algorithm>
#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <jpeglib.h>

#include "os/FileManager.h"

using namespace zbar;

namespace os {

namespace {

std::mutex& dirMutex() {
    static std::mutex m;
    return m;
}
std::string& configuredDir() {
    static std::string d;
    return d;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), s.rbegin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == b; });
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

Result<CameraFrame> loadJpeg(const std::string& bytes) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    // Only this pointer lives across the jump, and it is set before it.
    auto frame = std::make_unique<CameraFrame>();
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return Result<CameraFrame>::failure("damaged JPEG");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    frame->width = int(info.output_width);
    frame->height = int(info.output_height);
    if (frame->width <= 0 || frame->height <= 0 ||
        std::size_t(frame->width) * std::size_t(frame->height) > (std::size_t(1) << 28)) {
        jpeg_destroy_decompress(&info);
        return Result<CameraFrame>::failure("bad picture size");
    }
    frame->pixels.resize(std::size_t(frame->width) * frame->height);
    while (info.output_scanline < info.output_height) {
        unsigned char* row = frame->pixels.data() + std::size_t(info.output_scanline) * frame->width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Result<CameraFrame>::success(std::move(*frame));
}

Result<CameraFrame> loadPng(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return Result<CameraFrame>::failure("not a PNG picture");
    }
    cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(s),
                                                      cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(rgb);
    cairo_set_source_rgb(cr, 1, 1, 1);  // transparent parts read as white paper
    cairo_paint(cr);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(rgb);
    CameraFrame frame;
    frame.width = cairo_image_surface_get_width(rgb);
    frame.height = cairo_image_surface_get_height(rgb);
    int stride = cairo_image_surface_get_stride(rgb);
    const unsigned char* data = cairo_image_surface_get_data(rgb);
    frame.pixels.resize(std::size_t(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        auto* px = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < frame.width; ++x) {
            std::uint32_t p = px[x];
            unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            frame.pixels[std::size_t(y) * frame.width + x] = std::uint8_t((r * 77 + g * 150 + b * 29) >> 8);
        }
    }
    cairo_surface_destroy(rgb);
    cairo_surface_destroy(s);
    return Result<CameraFrame>::success(std::move(frame));
}

}  // namespace

CameraReader::CameraReader() = default;

CameraReader::~CameraReader() { stop(); }

void CameraReader::setSourceDirectory(std::string dir) {
    std::lock_guard<std::mutex> lock(dirMutex());
    configuredDir() = std::move(dir);
}

std::string CameraReader::sourceDirectory() {
    {
        std::lock_guard<std::mutex> lock(dirMutex());
        if (!configuredDir().empty()) return configuredDir();
    }
    const char* env = std::getenv("ZQ_CAMERA_DIR");
    return env ? env : "";
}

std::vector<std::string> CameraReader::sourceFiles() {
    std::vector<std::string> out;
    std::string dir = sourceDirectory();
    if (dir.empty()) return out;
    auto names = FileManager::contentsOfDirectory(dir);
    if (!names.ok()) return out;
    for (const auto& n : *names)
        if (endsWith(n, ".png") || endsWith(n, ".jpg") || endsWith(n, ".jpeg"))
            out.push_back(FileManager::appendPathComponent(dir, n));
    return out;
}

Result<CameraFrame> CameraReader::loadFrame(const std::string& path) {
    Result<CameraFrame> r = Result<CameraFrame>::failure("unreadable");
    if (endsWith(path, ".png")) {
        r = loadPng(path);
    } else {
        auto bytes = FileManager::readFile(path);
        if (!bytes.ok()) return Result<CameraFrame>::failure(bytes.error());
        r = loadJpeg(*bytes);
    }
    if (r.ok()) r.value().sourcePath = path;
    return r;
}

std::vector<ScannedSymbol> CameraReader::scan(const CameraFrame& frame, Crop crop) {
    std::vector<ScannedSymbol> out;
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() < std::size_t(frame.width) * std::size_t(frame.height))
        return out;
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(frame.width), unsigned(frame.height));
    zbar_image_set_data(image, frame.pixels.data(), std::size_t(frame.width) * frame.height, nullptr);
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    unsigned cx = unsigned(clamp01(crop.x) * frame.width), cy = unsigned(clamp01(crop.y) * frame.height);
    unsigned cw = unsigned(clamp01(crop.width) * frame.width), ch = unsigned(clamp01(crop.height) * frame.height);
    zbar_image_set_crop(image, cx, cy, cw, ch);
    if (zbar_scan_image(scanner, image) > 0) {
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
            const char* data = zbar_symbol_get_data(s);
            out.push_back({zbar_get_symbol_name(zbar_symbol_get_type(s)),
                           std::string(data ? data : "", zbar_symbol_get_data_length(s))});
        }
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return out;
}

void CameraReader::start() {
    if (running_) return;
    running_ = true;
    timer_ = RunLoop::main().every(kFrameInterval, [this] { tick(); });
}

void CameraReader::stop() {
    if (!running_) return;
    running_ = false;
    RunLoop::main().cancel(timer_);
    timer_ = 0;
}

std::string CameraReader::target() const {
    if (!aim_.empty()) return aim_;
    auto files = sourceFiles();
    return files.size() == 1 ? files[0] : std::string();
}

void CameraReader::tick() {
    if (!running_) return;
    std::string path = target();
    if (path.empty()) return;
    auto frame = loadFrame(path);
    if (!frame.ok()) {
        if (path != unreadable_) std::printf("camera: %s: %s\n", path.c_str(), frame.error().c_str());
        unreadable_ = path;  // said once, not on every frame
        return;
    }
    unreadable_.clear();
    feed(*frame);
}

std::vector<ScannedSymbol> CameraReader::feed(const CameraFrame& frame) {
    if (!running_) return {};
    last_ = frame;
    if (frameHandler_) frameHandler_(frame);
    auto symbols = scan(frame, crop_);
    bool fresh = false;
    for (const auto& s : symbols) fresh |= seen_.insert(s.type + ":" + s.data).second;
    if (!fresh) return {};
    auto handler = handler_;  // the handler may end the reader
    if (handler) handler(symbols, frame);
    return symbols;
}

}  // namespace os
