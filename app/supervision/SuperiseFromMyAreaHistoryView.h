/*
 * Declares a list view that holds its rows through a WholeList and its filter controls through
 * shared pointers taken over from the panel builder. Instances come from create, which also runs
 * build; the accessors rely on that, since list_, labels_ and boxes_ are empty before it.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCToggleViewDelegate.h"
#include "ui/View.h"

class CCComboBox;
class CCLabel;
class CCLocalQuery;
class CCToggleView;
class WholeList;
namespace ui {
class ViewController;
}

// One unit's performed inspections (the task screen's history mode): the
// whole history in one request, filtered on the device by type, result and
// inspector, with four counters over the loaded rows.
class SuperiseFromMyAreaHistoryView : public ui::View, public CCToggleViewDelegate {
public:
    // Three rows 28 points apart, with the first at 3: 3 + 28 * 3 = 87.
    static constexpr double kPanelHeight = 87;
    enum Tag { Query = 0 };

    static std::shared_ptr<SuperiseFromMyAreaHistoryView> create(const ui::Rect& frame, const std::string& unitID,
                                                                 ui::ViewController* controller);
    ~SuperiseFromMyAreaHistoryView() override;

    void requestIsRefresh(bool refresh);
    void clickAction(ui::View* sender);
    void toggleAction(CCToggleView* toggleView) override;

    WholeList* list() const { return list_.get(); }
    // at throws for an index outside the four counters, as it does in comboBox for the three
    // boxes.
    CCLabel* counterLabel(int index) const { return labels_.at(index).get(); }
    CCComboBox* comboBox(int index) const { return boxes_.at(index).get(); }

private:
    SuperiseFromMyAreaHistoryView(const ui::Rect& frame, std::string unitID, ui::ViewController* controller);
    void build();
    void updateLabelAndComboBox(const nlohmann::json& rows);

    std::string unitID_;
    // Not owned; it is passed on to the list in build.
    ui::ViewController* controller_;
    std::unique_ptr<WholeList> list_;
    std::unique_ptr<CCLocalQuery> _localQuery;
    std::shared_ptr<CCToggleView> _toggleView;
    std::vector<std::shared_ptr<CCComboBox>> boxes_;
    std::vector<std::shared_ptr<CCLabel>> labels_;
    std::shared_ptr<ui::View> allwaysShowView_, tableArea_;
};
