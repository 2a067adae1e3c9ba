// Arbitrary text through the address helpers every request goes through:
// escaping is idempotent where it promises to be, and never lets a byte
// through that may not stand in an address.
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string component = os::Url::escapeComponent(text);
    for (unsigned char c : component)
        if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%')) std::abort();
    (void)os::Url::escapeQueryValue(text);
    std::string address = os::Url::escapeAddress(text);
    for (unsigned char c : address)
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
            std::abort();
    // Escapes already present stay: a second pass changes nothing.
    if (os::Url::escapeUrl(address) != address) std::abort();
    std::string trimmed = os::Url::trimWhitespace(text);
    if (trimmed.size() > size || os::Url::trimWhitespace(trimmed) != trimmed) std::abort();
    return 0;
}
