#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/AreaUnitListView.h"

namespace ui {
class Button;
}

// The networked units a notification can go to, page by page under the
// unit list's area drop-downs, keyword and tag scan. A tap chooses or
// un-chooses a unit; the units chosen (matched by "Unitname") read "取消"
// when their page is loaded. A bar under the list counts the choice and
// chooses or drops every loaded unit.
class NotificationChooseView : public AreaUnitListView {
public:
    static constexpr double kBottomBar = 35;

    explicit NotificationChooseView(const ui::Rect& frame);

    // The units chosen so far (unit records); the count shows their number.
    void setChoosedArray(nlohmann::json units);
    const nlohmann::json& choosedArray() const { return _choosedArray; }

    // Marks the loaded units that are chosen and redraws the table.
    void forChoosedUnit();
    void addChoose(const nlohmann::json& unit);
    void cancelChoose(const std::string& unitName);
    // "全部选择": exactly the loaded units; "全部取消": none.
    void chooseAll();
    void cancelAll();

    ui::Button* choosedBtn() const { return _choosedBtn.get(); }
    ui::View* bottomView() const { return _bottomView.get(); }

    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void toggleAction(CCToggleView* toggleView) override;

protected:
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json&) override { return nullptr; }
    void didBuild() override;

private:
    void showCount();
    // The table between the column titles and the bottom bar.
    void fitTable();

    nlohmann::json _choosedArray = nlohmann::json::array();
    std::shared_ptr<ui::View> _bottomView;
    std::shared_ptr<ui::Button> _choosedBtn, _allChooseBtn, _allCancelBtn;
};
