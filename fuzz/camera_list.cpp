// The camera list's reply: every record's channels split as a tap would
// split them; a camera is opened only with a channel, and every channel
// number is a whole number with a name beside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/ServerReply.h"
#include "video/CameraChannels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto check = [](const CameraChannels& c) {
        if (c.numbers.size() != c.names.size()) std::abort();
        for (const auto& n : c.numbers) {
            if (n.empty() || n.size() > 9) std::abort();
            for (char ch : n)
                if (ch < '0' || ch > '9') std::abort();
        }
    };
    check(CameraChannels::split(text));
    if (auto rows = ServerReply::rows(text))
        for (const auto& row : *rows) {
            auto channels = CameraChannels::of(row);
            check(channels);
            if (channels.usable() && CameraChannels::connection(row).size() != 6) std::abort();
        }
    return 0;
}
