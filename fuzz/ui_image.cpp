// Downloaded pictures (PNG or JPEG bytes) through the toolkit's decoder, then
// the operations the screens apply to them.
#include <cstddef>
#include <cstdint>

#include "ui/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = ui::Image::imageWithData(ui::Image::Bytes(data, data + size));
    if (!image) return 0;
    if (image->pixelWidth() <= 0 || image->pixelHeight() <= 0) __builtin_trap();
    (void)image->pixel(image->pixelWidth() - 1, image->pixelHeight() - 1);
    if (image->pixelWidth() * image->pixelHeight() <= 512 * 512) {
        (void)image->scaledToSize(ui::Size{16, 16});
        (void)image->rotated(90);
        (void)image->pngData();
    }
    return 0;
}
