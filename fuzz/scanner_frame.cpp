// Arbitrary bytes as a camera picture: the reader's loader (the toolkit's
// picture decoder, PNG or JPEG by the content, bounded to a camera frame) to
// a grey frame, then zbar over the whole frame and over a crop, to the
// scanned texts the screens receive.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "os/CameraReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool png = size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
    static const std::string base = "/tmp/fuzz_scanner_frame." + std::to_string(::getpid());
    const std::string path = base + (png ? ".png" : ".jpg");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    auto frame = os::CameraReader::loadFrame(path);
    if (!frame.ok()) return 0;
    const auto& f = frame.value();
    if (f.width <= 0 || f.height <= 0 || f.pixels.size() != std::size_t(f.width) * std::size_t(f.height)) std::abort();
    // No file makes a frame larger than a camera's.
    if (std::size_t(f.width) * std::size_t(f.height) >
        std::size_t(os::CameraReader::kFrameWidth) * os::CameraReader::kFrameHeight)
        std::abort();
    std::size_t seen = 0;
    for (const auto& s : os::CameraReader::scan(f, {})) seen += s.type.size() + s.data.size();
    for (const auto& s : os::CameraReader::scan(f, {0.25, 0.25, 0.5, 0.5})) seen += s.data.size();
    (void)seen;
    return 0;
}
