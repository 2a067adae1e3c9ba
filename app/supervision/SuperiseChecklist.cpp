/*
 * Turns the checklist text and the answers text into groups of items, and the answers back into
 * text. read() matches the two by position alone: group g with answer group g, and item k with the
 * pieces 2k and 2k+1 of that group. So encode() has to write an answer and a remark for each item,
 * and a typed remark must not bring in a separator, which remarkText() sees to.
 */
#include "supervision/SuperiseChecklist.h"

namespace {

const std::string& at(const std::vector<std::string>& v, std::size_t i) {
    // Static, so that the returned reference stays valid after the call.
    static const std::string empty;
    return i < v.size() ? v[i] : empty;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement is never itself replaced.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string SuperiseChecklist::Item::answer() const {
    return selected >= 0 && selected < static_cast<int>(options.size()) ? options[selected] : std::string();
}

std::vector<std::string> SuperiseChecklist::split(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
        out.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    out.push_back(text.substr(from));
    return out;
}

// While read() runs, an answer that matches no option leaves option 0 selected, as set just
// before.
bool SuperiseChecklist::select(Item& item, const std::string& answer) {
    for (std::size_t i = 0; i < item.options.size(); ++i) {
        if (item.options[i] == answer) {
            item.selected = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

SuperiseChecklist SuperiseChecklist::read(const std::optional<std::string>& workContent, const std::string& content) {
    SuperiseChecklist list;
    if (!workContent) return list;
    const bool answered = !content.empty();
    std::vector<std::string> entries = answered ? split(content, kGroupSeparator) : std::vector<std::string>{};
    std::vector<std::string> groupTexts = split(*workContent, kGroupSeparator);
    for (std::size_t g = 0; g < groupTexts.size(); ++g) {
        std::vector<std::string> fields = split(groupTexts[g], kFieldSeparator);
        std::vector<std::string> answers;
        bool groupAnswered = answered && g < entries.size();
        if (groupAnswered) answers = split(entries[g], kFieldSeparator);
        Group group;
        group.title = fields[0];
        // Field 0 is the group's title, so item j has answer pair k = j - 1. With the answers
        // "noΦlateΦyes", item 1 gets "no" and "late"; item 2 gets "yes" and keeps its default
        // remark, since piece 3 doesn't exist.
        for (std::size_t j = 1; j < fields.size(); ++j) {
            std::vector<std::string> parts = split(fields[j], kPartSeparator);
            Item item;
            item.title = at(parts, 0);
            item.hint = at(parts, 1);
            item.defaultRemark = at(parts, 2);
            // Whatever follows the three fixed parts is an option; an item with three parts or
            // fewer has none and selects -1.
            if (parts.size() > 3) item.options.assign(parts.begin() + 3, parts.end());
            item.selected = item.options.empty() ? -1 : 0;
            std::size_t k = j - 1;
            item.remark = item.defaultRemark;
            // An item the stored answers do not reach keeps the defaults.
            if (groupAnswered && 2 * k + 1 < answers.size()) {
                select(item, answers[2 * k]);
                item.remark = answers[2 * k + 1];
            } else if (groupAnswered && 2 * k < answers.size()) {
                select(item, answers[2 * k]);
            }
            group.items.push_back(std::move(item));
        }
        list.groups.push_back(std::move(group));
    }
    return list;
}

std::string SuperiseChecklist::withoutSeparators(const std::string& typed) {
    std::string text = typed;
    replaceAll(text, kFieldSeparator, "φ");
    replaceAll(text, kGroupSeparator, "ω");
    replaceAll(text, kPartSeparator, "ψ");
    return text;
}

std::string SuperiseChecklist::remarkText(const std::string& typed) {
    if (typed.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return kNoRemark;
    return withoutSeparators(typed);
}

// Two items of one group, "yes" with a blank remark and "no" with "broken", give
// "yesΦ无ΦnoΦbroken". Titles are not written, so the text can be read only beside its checklist.
std::string SuperiseChecklist::encode() const {
    std::string out;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g) out += kGroupSeparator;
        const Group& group = groups[g];
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            if (i) out += kFieldSeparator;
            // Options come from the checklist, split at the separators, so
            // they hold none.
            out += group.items[i].answer();
            out += kFieldSeparator;
            out += remarkText(group.items[i].remark);
        }
    }
    return out;
}
