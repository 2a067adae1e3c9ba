/*
 * Shrinks pictures by drawing them into a bitmap of scale 1, and encodes them as JPEG. The quality
 * form of compressImage fits the picture through compressedImage, measures the first JPEG and may
 * encode again; the size form fills and crops. The path forms load a file first and can also write
 * the result.
 */
#include "Common/CompressImage.h"

#include <algorithm>
#include <cstdio>

#include "os/FileManager.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"

namespace {
std::string_view bytesView(const std::vector<std::uint8_t>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}
}  // namespace

double CompressImage::recompressQuality(double p, std::size_t n) {
    p = std::clamp(p, 0.0, 1.0);
    if (n <= kMaxBytes) return p;
    // With p 0.8, 100,000 bytes give 0.4, while 200,000 give 0.2, which is raised to 0.3. The
    // floor is the smaller of p and kMinQuality, so a caller's 0.2 stays 0.2 and the second
    // encoding never has a higher quality than the first.
    double q = p * double(kMaxBytes) / double(n);
    return std::max(q, std::min(p, kMinQuality));
}

std::shared_ptr<ui::Image> CompressImage::compressImage(const std::shared_ptr<ui::Image>& image, double p) {
    auto fitted = compressedImage(image, {kMaxWidth, kMaxHeight});
    if (!fitted) return nullptr;
    p = std::clamp(p, 0.0, 1.0);
    auto first = fitted->jpegData(p);
    if (first.empty()) return nullptr;
    double q = recompressQuality(p, first.size());
    if (first.size() <= kMaxBytes) return ui::Image::imageWithData(first);
    // The second encoding starts from the fitted picture, not from the first JPEG, so the losses
    // of the two do not add up.
    return ui::Image::imageWithData(fitted->jpegData(q));
}

std::shared_ptr<ui::Image> CompressImage::compressedImage(const std::shared_ptr<ui::Image>& image, ui::Size size) {
    if (!image) return nullptr;
    double W = float(size.width), H = float(size.height);
    ui::Size s0 = image->size();
    double w = s0.width, h = s0.height;
    if (w <= W && h <= H) return image;
    if (w <= 0 || h <= 0) return nullptr;
    // The smaller ratio keeps both sides inside the box: 1200 × 800 in 320 × 480 takes 320/1200
    // and becomes 320 × 213.
    double s = std::min(W / w, H / h);
    // A very thin picture could round to zero on one side; at least one pixel is kept.
    ui::Size out{std::max(1.0, std::round(w * s)), std::max(1.0, std::round(h * s))};
    auto ctx = ui::GraphicsContext::createBitmap(out, 1.0);
    if (!ctx) return nullptr;
    ctx->drawImage(*image, ui::Rect(0, 0, out.width, out.height));
    if (image->failed()) return nullptr;  // its data gave no pixel: no blank copy
    return ctx->makeImage();
}

std::shared_ptr<ui::Image> CompressImage::compressImage(const std::shared_ptr<ui::Image>& image, ui::Size size) {
    if (!image) return nullptr;
    double W = size.width, H = size.height;
    ui::Size s0 = image->size();
    double w = s0.width, h = s0.height;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return nullptr;
    double sx = W / w, sy = H / h;
    // The larger ratio covers the whole target: 400 × 200 into 100 × 100 takes 0.5, is drawn 200 ×
    // 100 and starts at x = -50, losing 50 on each side.
    double s = std::max(sx, sy);
    double dw = w * s, dh = h * s;
    double x = 0, y = 0;
    if (sx > sy)
        y = (H - dh) / 2;
    else if (sx < sy)
        x = (W - dw) / 2;
    auto ctx = ui::GraphicsContext::createBitmap({W, H}, 1.0);
    if (!ctx) return nullptr;
    ctx->drawImage(*image, ui::Rect(x, y, dw, dh));
    if (image->failed()) return nullptr;
    return ctx->makeImage();
}

std::shared_ptr<ui::Image> CompressImage::compressPathImage(const std::string& path, ui::Size size,
                                                            const std::optional<std::string>& toPath) {
    auto result = compressImage(ui::Image::imageWithContentsOfFile(path), size);
    if (result && toPath) {
        auto st = os::FileManager::writeFileAtomically(*toPath, bytesView(result->jpegData(1.0)));
        // A failed write is only printed; the caller still gets the picture.
        if (!st.ok()) std::printf("compressPathImage: %s\n", st.error().c_str());
    }
    return result;
}

std::vector<std::uint8_t> CompressImage::compressPathImage(const std::string& path, double quality,
                                                           const std::optional<std::string>& toPath) {
    auto image = ui::Image::imageWithContentsOfFile(path);
    if (!image) return {};
    auto bytes = image->jpegData(std::clamp(quality, 0.0, 1.0));
    // An empty encoding is not written, so a file already at the target stays as it was.
    if (toPath && !bytes.empty()) {
        auto st = os::FileManager::writeFileAtomically(*toPath, bytesView(bytes));
        if (!st.ok()) std::printf("compressPathImage: %s\n", st.error().c_str());
    }
    return bytes;
}
