// Downloaded pictures (PNG, JPEG or bitmap bytes) through the toolkit's
// decoder, as a pan-and-pinch view takes them (the general bound) and as a
// thumbnail does (decoded for its box), then the operations the screens
// apply to them. A file declaring a huge picture in few bytes costs no more
// than the bound: CI runs this target under a memory limit; and a file
// costs what its pixels cost whatever the shape of its data (scans, image
// data past the rows): CI bounds each input's time. A picture that fails
// when it is first drawn reads as nothing and gives no file data.
#include <cstddef>
#include <cstdint>

#include "ui/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ui::Image::Bytes bytes(data, data + size);
    auto image = ui::Image::imageWithData(bytes);
    if (!image) return 0;
    if (image->pixelWidth() <= 0 || image->pixelHeight() <= 0) __builtin_trap();
    if (image->pixelWidth() > ui::Image::kMaxSide || image->pixelHeight() > ui::Image::kMaxSide ||
        std::int64_t(image->pixelWidth()) * image->pixelHeight() > ui::Image::kMaxPixels)
        __builtin_trap();
    const ui::Color last = image->pixel(image->pixelWidth() - 1, image->pixelHeight() - 1);
    if (image->failed() && (last.alpha() != 0 || !image->pngData().empty())) __builtin_trap();
    if (image->pixelWidth() * image->pixelHeight() <= 512 * 512) {
        (void)image->scaledToSize(ui::Size{16, 16});
        (void)image->rotated(90);
        (void)image->pngData();
    }
    // A thumbnail of 76 points at 2 pixels a point holds no more pixels than that.
    auto thumb = ui::Image::imageWithData(bytes, 2.0, ui::Size{152, 152});
    if (!thumb) return 0;
    if (std::int64_t(thumb->pixelWidth()) * thumb->pixelHeight() > 152 * 152) __builtin_trap();
    (void)thumb->pixel(thumb->pixelWidth() / 2, thumb->pixelHeight() / 2);
    return 0;
}
