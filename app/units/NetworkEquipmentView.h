#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "controls/CCComboBoxDelegate.h"
#include "kit/FilterListView.h"

// Fire-safety products page by page, coloured by the days of life cycle
// left, with drop-downs filled from an option request, a life-cycle choice,
// a keyword or a scanned product tag, and the three counters of the server.
// Two configurations: a unit's facilities (the unit record's "消防设施" tab)
// and the components of one floor plan (ComponentListController).
class NetworkEquipmentView : public FilterListView, public CCComboBoxDelegate {
public:
    static constexpr const char* kLifeCycleAll = "--全部--";

    // The facilities of the unit with that number.
    static std::shared_ptr<NetworkEquipmentView> forUnit(const ui::Rect& frame, const std::string& id);
    // The components of a floor plan (its row with "BuildingNo" and "Planeno").
    static std::shared_ptr<NetworkEquipmentView> forPlan(const ui::Rect& frame, const nlohmann::json& plan);

    struct Kind {
        std::string optionPath, pagePath;     // pagePath: "%i" the page
        BNetworkHelper::Parameters parameters;  // before "Search"
        std::vector<std::string> optionKeys;  // of the drop-downs before the life cycle
        int detailView;
        bool separators;
    };
    NetworkEquipmentView(const ui::Rect& frame, FilterListConfig config, Kind kind);

    // The drop-downs, the life cycle ("" until chosen), the scanned tag, the keyword.
    std::string searchText() const override;
    void selected(CCComboBox* comboBox, unsigned index) override;
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    void willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;

    const std::string& lifeCycle() const { return lifeCycle_; }

protected:
    void didBuild() override;
    void requestOptions() override;
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;

private:
    Kind kind_;
    std::string lifeCycle_;
    bool optionsAsked_ = false;  // an options request is on its way
};
