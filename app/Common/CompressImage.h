#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace ui {
class Image;
}

// Shrinks and re-encodes photos before they are shown in a photo slot and
// uploaded. Class operations only; they run on the caller's thread.
class CompressImage {
public:
    // The box every picked photo is fitted into, and the JPEG size above
    // which it is encoded again at a lower quality.
    static constexpr double kMaxWidth = 320;
    static constexpr double kMaxHeight = 480;
    static constexpr std::size_t kMaxBytes = 50000;
    // The re-encode never goes below this quality.
    static constexpr double kMinQuality = 0.3;

    // Fits the picture within 320 × 480 and encodes it as JPEG at the
    // caller's quality; a result above 50,000 bytes is encoded again at that
    // quality scaled down by 50000/n (not below kMinQuality). Nothing for no
    // picture or one without area.
    static std::shared_ptr<ui::Image> compressImage(const std::shared_ptr<ui::Image>& image, double compressPercent);
    // The quality of the second encoding for a first JPEG of n bytes.
    static double recompressQuality(double compressPercent, std::size_t n);

    // Fits within the size keeping the aspect ratio, never enlarging (the
    // same picture when it already fits). Nothing for a zero width or height.
    static std::shared_ptr<ui::Image> compressedImage(const std::shared_ptr<ui::Image>& image, ui::Size size);
    // Fills exactly the size keeping the aspect ratio; the overflow is cut
    // evenly from both sides.
    static std::shared_ptr<ui::Image> compressImage(const std::shared_ptr<ui::Image>& image, ui::Size size);
    // compressImage(size) of the picture in a file; with a target path also
    // writes the result there as JPEG of quality 1.0. Nothing when the file is
    // no picture (and then nothing is written).
    static std::shared_ptr<ui::Image> compressPathImage(const std::string& path, ui::Size size,
                                                        const std::optional<std::string>& toPath = std::nullopt);
    // JPEG bytes of the picture in a file at the quality; with a target path
    // also writes them there. Empty when the file is no picture.
    static std::vector<std::uint8_t> compressPathImage(const std::string& path, double compressPersent,
                                                       const std::optional<std::string>& toPath = std::nullopt);
};
