/*
 * Turns a picture file into grey pixels, has zbar look for symbols in them and passes new ones to
 * a handler. A run loop timer drives it: tick() picks the target, compares its stat data with the
 * cached shot, calls loadFrame() and scan() only on a difference, and then report() for a good
 * shot, changed or not. feed() joins the same path at scan(). Neither does anything before
 * start(), and the folder setting is shared by all readers under one mutex.
 */
#include "os/CameraReader.h"

#include <zbar.h>

#include <sys/stat.h>

#include <algorithm>
#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "os/FileManager.h"
#include "ui/Image.h"

using namespace zbar;

namespace os {

namespace {

std::mutex& dirMutex() {
    static std::mutex m;
    return m;
}
// Built on first use, so code running while other globals are set up finds it ready. Hold
// dirMutex() while touching the string.
std::string& configuredDir() {
    static std::string d;
    return d;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), s.rbegin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == b; });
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
        // The copy is made while the lock is held; a reference would let setSourceDirectory()
        // change the string under the caller. Setting an empty directory brings the environment
        // variable back into force.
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
    // A folder that cannot be listed counts as one without pictures, so an unaimed camera has no
    // target and tick() simply waits for its next turn.
    if (!names.ok()) return out;
    for (const auto& n : *names)
        if (endsWith(n, ".png") || endsWith(n, ".jpg") || endsWith(n, ".jpeg"))
            out.push_back(FileManager::appendPathComponent(dir, n));
    return out;
}

Result<CameraFrame> CameraReader::loadFrame(const std::string& path) {
    auto bytes = FileManager::readFile(path);
    if (!bytes.ok()) return Result<CameraFrame>::failure(bytes.error());
    auto picture = ui::Image::imageWithData(ui::Image::Bytes(bytes->begin(), bytes->end()), 1.0,
                                            ui::Size{kFrameWidth, kFrameHeight});
    if (!picture) return Result<CameraFrame>::failure("not a picture, or too large");
    cairo_surface_t* s = picture->surface();
    // cairo may hold drawing back; the flush brings it to memory before the pixels are read
    // directly.
    cairo_surface_flush(s);
    CameraFrame frame;
    frame.width = picture->pixelWidth();
    frame.height = picture->pixelHeight();
    frame.sourcePath = path;
    frame.pixels.resize(std::size_t(frame.width) * std::size_t(frame.height));
    // A cairo row may take more bytes than its pixels need, so source rows are found by the
    // stride, while the output rows follow each other without gaps.
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < frame.height; ++y) {
        auto* px = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        std::uint8_t* out = frame.pixels.data() + std::size_t(y) * frame.width;
        for (int x = 0; x < frame.width; ++x) {
            // Premultiplied: what the alpha leaves out shows the white paper behind.
            const std::uint32_t p = px[x], clear = 255 - (p >> 24);
            // A premultiplied channel is at most the alpha, so adding clear stays within 255:
            // alpha 128 with red 128 gives 128 + 127 = 255.
            const unsigned r = ((p >> 16) & 0xff) + clear, g = ((p >> 8) & 0xff) + clear, b = (p & 0xff) + clear;
            // The weights add up to 256, so the shift divides by their sum: white gives 255 * 256
            // >> 8 = 255, opaque pure red 255 * 77 >> 8 = 76.
            out[x] = std::uint8_t((r * 77 + g * 150 + b * 29) >> 8);
        }
    }
    return Result<CameraFrame>::success(std::move(frame));
}

std::vector<ScannedSymbol> CameraReader::scan(const CameraFrame& frame, Crop crop) {
    std::vector<ScannedSymbol> out;
    // zbar gets a bare pointer and reads width * height bytes from it, so a frame with too few
    // pixels is refused here.
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() < std::size_t(frame.width) * std::size_t(frame.height))
        return out;
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // ZBAR_NONE addresses all symbologies at once, so this has to come before the single one is
    // switched off.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    // No tag carries an SQ code, and the system's decoder of them loses
    // memory on some frames: a reader that runs for minutes would grow.
    zbar_image_scanner_set_config(scanner, ZBAR_SQCODE, ZBAR_CFG_ENABLE, 0);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(frame.width), unsigned(frame.height));
    // Without a cleanup handler zbar does not free the pixels: they stay the frame's and must live
    // until the image is destroyed.
    zbar_image_set_data(image, frame.pixels.data(), std::size_t(frame.width) * frame.height, nullptr);
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    // Fractions become whole pixels, rounded down: x = 0.25 of a 1920 wide frame starts at column
    // 480. Clamping first keeps negative or huge values out of the conversion to unsigned.
    unsigned cx = unsigned(clamp01(crop.x) * frame.width), cy = unsigned(clamp01(crop.y) * frame.height);
    unsigned cw = unsigned(clamp01(crop.width) * frame.width), ch = unsigned(clamp01(crop.height) * frame.height);
    zbar_image_set_crop(image, cx, cy, cw, ch);
    if (zbar_scan_image(scanner, image) > 0) {
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
            const char* data = zbar_symbol_get_data(s);
            // The length is passed along, so data with zero bytes in it is kept whole.
            out.push_back({zbar_get_symbol_name(zbar_symbol_get_type(s)),
                           std::string(data ? data : "", zbar_symbol_get_data_length(s))});
        }
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return out;
}

void CameraReader::start() {
    // A second start would overwrite timer_, and the first timer could then no longer be
    // cancelled.
    if (running_) return;
    running_ = true;
    timer_ = RunLoop::main().every(kFrameInterval, [this] { tick(); });
}

void CameraReader::stop() {
    if (!running_) return;
    running_ = false;
    // The timer's callback holds a bare this, so it must be cancelled before the reader goes; the
    // destructor calls stop() for that.
    RunLoop::main().cancel(timer_);
    timer_ = 0;
}

std::string CameraReader::target() const {
    if (!aim_.empty()) return aim_;
    // Listed anew at each call: a second picture appearing in the folder takes the target away
    // from an unaimed camera.
    auto files = sourceFiles();
    return files.size() == 1 ? files[0] : std::string();
}

void CameraReader::tick() {
    if (!running_) return;
    Shot now;
    now.path = target();
    if (now.path.empty()) return;
    struct stat st {};
    // When stat fails, size stays -1 and the rest zero. That equals an earlier failure on the same
    // path, so a missing file is tried and logged once, not at every tick.
    if (::stat(now.path.c_str(), &st) == 0) {
        now.device = st.st_dev;
        now.inode = st.st_ino;
        now.size = st.st_size;
        now.modifiedNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    }
    if (!now.sameFile(shot_)) {
        auto frame = loadFrame(now.path);
        ++decodedFrames_;
        now.ok = frame.ok();
        if (now.ok) {
            now.frame = std::move(frame.value());
            now.symbols = scan(now.frame, crop_);
        } else {
            std::printf("camera: %s: %s\n", now.path.c_str(), frame.error().c_str());  // said once a change
        }
        shot_ = std::move(now);
    }
    // Also runs for an unchanged picture: the frame handler keeps getting frames, and after
    // flushCache() the cached symbols count as new again.
    if (shot_.ok) report(shot_.frame, shot_.symbols);
}

std::vector<ScannedSymbol> CameraReader::feed(const CameraFrame& frame) {
    if (!running_) return {};
    return report(frame, scan(frame, crop_));
}

std::vector<ScannedSymbol> CameraReader::report(const CameraFrame& frame, std::vector<ScannedSymbol> symbols) {
    last_ = frame;
    if (frameHandler_) frameHandler_(last_);
    // The frame handler may have called stop(); the symbols are then neither reported nor marked
    // as seen.
    if (!running_) return {};
    bool fresh = false;
    // The |= does not short-circuit, so each symbol is recorded. If A was seen and B is new, the
    // handler gets both; a following frame with the same two is silent.
    for (const auto& s : symbols) fresh |= seen_.insert(s.type + ":" + s.data).second;
    if (!fresh) return {};
    // The handler may end the reader: it is handed what outlives that.
    auto handler = handler_;
    const CameraFrame shown = last_;
    if (handler) handler(symbols, shown);
    return symbols;
}

}  // namespace os
