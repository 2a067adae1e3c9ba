// The monitoring screens' reading of server replies: the envelope's rows and
// every value of every record read as text, number and comma list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitoring/MonitorReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto read = [](const nlohmann::json& record) {
        if (!record.is_object()) return;
        for (const auto& [key, value] : record.items()) {
            (void)MonitorReply::text(record, key);
            (void)MonitorReply::number(record, key);
            (void)MonitorReply::split(record, key);
        }
    };
    if (auto reply = MonitorReply::object(text)) read(*reply);
    if (auto rows = MonitorReply::rows(text))
        for (const auto& row : *rows) read(row);
    return 0;
}
