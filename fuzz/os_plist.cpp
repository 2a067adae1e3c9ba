// Property lists (InterfaceURL.plist) through the platform's reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/Json.h"
#include "os/PropertyList.h"

// Parses the bytes as a property list and, when that succeeds, dumps the result as JSON text,
// which is dropped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto list = os::PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (list) (void)os::Json::dump(*list);
    return 0;
}
