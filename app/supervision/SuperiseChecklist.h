#pragma once
#include <optional>
#include <string>
#include <vector>

// A task's checklist with its answers, as a plain value: read from the
// checklist text (`WorkContent`) and the answers text (`Content`), encoded
// back into an answers text. Texts from the server may be short or broken;
// missing parts read as "" and missing answers as the defaults.
//
// WorkContent: groups joined by "Ω"; a group is its title and its items
// joined by "Φ"; an item is title, hint, default remark and options joined
// by "Ψ". Content: per group, answer and remark of each item joined by "Φ";
// the groups joined by "Ω".
class SuperiseChecklist {
public:
    static constexpr const char* kGroupSeparator = "Ω";
    static constexpr const char* kFieldSeparator = "Φ";
    static constexpr const char* kPartSeparator = "Ψ";
    // The remark of an item whose description is blank.
    static constexpr const char* kNoRemark = "无";

    struct Item {
        std::string title;
        std::string hint;
        std::string defaultRemark;
        std::vector<std::string> options;
        int selected = -1;   // index into options; -1 only when there are none
        std::string remark;  // the description as shown

        std::string answer() const;
    };
    struct Group {
        std::string title;
        std::vector<Item> items;
    };

    // No checklist text: no groups. No or empty answers: option 0 and the
    // default remark everywhere.
    static SuperiseChecklist read(const std::optional<std::string>& workContent, const std::string& content);

    // The answers text of the current answers.
    std::string encode() const;

    // A typed description as stored: "无" when blank, else as typed with the
    // three separators replaced by their small letters ("φ", "ω", "ψ"), so
    // they cannot shift the answers after them.
    static std::string remarkText(const std::string& typed);
    static std::string withoutSeparators(const std::string& typed);
    // The text cut at every separator; always at least one piece.
    static std::vector<std::string> split(const std::string& text, const std::string& separator);

    // Selects the first option equal to the answer; false (selection kept)
    // when there is none.
    static bool select(Item& item, const std::string& answer);

    std::vector<Group> groups;
};
