#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ui {
class MultiSelectPickerView;
class MultiSelectPickerViewDelegate;
}  // namespace ui

// The inspectors the statistics filter by: the server names them in one text
// of names and ids alternating ("name,id,name,id,..."). A choice is taken by
// the picker's positions in the list it showed, so two inspectors of one
// name keep their own ids, also when the list is loaded again meanwhile.
class StatisticsInspectors {
public:
    StatisticsInspectors() = default;
    StatisticsInspectors(const StatisticsInspectors&) = delete;
    StatisticsInspectors& operator=(const StatisticsInspectors&) = delete;
    ~StatisticsInspectors();

    // Replaces the pairs with the text's; a pair with an empty name is kept
    // only with keepEmptyNames. False when the text ends with a name without
    // an id: the complete pairs before it are kept.
    bool read(const std::string& text, bool keepEmptyNames);

    // The inspectors all lists of one screen have loaded, shared by them: a
    // name two inspectors carry shows its id in each list, also in a list
    // whose own inspectors hold only one of them.
    using Roster = std::vector<std::pair<std::string, std::string>>;  // name, id
    void share(std::shared_ptr<Roster> roster);

    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& ids() const { return ids_; }

    // A new picker of the names loaded now over the key window (320 by 304
    // points, its top 280 above the screen's bottom), reporting to the delegate.
    void showPicker(ui::MultiSelectPickerViewDelegate* delegate);
    ui::MultiSelectPickerView* picker() const { return picker_.get(); }
    // The picker's choice: the names joined by "," ("" for none) and the ids
    // at its positions in the list it showed, joined by ",".
    std::pair<std::string, std::string> choice(const std::vector<std::string>& entries,
                                               const std::vector<int>& positions) const;

    // The entries the picker shows: each name, and a name that more than
    // one inspector carries with the id that tells them apart ("张伟（P01）").
    static std::vector<std::string> entries(const std::vector<std::string>& names, const std::vector<std::string>& ids);

    // Result rows ({name, Censor: the id, ...}; the name under `key`) whose
    // name more than one inspector carries (in the list loaded or in the
    // rows) get the id beside it, as the picker shows them.
    void nameApart(nlohmann::json& rows, const char* key = "name") const;

    static std::string joined(const std::vector<std::string>& items);

private:
    // Each of the names as the lists show it, the shared roster's namesakes counted.
    std::vector<std::string> shown(const std::vector<std::string>& names, const std::vector<std::string>& ids) const;

    std::vector<std::string> names_, ids_;
    std::shared_ptr<Roster> roster_;
    std::vector<std::string> shownIds_;  // the ids of the list the picker shows
    std::shared_ptr<ui::MultiSelectPickerView> picker_;
};
