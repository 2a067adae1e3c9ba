#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "os/Result.h"
#include "os/RunLoop.h"

namespace os {

// One symbol read from a frame.
struct ScannedSymbol {
    std::string type;  // zbar's name: "QR-Code", "EAN-13", "CODE-128", ...
    std::string data;
};

// One grey camera frame (8 bits per pixel, rows without padding).
struct CameraFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::string sourcePath;  // the picture file it came from, if any
};

// The camera reader around zbar's image scanner. The camera is a stand-in:
// it looks at one still picture (PNG or JPEG) of a folder ($ZQ_CAMERA_DIR or
// setSourceDirectory): the one it is aimed at, or the folder's only picture.
// While the reader runs it takes a frame of that picture every
// kFrameInterval of run loop time; a folder of several pictures gives no
// frame until the camera is aimed. A picture is decoded as a phone camera
// delivers it (no more pixels than kFrameWidth × kFrameHeight, shrunk while
// decoded, within the toolkit's bounds for any picture), and only when its
// file changed: an unchanged file gives the frame and symbols read before. Tests may also feed frames in. Each frame
// is cut to the scan crop and handed to zbar; a frame holding a symbol not
// reported since the last flushCache() goes to the read handler, on the run
// loop, with all its symbols.
class CameraReader {
public:
    using ReadHandler = std::function<void(const std::vector<ScannedSymbol>& symbols, const CameraFrame& frame)>;
    using FrameHandler = std::function<void(const CameraFrame& frame)>;
    static constexpr double kFrameInterval = 0.1;
    static constexpr int kFrameWidth = 1920, kFrameHeight = 1080;

    struct Crop {
        double x = 0, y = 0, width = 1, height = 1;  // normalised
    };

    CameraReader();
    ~CameraReader();
    CameraReader(const CameraReader&) = delete;
    CameraReader& operator=(const CameraReader&) = delete;

    static void setSourceDirectory(std::string dir);
    static std::string sourceDirectory();
    // The picture files of the source folder, sorted.
    static std::vector<std::string> sourceFiles();

    void setReadHandler(ReadHandler handler) { handler_ = std::move(handler); }
    // Told of every frame taken while running, before it is scanned (a preview).
    void setFrameHandler(FrameHandler handler) { frameHandler_ = std::move(handler); }
    void setScanCrop(Crop crop) { crop_ = crop; }
    Crop scanCrop() const { return crop_; }
    void setTrackingEnabled(bool on) { tracking_ = on; }
    bool trackingEnabled() const { return tracking_; }
    void setAllowsPinchZoom(bool on) { pinchZoom_ = on; }
    bool allowsPinchZoom() const { return pinchZoom_; }
    void setTorchOn(bool on) { torch_ = on; }
    bool torchOn() const { return torch_; }
    void setShowsFPS(bool on) { showsFPS_ = on; }
    bool showsFPS() const { return showsFPS_; }

    // Points the camera at one picture (a path, normally one of sourceFiles());
    // "" lets it look at the folder's only picture again.
    void aimAt(std::string path) { aim_ = std::move(path); }
    const std::string& aim() const { return aim_; }
    // The picture the next frame is taken of ("" when there is none).
    std::string target() const;

    void start();
    void stop();
    bool isRunning() const { return running_; }
    void flushCache() { seen_.clear(); }

    // Scans a frame now (when running); returns the symbols reported.
    std::vector<ScannedSymbol> feed(const CameraFrame& frame);
    // The last frame taken (for a preview).
    const CameraFrame& lastFrame() const { return last_; }

    // A picture file (PNG or JPEG, by its content) as a grey frame of at
    // most a camera frame's pixels; transparency reads as white paper.
    static Result<CameraFrame> loadFrame(const std::string& path);
    // The frames the running camera has decoded from its pictures' files.
    std::size_t decodedFrames() const { return decodedFrames_; }
    // Every symbol zbar finds in the cropped frame, in zbar's order.
    static std::vector<ScannedSymbol> scan(const CameraFrame& frame, Crop crop);

private:
    void tick();
    // Hands a frame and the symbols read from it on.
    std::vector<ScannedSymbol> report(const CameraFrame& frame, std::vector<ScannedSymbol> symbols);

    // What the camera last decoded: the file as it was then, and its result.
    struct Shot {
        std::string path;
        unsigned long long device = 0, inode = 0;
        long long size = -1, modifiedNs = 0;
        bool ok = false;
        CameraFrame frame;
        std::vector<ScannedSymbol> symbols;
        bool sameFile(const Shot& o) const {
            return path == o.path && device == o.device && inode == o.inode && size == o.size &&
                   modifiedNs == o.modifiedNs;
        }
    };

    ReadHandler handler_;
    FrameHandler frameHandler_;
    Crop crop_;
    bool tracking_ = true, pinchZoom_ = true, torch_ = false, showsFPS_ = false;
    bool running_ = false;
    RunLoop::TimerId timer_ = 0;
    std::string aim_;
    Shot shot_;
    std::size_t decodedFrames_ = 0;
    std::set<std::string> seen_;
    CameraFrame last_;
};

}  // namespace os
