// Arbitrary bytes as a location track file: read through the location
// service's own file reader, each fix a finite coordinate.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "os/LocationService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/fuzz_location_track." + std::to_string(::getpid());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    auto track = os::LocationService::readTrack(path);
    if (track.ok())
        for (const auto& fix : track.value())
            if (!std::isfinite(fix.latitude) || !std::isfinite(fix.longitude)) std::abort();
    return 0;
}
