// A work item's result record from arbitrary texts. Input, split at NUL bytes:
// the item's "TaskContent", the choices picked (one a line), the note, the
// photo descriptions (one a line). The check points never read past their
// fields; the record body and each photo's upload description parse back as
// JSON with the values put in, and the photo lists keep one entry per photo.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/ImageUploadInfo.h"
#include "maintenance/WorkItemRecord.h"

namespace {

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        out.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return out;
}

bool validUtf8(std::string_view s) {
    try {
        (void)nlohmann::json(std::string(s)).dump();
        return true;
    } catch (...) {
        return false;
    }
}

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    while (parts.size() < 3) {
        auto at = input.find('\0');
        parts.emplace_back(input.substr(0, at));
        input = at == std::string_view::npos ? std::string_view() : input.substr(at + 1);
    }
    parts.emplace_back(input);
    parts.resize(4);
    const std::string& content = parts[0];
    auto choices = lines(parts[1]);
    const std::string& note = parts[2];
    auto descriptions = lines(parts[3]);

    auto points = WorkItemRecord::checkPoints(content);
    std::vector<std::string> titles, results;
    for (std::size_t i = 0; i < points.size(); ++i) {
        titles.push_back(points[i].title);
        results.push_back(choices.empty() ? "合格" : choices[i % choices.size()]);
    }
    std::string joined = WorkItemRecord::taskContent(titles, results);

    std::string listed, times;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        listed += (i ? "," : "") + WorkItemRecord::listedDescription(descriptions[i]);
        times += (i ? "," : "") + std::string("2026-12-12 10:30:00");
    }
    RecordText::Members members;
    for (const auto& key : WorkItemRecord::keys()) members.push_back({key, ""});
    members[1].second = joined;
    members[10].second = note;
    members[13].second = listed;
    members[14].second = times;
    std::string body = WorkItemRecord::body("Status2", members);

    for (const auto& p : parts)
        if (!validUtf8(p)) return 0;  // the texts a screen holds are UTF-8
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    require(parsed.is_object() && parsed.size() == 1 && parsed["Status2"].is_array() && parsed["Status2"].size() == 1);
    const auto& record = parsed["Status2"][0];
    require(record.size() == members.size());
    for (const auto& [key, value] : members) require(record.value(key, std::string("\x01")) == value);
    // One listed description per photo, whatever was typed.
    if (!descriptions.empty()) {
        std::size_t commas = 0;
        for (char c : listed) commas += c == ',';
        require(commas + 1 == descriptions.size());
    }
    // Points without the separators read back as they were sent.
    bool plain = true;
    for (const auto* list : {&titles, &results})
        for (const auto& t : *list)
            if (t.find("Ω") != std::string::npos || t.find("Φ") != std::string::npos) plain = false;
    if (plain && !titles.empty()) {
        auto again = WorkItemRecord::checkPoints(joined);
        require(again.size() == titles.size());
        for (std::size_t i = 0; i < again.size(); ++i)
            require(again[i].title == titles[i] && again[i].hint == results[i] && again[i].first.empty());
    }
    for (const auto& d : descriptions) {
        ImageUploadInfo info{WorkItemRecord::listedDescription(d), "2026-12-12 10:30:00", "1,4", "58," + note};
        auto text = nlohmann::json::parse(info.json(), nullptr, false);
        require(text.is_object() && text.value("ImageDescription", "") == info.ImageDescription &&
                text.value("Serverid", "") == info.Serverid && text.value("Type", "") == "1,4");
    }
    return 0;
}
