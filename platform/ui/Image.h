#pragma once
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;
typedef struct _cairo_matrix cairo_matrix_t;

namespace ui {

enum class ImageResizingMode { Stretch, Tile };

// An immutable bitmap with a scale (pixels per point). A resizable image
// keeps its cap insets: the corners stay, the edges and middle stretch.
// A JPEG decoded for a box is decoded at once; any other when its pixels are
// first needed: drawn at half its size or less before that, it is decoded at
// a reduced scale instead (libjpeg scales in the DCT), and the whole picture
// is never decoded.
// What a picture's file says never decides what it costs: a picture is
// decoded to at most kMaxSide on a side and kMaxPixels in all, or to the box
// it is drawn into when that is given, shrunk while it is decoded (a row at a
// time), never held whole first. A shrunk picture keeps its size in points.
class Image {
public:
    using Bytes = std::vector<std::uint8_t>;

    // What a picture shown on a phone's screen, zoomed in, needs at most.
    static constexpr int kMaxSide = 4096;
    static constexpr std::int64_t kMaxPixels = std::int64_t(kMaxSide) * kMaxSide;
    // A JPEG of more scans is refused (real files have about ten); so is one
    // whose scans cost more than a few passes over its blocks, whose coded
    // data take more bytes a block than any encoder writes, or which is
    // arithmetic coded.
    static constexpr int kMaxJpegScans = 100;

    // What the decoders have made since the last reset (the whole process):
    // pictures, their pixels in all, and the largest; and the work they did
    // on the files: a PNG's bytes read and the bytes its rows inflated to
    // (each with its filter byte), a JPEG's coefficients visited (each
    // scan's blocks times the coefficients of its band; a baseline picture:
    // 64 a block).
    struct DecodeCounts {
        std::uint64_t pictures = 0;
        std::uint64_t pixels = 0;
        std::uint64_t largest = 0;
        std::uint64_t work = 0;
    };
    static DecodeCounts decodeCounts();
    static void resetDecodeCounts();

    // Takes ownership of an ARGB32 surface.
    Image(cairo_surface_t* surface, double scale);
    // A JPEG whose header has been read: its pixel size. Made by imageWithData.
    struct Jpeg {
        std::shared_ptr<const Bytes> bytes;
        int width = 0, height = 0;  // decoded whole: the file's size or less
        int sourceWidth = 0, sourceHeight = 0;  // the file's
    };
    Image(Jpeg jpeg, double scale);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A named image of the app's resources; nothing when missing. Cached.
    // "name" looks for name@2x.png, name.png, name@2x.jpg, name.jpg, name;
    // "name.jpg" (or .png) for name@2x.jpg, then name.jpg.
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    // The file's content decides the kind, not its name (a ".png" may hold a bitmap).
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path, Size drawnPixels);
    // PNG, JPEG or uncompressed bitmap ("BM": 32, 24 or 16 bpp, either row
    // order) bytes; nothing when they are none of these or damaged, or when
    // they give no pixel. A JPEG (grey, colour or CMYK) is checked up to its
    // first rows here; damage past that shows when it is drawn, as the rows
    // before the damage and transparency after, or, when it gives no row,
    // as a picture that failed (failed()). A PNG's text and other chunks the
    // picture does not need are passed over unread, and so is what follows
    // its last row.
    static std::shared_ptr<Image> imageWithData(const Bytes& data, double scale = 1.0);
    // The same, decoded for a box of drawnPixels (device pixels): no more
    // pixels than the box holds, no larger than needed to cover it, the
    // proportions kept. A box of a width alone (height 0): that width, the
    // height by the proportions. An empty box: the general bound alone.
    static std::shared_ptr<Image> imageWithData(const Bytes& data, double scale, Size drawnPixels);
    // The pixel size a picture of width × height is decoded to for a box.
    static void fittedSize(int width, int height, Size drawnPixels, int& outWidth, int& outHeight);
    // Straight RGBA pixels, 4 bytes each, rows packed (bottom row first when
    // bottomUp, as GL reads them); `opaque` ignores the alpha. Scale 1.
    static std::shared_ptr<Image> imageWithRGBA(const std::uint8_t* rgba, int width, int height, bool bottomUp = false,
                                                bool opaque = false);
    // A blank (transparent) image of a size in points.
    static std::shared_ptr<Image> create(Size size, double scale = 1.0, Color fill = Color::clearColor());
    // The folder named images are read from (the resources' images/ by default).
    static void setImagesDirectory(const std::string& dir);
    static const std::string& imagesDirectory();

    Size size() const;  // points
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    cairo_surface_t* surface() const;  // the decoded pixels
    // A picture decoded when first drawn whose data then gave no pixel: it
    // draws as nothing, reads as transparent and gives no file data.
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // Whether its pixels are in (a JPEG read for its header only has not
    // decoded them until it is first drawn).
    bool isDecoded() const { return decoded_.load(std::memory_order_acquire); }
    // Calls `then` once, on the thread that draws it, if the picture fails
    // (at once when it has).
    void whenFailed(std::function<void()> then) const;
    // The bytes of the decoded pixels it holds now (whole, reduced and kept copies).
    std::size_t decodedBytes() const;
    Color pixel(int x, int y) const;  // unpremultiplied

    EdgeInsets capInsets() const { return capInsets_; }
    ImageResizingMode resizingMode() const { return mode_; }
    std::shared_ptr<Image> resizableImageWithCapInsets(EdgeInsets insets,
                                                       ImageResizingMode mode = ImageResizingMode::Stretch) const;
    // The picture drawn into a new one of `size` points at `scale` pixels a
    // point (0: its own scale, at least one pixel a point).
    std::shared_ptr<Image> scaledToSize(Size size, double scale = 0) const;
    // Rotated clockwise by a multiple of 90 degrees (other angles: the bounding box grows).
    std::shared_ptr<Image> rotated(double degrees) const;

    Bytes pngData() const;
    // quality from 0 (smallest) to 1 (best)
    Bytes jpegData(double quality) const;
    bool writePng(const std::string& path) const;

    // Draws into rect (points), honouring cap insets, at the given alpha.
    void drawInRect(cairo_t* cr, const Rect& rect, double alpha = 1.0) const;
    // Whether a picture drawn again into the same whole device pixels at the
    // same scale takes the pixels it was sampled to last time (on by default;
    // off for tests that compare with sampling every time).
    static void setKeepsDrawnCopies(bool keep);

private:
    std::shared_ptr<Image> copyWith(cairo_surface_t* s, double scale) const;
    // The pixels to draw into a box of the given device pixels: the whole
    // picture, or a JPEG decoded at 1/2, 1/4 or 1/8 of it when that still covers the box.
    cairo_surface_t* surfaceFor(double width, double height) const;
    // Draws from the copy kept for whole device pixels; false when the box is not such.
    bool drawKept(cairo_t* cr, const cairo_matrix_t& m, cairo_surface_t* s, const Rect& r, double alpha) const;

    // Takes the decode that gave nothing as the picture's: a blank surface, failed() and its handlers told.
    cairo_surface_t* fail() const;

    Jpeg jpeg_;  // empty for images made from pixels
    int width_, height_;
    mutable std::once_flag decodeOnce_;
    mutable std::atomic<bool> decoded_{false};
    mutable std::atomic<bool> failed_{false};
    mutable std::mutex failedMutex_;
    mutable std::vector<std::function<void()>> whenFailed_;
    mutable cairo_surface_t* surface_;
    mutable std::mutex reducedMutex_;
    mutable cairo_surface_t* reduced_ = nullptr;  // the last reduced decode
    mutable int reducedDenom_ = 0;
    // The picture as last sampled into a box of whole device pixels.
    struct Drawn {
        cairo_surface_t* from = nullptr;  // the pixels it was sampled from
        double xx = 0, yy = 0, width = 0, height = 0;
        int pixelsWide = 0, pixelsHigh = 0;
        cairo_surface_t* pixels = nullptr;
    };
    mutable std::mutex drawnMutex_;
    mutable Drawn drawn_;
    double scale_;
    EdgeInsets capInsets_;
    ImageResizingMode mode_ = ImageResizingMode::Stretch;
    bool resizable_ = false;
};

}  // namespace ui
