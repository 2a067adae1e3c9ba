#pragma once
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/AlertViewDelegate.h"
#include "ui/TextFieldDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class Button;
class Control;
class Label;
class TextField;
}  // namespace ui
class BNetworkHelper;

// The first screen: phone, account and password; the two-stage login (the
// address service, then the server) or, without a network, the offline
// login with the remembered values.
class LoginController : public ui::ViewController, public ui::TextFieldDelegate, public ui::AlertViewDelegate {
public:
    static constexpr double kStage1Timeout = 20;
    static constexpr double kStage2Timeout = 30;
    // The defaults key of the server base address saved with the login.
    static constexpr const char* kServerKey = "login_server";

    // What a login opens: the main menu unless a factory is set.
    using MainFactory = std::function<std::shared_ptr<ui::ViewController>()>;
    static void setMainControllerFactory(MainFactory factory);

    static bool connectedToNetwork();

    // The time-outs of the two stages (kStage1Timeout and kStage2Timeout
    // unless set; tests set short ones).
    void setTimeOutIntervals(double stage1, double stage2) {
        stage1Timeout_ = stage1;
        stage2Timeout_ = stage2;
    }

    void loadView() override;
    bool prefersNavigationBarHidden() const override { return true; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void onPressCheckBox(ui::Control* sender);
    void loginWhere(ui::Control* sender);
    void goLogin();
    // Fills the session store from a login reply and the typed identity.
    void parseUserInfo(const nlohmann::json& reply);

    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;

    bool textFieldShouldChangeCharactersInRange(ui::TextField* textField, ui::Range range,
                                                const std::string& replacement) override;
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;

    ui::TextField* uPhone() const { return uPhone_.get(); }
    ui::TextField* uID() const { return uID_.get(); }
    ui::TextField* uPWD() const { return uPWD_.get(); }
    ui::Button* isRemberPWD() const { return isRemberPWD_.get(); }
    ui::Button* loginBtn() const { return loginBtn_.get(); }

private:
    void stage1();
    void openMainMenu();
    std::weak_ptr<LoginController> weakSelf();

    std::shared_ptr<ui::Label> lbPhone_, lbName_, lbPSW_;
    std::shared_ptr<ui::TextField> uPhone_, uID_, uPWD_;
    std::shared_ptr<ui::Button> isRemberPWD_, loginBtn_;
    std::shared_ptr<BNetworkHelper> _networkHelper;
    double stage1Timeout_ = kStage1Timeout;
    double stage2Timeout_ = kStage2Timeout;
};
