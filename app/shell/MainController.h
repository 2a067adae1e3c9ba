#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/AlertViewDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class AlertView;
class Button;
class Label;
class View;
}  // namespace ui

// The main menu a login opens: the user's name, role and unit over a grid of
// feature buttons that the user's rights allow, a grid every user has, and
// the attendance, application, settings and logout buttons. Each feature
// button opens a tab container or a single screen. While the menu is on the
// navigation stack the user default "login_status" is YES.
class MainController : public ui::ViewController, public ui::AlertViewDelegate {
public:
    // Button tags besides the feature tiles 0 to 9.
    enum Tag { TagApply = 11, TagSetting = 12, TagLogout = 13, TagAttendance = 100 };
    static constexpr double kButtonWidth = 122;
    static constexpr double kButtonHeight = 48;
    static constexpr double kRowStep = 55;
    // The roles of the networked units (they see the application button).
    static bool isUnitRole(const std::string& userType);

    MainController();
    ~MainController() override;

    void loadView() override;
    bool prefersNavigationBarHidden() const override { return true; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // Every button's action, told apart by its tag.
    void clickAction(ui::View* sender);
    void goMyTaskView();
    void goRemoteMonitor();
    void goArea();
    void goAlarmBroadcast();
    void goMyWork();
    void goStatistics();
    void goIndustryNews();
    void goTrain();
    void goCertification();
    // The answer to the logout question ("确定" is index 1).
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;
    // Dismisses the menu when it was presented modally.
    void back();

    // What the screen shows (for tests and tools).
    ui::Label* nameLabel() const { return _message_Name.get(); }
    ui::Label* unitLabel() const { return _message_UserType.get(); }
    const std::vector<std::string>& purview() const { return _purview; }
    // The buttons on the screen, in the order they were placed.
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }

private:
    std::shared_ptr<ui::Button> addButton(int tag, const std::string& normal, const std::string& highlighted,
                                          const ui::Rect& frame);
    void push(std::shared_ptr<ui::ViewController> screen, bool animated);

    std::vector<std::string> _purview;
    std::shared_ptr<ui::Label> _message_Name;
    std::shared_ptr<ui::Label> _message_UserType;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    std::shared_ptr<ui::AlertView> logoutAlert_;
};
