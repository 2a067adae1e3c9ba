/*
 * Converts between a work item's single text and its check points, and builds the JSON body that
 * carries a record. Reading goes through split twice, first into points and then into fields,
 * while writing joins titles and results with the same two separators, so both sides must change
 * together. The functions do not depend on any order of calls.
 */
#include "maintenance/WorkItemRecord.h"

namespace {

// Gives one part more than there are separators, so an empty text yields one empty part. sep must
// not be empty, or the search would never advance.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + sep.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

}  // namespace

std::vector<WorkItemRecord::CheckPoint> WorkItemRecord::checkPoints(const std::string& taskContent) {
    std::vector<CheckPoint> points;
    // split would return one empty part here, which would show as a blank check point.
    if (taskContent.empty()) return points;
    for (const auto& item : split(taskContent, "Ω")) {
        auto fields = split(item, "Φ");
        auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
        points.push_back({field(0), field(1), field(2), field(3)});
    }
    return points;
}

std::string WorkItemRecord::taskContent(const std::vector<std::string>& titles, const std::vector<std::string>& results) {
    std::string out;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (i) out += "Ω";
        out += titles[i] + "Φ" + (i < results.size() ? results[i] : std::string());
    }
    return out;
}

const std::vector<std::string>& WorkItemRecord::keys() {
    static const std::vector<std::string> k = {"No",        "TaskContent",       "TaskResults", "Laidtime",
                                               "TaskApproach", "TaskExplain",    "Systemname",  "RequireFinishTime",
                                               "TagType",   "EquipmentTag",      "Remark",      "EmplacedTime",
                                               "EmplacedResult", "ImageDescription", "Imagetime"};
    return k;
}

std::string WorkItemRecord::body(const std::string& wrapper, const RecordText::Members& members) {
    return "{" + RecordText::quoted(wrapper) + ":[" + RecordText::json(members) + "]}";
}

std::string WorkItemRecord::listedDescription(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ',') out += c;
    return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, and only C3
// counts, giving 1.
std::size_t WorkItemRecord::characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
