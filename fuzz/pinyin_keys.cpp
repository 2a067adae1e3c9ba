// Arbitrary bytes into the pinyin sort keys (hz2py) and into the character
// conversion with every flag combination, with and without a sink, into an
// area of exactly the given size.

#include "device/hzconvert_t.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the size of the conversion area; the rest is the text.
    const size_t area = size ? (data[0] % 64) + 1 : 1;
    const std::string text(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    const char* in = text.c_str();
    const size_t text_length = std::strlen(in);

    hzconvert_t::slot_t slot = hzconvert_t::AllocMemory();
    const int count = g_hz_converter.CellConvertHZToPY_UTF(in, slot);
    check(count >= 0 && count <= hzconvert_t::k_max_keys);
    for (int i = 0; i < count; ++i)
        check(std::strlen((*slot)[i]) <= text_length);
    hzconvert_t::ReleaseMemory(slot, count);

    std::vector<char> out(area); // exactly the area: ASan sees any byte past it
    for (int flags = 0; flags < 32; ++flags) {
        char sink[7] = {};
        const size_t n = hzconvert_t::utf8_to_pinyin(in, out.data(), out.size(), flags & 1, (flags >> 1) & 1,
                                                     (flags >> 2) & 1, (flags >> 3) & 1,
                                                     (flags & 16) ? sink : nullptr);
        check(n < out.size() && out[n] == '\0');
    }
    return 0;
}
