#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace peers {

// What a performed demo inspection found, told one way wherever it is shown:
// the detail opened from a history or statistics row carries that row's
// unit, result, inspector and time, and its checklist answers, hazard
// count, legal documents, photos and deadline follow from the result.
class InspectionFindings {
public:
    // The checklist the demo tasks carry (groups "Ω", items "Φ", parts "Ψ").
    static const char* const kChecklist;

    // The demo data's record of a unit ("U0001"; its basic information), an
    // empty object when there is none; and a unit's id by its name.
    static const nlohmann::json& unit(const std::string& id);
    static std::string unitIdOf(const std::string& name);

    // The detail record of a performed inspection from its list row
    // (TaskId, UnitId or NetworkingUnits, InspectionResults, CheckContact,
    // CheckTime, CheckType; Lasttime when known). `base` is the server's
    // "http://127.0.0.1:PORT/" (its photos' address).
    static nlohmann::json detail(const nlohmann::json& row, const std::string& base);

    // A text's pieces between separators ("" is one empty piece).
    static std::vector<std::string> split(const std::string& text, const std::string& sep);

    // The checklist with each item's answer and remark (parts 1 and 2) from
    // an answer text ("answer Φ remark Φ ..." per group, groups split at "Ω").
    static std::string answered(const std::string& work, const std::string& content);
};

}  // namespace peers
