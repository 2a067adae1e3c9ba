/*
 * Box-filters source rows into an image surface. Each source row goes through addRow or skipRow,
 * and both advance the same row counter. addRow adds pixels into per-column sums, and flush turns
 * the sums into one target row when the input moves on to the next one or the source ends.
 * wantsRow only advises the caller, as addRow sums whatever it is given.
 */
#include "ui/ImageRowScaler.h"

#include <cairo.h>

#include <algorithm>

namespace ui {

// Column bounds are rounded up: 10 source columns into 4 give 0, 3, 5, 8, 10, so runs of 3, 2, 3
// and 2. The width never exceeds the source's, so no run is empty.
ImageRowScaler::ImageRowScaler(int sourceWidth, int sourceHeight, cairo_surface_t* target)
    : sourceWidth_(std::max(1, sourceWidth)),
      sourceHeight_(std::max(1, sourceHeight)),
      width_(std::min(cairo_image_surface_get_width(target), sourceWidth_)),
      height_(std::min(cairo_image_surface_get_height(target), sourceHeight_)),
      target_(target),
      firstColumn_(std::size_t(std::max(1, width_)) + 1, 0),
      sums_(std::size_t(std::max(1, width_)) * 4, 0),
      stride_(std::max(1, sourceHeight_ / std::max(1, height_) / 4)) {
    // Source column x falls into target column x * width / sourceWidth: each
    // target column takes a run of them.
    for (int t = 0; t <= width_; ++t)
        firstColumn_[std::size_t(t)] =
            std::uint32_t((std::int64_t(t) * sourceWidth_ + width_ - 1) / std::max(1, width_));
    cairo_surface_flush(target_);
}

void ImageRowScaler::addRow(const std::uint32_t* row) {
    if (y_ >= sourceHeight_ || width_ <= 0 || height_ <= 0) return;
    const int to = int(std::int64_t(y_) * height_ / sourceHeight_);
    // Flush before targetRow_ changes, since it writes to the row stored there.
    if (to != targetRow_) flush();
    targetRow_ = to;
    std::uint64_t* sums = sums_.data();
    for (int t = 0; t < width_; ++t, sums += 4) {
        // A run is at most 16384 wide: its sums fit 32 bits.
        std::uint32_t b = 0, g = 0, r = 0, a = 0;
        for (std::uint32_t x = firstColumn_[std::size_t(t)], end = firstColumn_[std::size_t(t) + 1]; x < end; ++x) {
            const std::uint32_t p = row[x];
            b += p & 0xFF;
            g += (p >> 8) & 0xFF;
            r += (p >> 16) & 0xFF;
            a += p >> 24;
        }
        sums[0] += b;
        sums[1] += g;
        sums[2] += r;
        sums[3] += a;
    }
    ++rowsIn_;
    if (++y_ == sourceHeight_) flush();
}

void ImageRowScaler::skipRow() {
    if (y_ >= sourceHeight_) return;
    // The last source row may be a skipped one, so the rows already summed are written here too.
    if (++y_ == sourceHeight_) flush();
}

void ImageRowScaler::flush() {
    if (rowsIn_ == 0) return;
    auto* out = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target_) +
                                                 std::size_t(targetRow_) * cairo_image_surface_get_stride(target_));
    for (int x = 0; x < width_; ++x) {
        const double inverse =
            1.0 / (double(firstColumn_[std::size_t(x) + 1] - firstColumn_[std::size_t(x)]) * rowsIn_);
        std::uint64_t* s = &sums_[std::size_t(x) * 4];
        std::uint32_t p = 0;
        // Adding 0.5 rounds to nearest; a mean of 255 still truncates to 255 and cannot spill into
        // the next channel.
        for (int c = 0; c < 4; ++c) p |= std::uint32_t(double(s[c]) * inverse + 0.5) << (8 * c);
        out[x] = p;
        s[0] = s[1] = s[2] = s[3] = 0;
    }
    rowsIn_ = 0;
}

}  // namespace ui
