/*
 * Takes a user from the typed phone, account and password to the main menu. loginWhere checks the
 * fields and picks a path. With a network, stage1 asks the address service for the server and
 * goLogin then sends the login there and saves the reply with the identity. Without one, an alert
 * leads to clickedButtonAtIndex, which compares the fields with the saved values and reuses the
 * saved reply. Both paths end in parseUserInfo, which opens the session, and then openMainMenu.
 * The two stages share _networkHelper, so starting a request cancels the one before it.
 */
#include "shell/LoginController.h"

#include <cmath>
#include <cstdio>

#include "Common/BNetworkHelper.h"
#include "Common/ReplyEnvelope.h"
#include "Model/ScreenSession.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "os/Json.h"
#include "os/Url.h"
#include "os/Reachability.h"
#include "os/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/MainController.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TextField.h"

namespace {

// A function-local static is built at first use, so the factory can be set from other static code
// without depending on initialization order. It starts empty, which openMainMenu takes as "use
// MainController".
LoginController::MainFactory& mainFactory() {
    static LoginController::MainFactory factory;
    return factory;
}

// Returns nothing, so callers can show a message and leave in one statement, `return toast(...)`.
// Without a delegate the message is dropped.
void toast(const std::string& text) {
    if (auto* d = AppDelegate::getDelegate()) d->showMessage(text);
}

std::shared_ptr<ui::Label> caption(const ui::Rect& frame, const std::string& text) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setText(text);
    label->setTextColor(ui::Color::whiteColor());
    label->setBackgroundColor(ui::Color::clearColor());
    return label;
}

std::shared_ptr<ui::TextField> field(const ui::Rect& frame, const std::string& placeholder) {
    auto f = std::make_shared<ui::TextField>(frame);
    f->setPlaceholder(placeholder);
    f->setTextColor(ui::Color::blackColor());
    f->setBackgroundColor(ui::Color::whiteColor());
    f->setBorderStyle(ui::TextField::BorderStyle::RoundedRect);
    // The white fill follows the rounded border.
    f->layer().setCornerRadius(6);
    return f;
}

// A reply's record sets as the session store wants them: an object at the
// start of an array, or nothing.
const nlohmann::json& firstRecord(const nlohmann::json& reply, const char* key) {
    const auto& list = os::Json::value(reply, key);
    const auto& first = os::Json::at(list, 0);
    // A first element of another type, such as a string, is swapped for the empty object, so
    // parseUserInfo can look up its keys without testing the record first.
    return first.is_object() ? first : os::Json::emptyObject();
}

}  // namespace

// Passing an empty function brings MainController back. The factory is consulted when the menu
// opens, so a change counts from the next login on.
void LoginController::setMainControllerFactory(MainFactory factory) { mainFactory() = std::move(factory); }

bool LoginController::connectedToNetwork() { return os::Reachability::isReachable(); }

// The controller must already be owned by a shared_ptr, or shared_from_this throws; it can't be
// called from a constructor. The network callbacks hold this weak pointer because the controller
// owns the helper that holds them, and a strong one would keep the screen alive.
std::weak_ptr<LoginController> LoginController::weakSelf() {
    return std::static_pointer_cast<LoginController>(shared_from_this());
}

// Makes the widgets that viewDidLoad, loginWhere and parseUserInfo use without a null check, so it
// has to run before them.
void LoginController::loadView() {
    auto background = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 320, 480));
    background->setFrame(loadFrame());
    background->setImage(ui::Image::imageNamed("Default"));
    // The image view is the root that holds the fields and buttons, so it has to let touches
    // through to them.
    background->setUserInteractionEnabled(true);
    setView(background);

    lbPhone_ = caption({56, 180, 40, 21}, "电话");
    lbName_ = caption({56, 220, 40, 21}, "账号");
    lbPSW_ = caption({56, 260, 40, 21}, "密码");
    background->addSubview(lbPhone_);
    background->addSubview(lbName_);
    background->addSubview(lbPSW_);

    uPhone_ = field({104, 175, 172, 27}, "电话号码");
    uPhone_->setKeyboardType(ui::TextField::KeyboardType::NumberPad);
    uPhone_->setDelegate(this);
    uID_ = field({104, 215, 172, 27}, "账号");
    uID_->setFont(ui::Font::fontWithName("Arial", 18));
    uPWD_ = field({104, 255, 172, 27}, "密码");
    uPWD_->setSecureTextEntry(true);
    uPWD_->setDelegate(this);
    background->addSubview(uPhone_);
    background->addSubview(uID_);
    background->addSubview(uPWD_);

    isRemberPWD_ = std::make_shared<ui::Button>(ui::Rect(55, 305, 18, 18));
    isRemberPWD_->setImage(ui::Image::imageNamed("checkbox_nocheck"), ui::ControlState::Normal);
    isRemberPWD_->setImage(ui::Image::imageNamed("checkbox_check"), ui::ControlState::Selected);
    // A ticked box under the finger is selected and highlighted at once; this entry gives that
    // combined state the ticked picture too.
    isRemberPWD_->setImage(ui::Image::imageNamed("checkbox_check"),
                           ui::ControlState::Selected | ui::ControlState::Highlighted);
    // The lambda keeps a bare `this`: the controller owns the button, so a shared_ptr captured
    // here would make the two own each other.
    isRemberPWD_->addTarget(this, [this](ui::Control* s) { onPressCheckBox(s); }, ui::ControlEvent::TouchUpInside);
    background->addSubview(isRemberPWD_);
    background->addSubview(caption({75, 305, 68, 21}, "记住密码"));

    loginBtn_ = std::make_shared<ui::Button>(ui::Rect(170, 300, 60, 30));
    loginBtn_->setBackgroundImage(ui::Image::imageNamed("btn_login"), ui::ControlState::Normal);
    loginBtn_->setBackgroundImage(ui::Image::imageNamed("btn_loginpress"), ui::ControlState::Selected);
    loginBtn_->setBackgroundImage(ui::Image::imageNamed("btn_loginpress"), ui::ControlState::Highlighted);
    loginBtn_->addTarget(this, [this](ui::Control* s) { loginWhere(s); }, ui::ControlEvent::TouchUpInside);
    background->addSubview(loginBtn_);
}

// Phone and account come back either way, since a successful login saves both; the password is
// filled in only when the user asked to have it remembered.
void LoginController::viewDidLoad() {
    auto& d = os::UserDefaults::standard();
    if (d.boolForKey("rember_passwd")) {
        std::printf("记住了密码\n");
        isRemberPWD_->setSelected(true);
        uPhone_->setText(d.stringForKey("login_phone"));
        uID_->setText(d.stringForKey("login_account"));
        uPWD_->setText(d.stringForKey("login_passwd"));
    } else {
        std::printf("没有记住密码\n");
        isRemberPWD_->setSelected(false);
        uPhone_->setText(d.stringForKey("login_phone"));
        uID_->setText(d.stringForKey("login_account"));
    }
}

void LoginController::viewWillAppear(bool animated) {
    // Repeated at each appearance, as a screen pushed on top may have shown the bar in the
    // meantime.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
}

// The choice is saved at the press, not at login. Ticking stores only the flag; the password
// follows when goLogin next succeeds, so ticking and then failing to log in saves none.
void LoginController::onPressCheckBox(ui::Control* sender) {
    bool selected = !isRemberPWD_->isSelected();
    isRemberPWD_->setSelected(selected);
    auto& d = os::UserDefaults::standard();
    d.setBool(selected, "rember_passwd");
    // Not remembered: no password stays on the device.
    if (!selected) d.removeObjectForKey("login_passwd");
}

// The first empty field, in the order phone, account, password, ends the attempt with its own
// message, before the network is looked at.
void LoginController::loginWhere(ui::Control* sender) {
    if (uPhone_->text().empty()) return toast("请输入电话号码!");
    if (uID_->text().empty()) return toast("请输入用户名!");
    if (uPWD_->text().empty()) return toast("请输入密码");
    if (connectedToNetwork()) {
        // The overlay spans both stages: stage1 takes it down on a failed reply but leaves it up
        // on success, and goLogin's callback then removes it. A new early return in either
        // callback must keep to this.
        if (auto* d = AppDelegate::getDelegate()) d->startLoadView("登陆中...");
        stage1();
        return;
    }
    auto& d = os::UserDefaults::standard();
    // Offline login is offered only when the flag is set and all three values are saved. Whether
    // they match the typed ones is checked after the user confirms, in clickedButtonAtIndex.
    if (d.boolForKey("rember_passwd") && !d.stringForKey("login_phone").empty() &&
        !d.stringForKey("login_account").empty() && !d.stringForKey("login_passwd").empty()) {
        auto alert = std::make_shared<ui::AlertView>("温馨提示", "当前网络不可用，是否离线登录", this, "取消",
                                                     std::vector<std::string>{"确定"});
        alert->show();
    } else {
        toast("网络不可用");
    }
}

void LoginController::stage1() {
    auto templ = StaticModel::returnPlistUrl("url_ServerIP");
    // The values fill the template by position, so their order has to agree with the plist entry.
    // The phone is typed text and is escaped for the query; the others are constants.
    std::string url = StaticModel::fillTemplate(templ.value_or(""),
                                                {os::Url::escapeQueryValue(uPhone_->text()), "1", "Apple", "Iphone",
                                                 "re", "960*640"});
    // Pressing the button again cancels the request still out, whichever stage it belongs to,
    // before a new helper takes its place.
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper = BNetworkHelper::create();
    auto self = weakSelf();
    _networkHelper->getWithUrl(url, {}, stage1Timeout_,
                               [self](const std::optional<std::string>& data, bool ok, const std::string&) {
        auto me = self.lock();
        auto* app = AppDelegate::getDelegate();
        if (!me) return;
        if (!ok || !data) {
            toast("登陆失败");
            if (app) app->stopLoadView();
            return;
        }
        std::printf("%s\n", data->c_str());
        auto reply = ReplyEnvelope::parse(*data);
        if (!reply || !reply->is_object()) {
            toast("登陆失败");
            if (app) app->stopLoadView();
            return;
        }
        if (!ReplyEnvelope::succeeded(*reply)) {
            toast(os::Json::text(*reply, "returnMsg"));
            if (app) app->stopLoadView();
            return;
        }
        // The server's address goes in front of every request: only a bare host and port.
        const auto& address = os::Json::value(*reply, "returnUrl");
        // The type test must come first: get_ref throws when the value is not a string, which
        // includes a null one.
        if (!address.is_string() || !os::Url::isHostPort(address.get_ref<const std::string&>())) {
            toast("登陆失败");
            if (app) app->stopLoadView();
            return;
        }
        StaticModel::setServiceIP("http://" + address.get<std::string>() + "/");
        me->goLogin();
    });
}

// Second stage; needs the base address that stage1 has just set.
void LoginController::goLogin() {
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper = BNetworkHelper::create();
    // This has to be the name under which params carries the password below; rename both together.
    _networkHelper->setSecretParameters({"key"});
    // Copied now and captured by the callback, so the values saved to the defaults are those the
    // server accepted, even if the fields are edited before the reply.
    std::string phone = uPhone_->text(), account = uID_->text(), password = uPWD_->text();
    BNetworkHelper::Parameters params = {
        {"Method", "Login"}, {"telno", phone}, {"user", account}, {"key", password}, {"phoneIMEI", ""}};
    auto self = weakSelf();
    _networkHelper->getWithUrl(StaticModel::getServiceIP() + "service/", params, stage2Timeout_,
                               [self, phone, account, password](const std::optional<std::string>& data, bool ok,
                                                                const std::string&) {
        auto me = self.lock();
        // Done before the controller is checked: the overlay belongs to the window and would stay
        // up if this screen had gone meanwhile.
        if (auto* app = AppDelegate::getDelegate()) app->stopLoadView();
        if (!me) return;
        if (!ok || !data) return toast("登陆失败");
        std::printf("%s\n", data->c_str());
        auto reply = ReplyEnvelope::parse(*data);
        if (!reply || !reply->is_object()) return toast("登陆失败");
        if (!ReplyEnvelope::succeeded(*reply)) return toast(os::Json::text(*reply, "returnMsg"));
        // The flag is read when the reply arrives, so a tick changed while the request was out
        // still counts.
        auto& d = os::UserDefaults::standard();
        if (d.boolForKey("rember_passwd"))
            d.setString(password, "login_passwd");
        else
            d.removeObjectForKey("login_passwd");
        // The whole reply is kept because the offline login feeds it to parseUserInfo again in
        // place of a server's answer.
        d.setObject(*reply, "login_data");
        d.setString(phone, "login_phone");
        d.setString(account, "login_account");
        d.setString(StaticModel::getServiceIP(), kServerKey);
        // The session is opened before the menu is made, so the menu can read the user from its
        // construction on.
        me->parseUserInfo(*reply);
        me->openMainMenu();
        // Said on the console once the phone's messages are the ones shown
        // (the demo script sends its alarms then).
        std::printf("login: %s logged in\n", phone.c_str());
        // Output to a pipe is buffered in blocks; without the flush a waiting script could see the
        // line much later.
        std::fflush(stdout);
    });
}

void LoginController::parseUserInfo(const nlohmann::json& reply) {
    auto login = std::make_shared<UserLoginModel>();
    login->setUID(uID_->text());
    login->setUPhone(uPhone_->text());

    auto user = std::make_shared<UserModel>();
    std::vector<std::string> names, ids;
    const auto& types = os::Json::value(reply, "returnStatus5");
    if (types.is_array()) {
        // Each entry adds to both lists, so index i in names and in ids means the same unit type.
        // A reply without this array leaves both empty.
        for (const auto& t : types) {
            names.push_back(os::Json::text(t, "name"));
            ids.push_back(os::Json::text(t, "id"));
        }
    }
    user->setUnitTypeNames(std::move(names));
    user->setUnitTypeIds(std::move(ids));
    // Only the first record of this set and the next two is used. If a set is missing, its fields
    // are still set, from an empty object.
    const auto& r1 = firstRecord(reply, "returnStatus");
    for (const char* key : {"Name", "UserType", "UserTypeNum", "Unit", "Num", "Belongcenter"})
        user->setField(key, os::Json::text(r1, key));
    const auto& r2 = firstRecord(reply, "returnStatus2");
    for (const auto& key : UserModel::moduleKeys()) user->setField(key, os::Json::text(r2, key));
    const auto& r3 = firstRecord(reply, "returnStatus3");
    for (const auto& key : UserModel::subModuleKeys()) user->setField(key, os::Json::text(r3, key));
    // Comes last, so the session receives a user whose fields are already filled.
    ScreenSession::open(login, user);
}

void LoginController::openMainMenu() {
    auto& factory = mainFactory();
    std::shared_ptr<ui::ViewController> menu = factory ? factory() : std::make_shared<MainController>();
    if (auto* nav = navigationController()) nav->pushViewController(menu, true);
}

void LoginController::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    // Index 1 is the confirm button, after cancel at 0; any other index leaves the login screen as
    // it was.
    if (buttonIndex != 1) return;
    auto& d = os::UserDefaults::standard();
    std::string phone = d.stringForKey("login_phone"), account = d.stringForKey("login_account"),
                password = d.stringForKey("login_passwd");
    if (phone.empty() || account.empty() || password.empty()) return toast("账户信息未保存");
    // No server is asked here, so all three typed values must equal the saved ones exactly; one
    // difference refuses the login.
    if (uPhone_->text() != phone || uID_->text() != account || uPWD_->text() != password)
        return toast("登录信息与保存不匹配");
    // The server of the remembered login, when this process has none yet.
    if (StaticModel::getServiceIP().empty()) StaticModel::setServiceIP(d.stringForKey(kServerKey));
    parseUserInfo(d.objectForKey("login_data"));
    openMainMenu();
}

bool LoginController::textFieldShouldChangeCharactersInRange(ui::TextField* textField, ui::Range range,
                                                             const std::string& replacement) {
    // Judged by where the edit starts: one at location 10 goes through, one at 11 is refused with
    // the message.
    if (range.location >= 11) {
        toast("号码已超过11位");
        return false;
    }
    return true;
}

void LoginController::textFieldDidBeginEditing(ui::TextField* textField) {
    auto& v = view();
    // Rounded down to whole points: an overlap of 52.7 moves the view up by 52, while 0.6 becomes
    // 0 and moves nothing.
    double offset = std::floor(ui::Keyboard::overlap(textField->frame().origin.y, v->frame().size.height, 40));
    if (offset >= 1) {
        ui::View::beginAnimations("ResizeForKeyboard");
        ui::View::setAnimationDuration(0.3);
        ui::Rect f = v->frame();
        // The offset is set from the top, not added to the present position, so going from field
        // to field doesn't pile up shifts.
        v->setFrame(ui::Rect(0, -offset, f.size.width, f.size.height));
        ui::View::commitAnimations();
    }
}

// Undoes the shift made when editing began; the size is kept and only the origin returns to 0, 0.
void LoginController::textFieldDidEndEditing(ui::TextField* textField) {
    auto& v = view();
    ui::Rect f = v->frame();
    v->setFrame(ui::Rect(0, 0, f.size.width, f.size.height));
}

bool LoginController::textFieldShouldReturn(ui::TextField* textField) {
    textField->resignFirstResponder();
    return true;
}

void LoginController::touchesBegan(const ui::TouchSet& touches, ui::Event* event) { view()->endEditing(true); }
