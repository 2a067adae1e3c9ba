// The screens' reading of server replies: the envelope's rows and
// every value of every record read as text, number, comma list and id.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/ServerReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto read = [](const nlohmann::json& record) {
        if (!record.is_object()) return;
        for (const auto& [key, value] : record.items()) {
            (void)ServerReply::text(record, key);
            (void)ServerReply::number(record, key);
            (void)ServerReply::split(record, key);
            // An id is never blank, nor a spelling of zero or null.
            std::string id = ServerReply::id(record, key);
            if (id == "0" || id == "-0" || id == "null" || id == "<null>" || id == "undefined" ||
                (!id.empty() && id.find_first_not_of(" \t\r\n") == std::string::npos))
                __builtin_trap();
        }
    };
    if (auto reply = ServerReply::object(text)) read(*reply);
    if (auto rows = ServerReply::rows(text))
        for (const auto& row : *rows) read(row);
    return 0;
}
