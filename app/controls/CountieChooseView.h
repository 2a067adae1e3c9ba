#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "controls/CCComboBoxDelegate.h"
#include "controls/AreaCascade.h"

class CCComboBox;
class CountieChooseViewDelegate;
namespace ui {
class Control;
class View;
}  // namespace ui

// The grid-area picker: a card over the whole window with three cascading
// drop-down lists (county, street, community) from the area tree:
//   [{"Counties": name, "CountiesStatus": [{"Street": name,
//     "StreetStatus": [{"Community": name}, ...]}, ...]}, ...]
// "确定" reports the three shown names joined by commas.
class CountieChooseView : public CCComboBoxDelegate, public std::enable_shared_from_this<CountieChooseView> {
public:
    static std::shared_ptr<CountieChooseView> initWithData(const nlohmann::json& tree);
    ~CountieChooseView() override;

    void fadeIn();
    void fadeOut();
    void confirm();
    void selected(CCComboBox* comboBox, unsigned index) override;
    void updateStreet();
    void updateCommunity();

    CountieChooseViewDelegate* delegate() const { return _delegate; }
    void setDelegate(CountieChooseViewDelegate* d) { _delegate = d; }

    CCComboBox* countieBox() const { return _countieBox.get(); }
    CCComboBox* streetBox() const { return _streetBox.get(); }
    CCComboBox* communityBox() const { return _communityBox.get(); }
    ui::View* contentView() const { return _contentView.get(); }
    ui::Control* overlayView() const { return _overlayView.get(); }
    bool isShown() const;
    // The text "确定" reports.
    std::string selectedText() const;

private:
    CountieChooseView() = default;
    void build(const nlohmann::json& tree);

    std::shared_ptr<ui::Control> _overlayView;
    std::shared_ptr<CCComboBox> _countieBox;
    std::shared_ptr<CCComboBox> _streetBox;
    std::shared_ptr<CCComboBox> _communityBox;
    std::shared_ptr<ui::View> _contentView;
    nlohmann::json _all_countie;
    AreaCascade area_;
    CountieChooseViewDelegate* _delegate = nullptr;
};
