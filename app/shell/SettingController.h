#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/AlertViewDelegate.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class AlertView;
class Button;
class View;
}  // namespace ui
class CCLabel;

// Settings and help: the switches of push messages, sound and vibration (the
// first row also opens the push inbox), the personal information, the help
// text with the support line and the version.
class SettingController : public ui::ViewController,
                          public ui::TableViewDataSource,
                          public ui::TableViewDelegate,
                          public ui::AlertViewDelegate {
public:
    static constexpr const char* kSupportPhone = "4008119119";
    static constexpr double kRowHeight = 35;
    static constexpr double kHeaderHeight = 15;
    // Tags of the switches and of the back button.
    enum { TagPush = 0, TagVoice = 1, TagVibrate = 2, TagBack = -1 };

    SettingController();

    // A switch or the back button.
    void clickAction(ui::View* sender);
    // The personal information alert (built once per screen).
    void getInformation();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView*) override { return static_cast<int>(_dataArray.size()); }
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return kRowHeight; }
    std::optional<double> heightForHeaderInSection(ui::TableView*, int) override { return kHeaderHeight; }
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView* tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;

    ui::TableView* tableView() const { return _tableView.get(); }
    ui::Button* switchPush() const { return _switchPush.get(); }
    ui::Button* switchVoice() const { return _switchVoice.get(); }
    ui::Button* switchVibrate() const { return _switchVibrate.get(); }
    ui::Button* backButton() const { return _back.get(); }

private:
    std::shared_ptr<ui::Button>& switchOfRow(int row);

    std::shared_ptr<ui::Button> _back;
    std::shared_ptr<CCLabel> _titleLabel;
    std::shared_ptr<ui::TableView> _tableView;
    std::vector<std::vector<std::string>> _dataArray;
    std::shared_ptr<ui::Button> _switchPush, _switchVoice, _switchVibrate;
    std::shared_ptr<ui::AlertView> _alertView;
};
