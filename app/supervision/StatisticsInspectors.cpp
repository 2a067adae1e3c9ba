/*
 * Keeps the inspectors of one list as two parallel vectors and turns picker positions or result
 * rows back into the right person. read() fills the vectors and adds to the shared roster,
 * showPicker() freezes the ids under the entries shown, and choice() looks positions up in that
 * frozen list. Labels go through shown(), which counts namesakes in the roster too.
 */
#include "supervision/StatisticsInspectors.h"

#include "controls/CCUITool.h"

#include <algorithm>

#include "ui/MultiSelectPickerView.h"
#include "ui/Screen.h"

StatisticsInspectors::~StatisticsInspectors() {
    if (picker_) picker_->setDelegate(nullptr);
}

bool StatisticsInspectors::read(const std::string& text, bool keepEmptyNames) {
    names_.clear();
    ids_.clear();
    // An empty text is a valid empty list; without this the split would give one empty piece and
    // report a broken text.
    if (text.empty()) return true;
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at = text.find(','); at != std::string::npos; at = text.find(',', from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(text.substr(from));
    // Takes two pieces at a time: "A,1,B" keeps A with 1, leaves B out and returns false, as three
    // pieces are odd.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && !keepEmptyNames) continue;
        names_.push_back(parts[i]);
        ids_.push_back(parts[i + 1]);
        std::pair<std::string, std::string> pair{parts[i], parts[i + 1]};
        // The roster only grows here and holds a pair once, so loading a list again doesn't make
        // an inspector his own namesake.
        if (roster_ && !pair.first.empty() && std::find(roster_->begin(), roster_->end(), pair) == roster_->end())
            roster_->push_back(std::move(pair));
    }
    return parts.size() % 2 == 0;
}

void StatisticsInspectors::share(std::shared_ptr<Roster> roster) { roster_ = std::move(roster); }

std::vector<std::string> StatisticsInspectors::shown(const std::vector<std::string>& names,
                                                     const std::vector<std::string>& ids) const {
    std::vector<std::string> allNames = names, allIds = ids;
    if (roster_)
        for (const auto& [name, id] : *roster_) {
            bool seen = false;
            for (std::size_t i = 0; i < allNames.size() && i < allIds.size(); ++i)
                seen = seen || (allNames[i] == name && allIds[i] == id);
            if (!seen) {
                allNames.push_back(name);
                allIds.push_back(id);
            }
        }
    // The roster's extra pairs are there only to be counted and are cut off again. With A/1 in the
    // list and A/2 in the roster, the result is just "A（1）".
    auto out = entries(allNames, allIds);
    out.resize(names.size());
    return out;
}

void StatisticsInspectors::showPicker(ui::MultiSelectPickerViewDelegate* delegate) {
    // The old picker must not report any more: its positions would be looked up in the new
    // shownIds_.
    if (picker_) picker_->setDelegate(nullptr);
    shownIds_ = ids_;
    picker_ = std::make_shared<ui::MultiSelectPickerView>(CCUITool::multiSelectPickerFrame(), shown(names_, ids_));
    picker_->setDelegate(delegate);
    picker_->show();
}

std::pair<std::string, std::string> StatisticsInspectors::choice(const std::vector<std::string>& entries,
                                                                 const std::vector<int>& positions) const {
    std::vector<std::string> chosen;
    // Positions outside the shown list are skipped.
    for (int p : positions)
        if (p >= 0 && static_cast<std::size_t>(p) < shownIds_.size()) chosen.push_back(shownIds_[static_cast<std::size_t>(p)]);
    return {joined(entries), joined(chosen)};
}

std::vector<std::string> StatisticsInspectors::entries(const std::vector<std::string>& names,
                                                       const std::vector<std::string>& ids) {
    // Names A, B, A with ids 1, 2, 3 give "A（1）", "B", "A（3）"; empty names stay as they are.
    std::vector<std::string> out = names;
    for (std::size_t i = 0; i < names.size() && i < ids.size(); ++i)
        if (!names[i].empty() && std::count(names.begin(), names.end(), names[i]) > 1)
            out[i] = names[i] + "（" + ids[i] + "）";
    return out;
}

void StatisticsInspectors::nameApart(nlohmann::json& rows, const char* key) const {
    if (!rows.is_array()) return;
    auto text = [](const nlohmann::json& row, const char* key) {
        auto it = row.is_object() ? row.find(key) : row.end();
        return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::vector<std::string> names = names_, ids = ids_;  // one entry per inspector
    for (const auto& row : rows) {
        std::string name = text(row, key), id = text(row, "Censor");
        bool seen = false;
        for (std::size_t i = 0; i < names.size(); ++i) seen = seen || (names[i] == name && ids[i] == id);
        // A pair already known is not added twice, which would make one person with several rows
        // look like two.
        if (!seen && !id.empty()) {
            names.push_back(name);
            ids.push_back(id);
        }
    }
    auto named = shown(names, ids);
    for (auto& row : rows)
        for (std::size_t i = 0; i < names.size(); ++i)
            if (row.is_object() && text(row, key) == names[i] && text(row, "Censor") == ids[i]) row[key] = named[i];
}

std::string StatisticsInspectors::joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out;
}
