// Server replies through the platform's JSON parser and tolerant readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/Json.h"

// Bytes that fail to parse end the run early. A parsed reply of whatever shape goes through the
// typed readers, a bounded walk of its rows and a dump; the results are dropped, so only a crash
// or sanitizer report makes an input fail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = os::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    const nlohmann::json& reply = *parsed;
    for (const char* key : {"returnCode", "returnMsg", "returnStatus", "id"}) {
        (void)os::Json::text(reply, key);
        (void)os::Json::integer(reply, key);
        (void)os::Json::number(reply, key);
        (void)os::Json::boolean(reply, key);
    }
    const nlohmann::json& rows = os::Json::array(reply, "returnStatus");
    // At most 64 rows are walked, so a huge array can't slow the run.
    for (std::size_t i = 0; i < rows.size() && i < 64; ++i) {
        const nlohmann::json& row = os::Json::at(rows, i);
        if (row.is_object())
            for (const auto& item : row.items()) (void)os::Json::toText(item.value());
    }
    (void)os::Json::dump(reply);
    return 0;
}
