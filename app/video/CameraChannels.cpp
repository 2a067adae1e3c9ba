/*
 * Parses a camera's channel text into two lists and gathers the values needed to connect. Numbers
 * and names are pushed together, so equal indexes belong to the same channel. For "
 * 01|Gate,2,x|Yard" only the first entry is kept, as number "1" and name "Gate".
 */
#include "video/CameraChannels.h"

#include <cctype>

#include "kit/ServerReply.h"

namespace {
std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}
}  // namespace

CameraChannels CameraChannels::split(const std::string& text) {
    CameraChannels out;
    std::size_t start = 0;
    // The last entry has no comma, so its end is the text's size and start then passes it, ending
    // the loop. Empty text gives one empty entry, which is skipped.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string entry = text.substr(start, comma - start);
        start = comma + 1;
        const std::size_t bar = entry.find('|');
        if (bar == std::string::npos) continue;
        const std::string number = trimmed(entry.substr(0, bar));
        // At most nine digits keeps the value below the 32-bit int limit, so stoi cannot throw out
        // of range.
        bool digits = !number.empty() && number.size() <= 9;
        for (char c : number) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits) continue;
        out.numbers.push_back(std::to_string(std::stoi(number)));
        // The name is everything after the first bar, untrimmed; it may be empty or hold further
        // bars.
        out.names.push_back(entry.substr(bar + 1));
    }
    return out;
}

CameraChannels CameraChannels::of(const nlohmann::json& record) { return split(ServerReply::text(record, "Channel")); }

std::vector<std::string> CameraChannels::connection(const nlohmann::json& record) {
    return {ServerReply::text(record, "Ip"), ServerReply::text(record, "Port"), ServerReply::text(record, "SN"),
            "guest", "", "1"};
}
