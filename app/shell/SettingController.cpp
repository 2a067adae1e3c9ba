/*
 * Runs the settings screen: a table with the switches in its first section and personal data, help
 * and version entries in its second. User defaults hold the switch states; a cell reads its state
 * when it is built, and clickAction flips the button, applies the effect at once and writes the
 * new value back. Row number, button tag and index into kSwitchKeys are one and the same number
 * for a switch, so labels, tags and keys must keep one order. The title and back button are built
 * once with the view, then put on the navigation bar and taken off it as the screen comes and
 * goes.
 */
#include "shell/SettingController.h"

#include "Common/CCPlayer.h"
#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "controls/CCLabel.h"
#include "os/Bundle.h"
#include "os/PushClient.h"
#include "os/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/PushViewController.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace {

// Both sections share this identifier, so a cell that showed a disclosure arrow can come back for
// a switch row and the other way round.
constexpr const char* kCellIdentifier = "cellIdentifier";
// The user-defaults key of each switch, by tag.
constexpr const char* kSwitchKeys[] = {"pushu_on", "push_voice", "push_vibrate"};

// A text of a record, or nothing when it is missing, null or "<null>".
std::optional<std::string> textOf(const nlohmann::json& record, const char* key) {
    if (!record.is_object()) return std::nullopt;
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    // A value that is not a string is given as its JSON text, so the number 7 becomes "7". An
    // empty string counts as nothing, which lets the caller's value_or fallback apply.
    std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    if (text.empty() || text == "<null>") return std::nullopt;
    return text;
}

// Replaces each %@ with the next value, in order. Missing values leave nothing behind and surplus
// ones are ignored: "a%@b%@" with {"1"} gives "a1b". Inserted text is not scanned again, so a %@
// inside a value stays as it is.
std::string format(const char* fmt, std::initializer_list<std::string> values) {
    std::string out;
    auto it = values.begin();
    for (const char* p = fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == '@') {
            if (it != values.end()) out += *it++;
            // Steps over the '@'; the loop's own increment has only moved past the '%'.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

SettingController::SettingController() { setHidesBottomBarWhenPushed(true); }

void SettingController::viewDidLoad() {
    // 1.
    _back = CCUITool::getThemeBack(navigationItem());
    _back->setTag(TagBack);
    _back->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    _titleLabel = CCUITool::getThemeTitle("设置-帮助");
    // 2.
    const ui::Rect screen = view()->bounds();
    view()->setBackgroundColor(ui::Color::whiteColor());
    _tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, screen.width(), screen.height()),
                                                 ui::TableView::Style::Plain);
    _tableView->setSeparatorStyle(ui::TableView::SeparatorStyle::SingleLine);
    _tableView->setAutoresizingMask(ui::View::FlexibleHeight);
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    _tableView->setBackgroundColor(ui::Color::clearColor());
    auto footer = std::make_shared<ui::View>();
    footer->setBackgroundColor(ui::Color::clearColor());
    _tableView->setTableFooterView(footer);
    view()->addSubview(_tableView);
    // 3.
    _dataArray = {{"消息推送", "声音提醒", "震动提醒"}, {"个人信息", "帮助", "关于"}};
}

// Without a navigation controller this returns early, and the table is not reloaded either.
void SettingController::viewWillAppear(bool animated) {
    // Called for its effect, as the result is dropped: _back and _titleLabel are created in
    // viewDidLoad, so the view must be loaded before they are added below.
    view();
    auto* nav = navigationController();
    if (!nav) return;
    nav->setNavigationBarHidden(false);
    navigationItem().setHidesBackButton(true);
    nav->navigationBar().setBackgroundImage(ui::Image::imageNamed("navigationbar_bg"));
    nav->navigationBar().setNeedsLayout();
    nav->navigationBar().addSubview(_back);
    nav->navigationBar().addSubview(_titleLabel);
    // Back from the inbox: the switches show the saved values.
    if (_tableView) _tableView->reloadData();
}

void SettingController::viewDidAppear(bool animated) {
    // The bar may have been shown in viewWillAppear: lay the view out for it.
    if (auto* nav = navigationController()) nav->viewWillLayoutSubviews();
}

// The navigation bar is shared with the other screens of the stack, so this screen's button and
// title would stay on it if they were not removed here; viewWillAppear adds them again.
void SettingController::viewWillDisappear(bool animated) {
    if (_back) _back->removeFromSuperview();
    if (_titleLabel) _titleLabel->removeFromSuperview();
}

// A section outside _dataArray has no rows, which also covers the time before viewDidLoad has
// filled it.
int SettingController::numberOfRowsInSection(ui::TableView*, int section) {
    return section >= 0 && section < static_cast<int>(_dataArray.size())
               ? static_cast<int>(_dataArray[static_cast<std::size_t>(section)].size())
               : 0;
}

std::shared_ptr<ui::View> SettingController::viewForHeaderInSection(ui::TableView*, int) {
    auto header = std::make_shared<ui::View>();
    header->setBackgroundColor(ui::Color(1, 1, 240 / 255.0, 1));
    return header;
}

// Returns a reference to the member itself, so that cellForRowAtIndexPath can create the button in
// place. Any row other than TagPush and TagVoice yields the vibration switch.
std::shared_ptr<ui::Button>& SettingController::switchOfRow(int row) {
    return row == TagPush ? _switchPush : row == TagVoice ? _switchVoice : _switchVibrate;
}

// Each switch is created the first time its row is shown and then kept by the controller, not by
// the cell; later calls put the same button into whichever cell now shows the row. Labels are read
// with at(), so an index outside _dataArray throws.
std::shared_ptr<ui::TableViewCell> SettingController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                           const ui::IndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, kCellIdentifier);
        cell->setSelectionStyle(ui::TableViewCell::SelectionStyle::Default);
        cell->textLabel().setFont(ui::Font::systemFontOfSize(16));
        cell->textLabel().setHighlightedTextColor(ui::Color::blackColor());
        cell->setBackgroundView(std::make_shared<ui::ImageView>());
        cell->setSelectedBackgroundView(std::make_shared<ui::ImageView>());
    }
    // A reused cell may carry the switch of another row.
    for (auto* sw : {_switchPush.get(), _switchVoice.get(), _switchVibrate.get()})
        if (sw && sw->superview() == &cell->contentView()) sw->removeFromSuperview();
    // Clears an arrow left from a row of the second section; the else branch below sets it again
    // where it belongs.
    cell->setAccessoryType(ui::TableViewCell::AccessoryType::None);
    auto section = static_cast<std::size_t>(indexPath.section), row = static_cast<std::size_t>(indexPath.row);
    cell->textLabel().setText(_dataArray.at(section).at(row));
    if (indexPath.section == 0) {
        auto& sw = switchOfRow(indexPath.row);
        if (!sw) {
            // In a table 320 wide the button runs from x = 255 to 315, 5 short of the right edge.
            sw = std::make_shared<ui::Button>(ui::Rect(tableView->bounds().width() - 65, 0, 60, 35),
                                              ui::Button::Type::Custom);
            sw->setImage(ui::Image::imageNamed("switch_off"), ui::ControlState::Normal);
            sw->setImage(ui::Image::imageNamed("switch_on"), ui::ControlState::Selected);
            sw->setTag(indexPath.row);
            sw->addTarget(this, [this](ui::Control* sender) { clickAction(sender); },
                          ui::ControlEvent::TouchUpInside);
        }
        cell->contentView().addSubview(sw);
        // Read on each call, not only at creation, so that a reload shows values saved elsewhere
        // in the meantime.
        sw->setSelected(os::UserDefaults::standard().boolForKey(kSwitchKeys[indexPath.row]));
    } else {
        cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
    }
    return cell;
}

// In the first section only row 0 reacts to a tap on the row, opening the inbox; the other two
// respond through their switches alone. The cases for the second section follow the order of its
// labels in viewDidLoad.
void SettingController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == 0) {
        if (indexPath.row == 0)
            if (auto* nav = navigationController()) nav->pushViewController(std::make_shared<PushViewController>(), true);
        return;
    }
    switch (indexPath.row) {
        case 0: getInformation(); break;
        case 1: {
            auto help = std::make_shared<ui::AlertView>(
                "帮助", std::string("技术支持:") + kSupportPhone + "\n早上9：00 - 晚上18：00", this, "取消",
                std::vector<std::string>{"确定"});
            // Tag 0 is what clickedButtonAtIndex takes for the help dialog; the version dialog has
            // tag 1 so that its button never starts a call.
            help->setTag(0);
            help->show();
            break;
        }
        case 2: {
            auto info = os::Bundle::main().propertyList("Info");
            // With no property list an empty object is used, so the dialog still opens, with blank
            // version and build.
            nlohmann::json values = info ? *info : nlohmann::json::object();
            auto about = std::make_shared<ui::AlertView>(
                "关于",
                format("版本：Version %@ \nBuild: %@", {textOf(values, "CFBundleShortVersionString").value_or(""),
                                                       textOf(values, "CFBundleVersion").value_or("")}),
                this, "取消");
            about->setTag(1);
            about->show();
            break;
        }
        default: break;
    }
}

// Index 1 is the confirm button, which comes after cancel. The personal data dialog offers cancel
// alone.
void SettingController::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    if (alertView->tag() == 0 && buttonIndex == 1)
        ui::Application::shared().openURL(std::string("telprompt://") + kSupportPhone);
}

void SettingController::clickAction(ui::View* sender) {
    if (sender->tag() == TagBack) {
        if (auto* nav = navigationController()) nav->popViewController(true);
        return;
    }
    auto* button = dynamic_cast<ui::Button*>(sender);
    // Keeps the tag within kSwitchKeys, which it indexes at the end; the back button has already
    // been dealt with above.
    if (!button || sender->tag() < TagPush || sender->tag() > TagVibrate) return;
    // The button's selected state is the switch's current value, so its opposite is the one to
    // apply and save.
    bool on = !button->isSelected();
    button->setSelected(on);
    auto& defaults = os::UserDefaults::standard();
    switch (sender->tag()) {
        case TagPush:
            if (on)
                os::PushClient::shared().registerForRemoteNotificationTypes(
                    os::PushClient::TypeAlert | os::PushClient::TypeBadge | os::PushClient::TypeSound);
            else
                os::PushClient::shared().unregisterForRemoteNotifications();
            break;
        case TagVoice:
            // Switching off silences a sound already playing; switching on plays nothing now and
            // just saves the setting.
            if (!on) CCPlayer::sharedInstance().stop();
            break;
        case TagVibrate:
            if (!on)
                if (auto* app = AppDelegate::getDelegate()) app->setIsMsgConsumed(true);
            break;
    }
    defaults.setBool(on, kSwitchKeys[sender->tag()]);
}

// Builds the dialog on the first call and shows that same one afterwards, so its text stays as it
// was when first opened on this controller.
void SettingController::getInformation() {
    if (_alertView) {
        _alertView->show();
        return;
    }
    nlohmann::json loginData = os::UserDefaults::standard().objectForKey("login_data");
    // Stays null unless returnStatus is a non-empty array. textOf then finds nothing, and the
    // fields read from it fall back to blank or "无".
    nlohmann::json first;
    if (loginData.is_object() && loginData.contains("returnStatus") && loginData["returnStatus"].is_array() &&
        !loginData["returnStatus"].empty())
        first = loginData["returnStatus"][0];
    auto user = StaticModel::getUserModel();
    auto login = StaticModel::getUserLoginModel();
    // Values are matched to the labels by position alone: nine placeholders, nine values. Adding
    // or moving a label means doing the same in the list.
    std::string message = format(
        "所属数据中心：%@\n所属监控中心：%@\n所属单位：%@\n用户角色：%@\n用户姓名：%@\n用户账号：%@\n手机终端号：%@\n职业资格：%@\n证书编号：%@",
        {textOf(first, "DataCenter").value_or(""), user ? user->Belongcenter() : "", user ? user->Unit() : "",
         user ? user->UserType() : "", user ? user->Name() : "", login ? login->UID() : "",
         login ? login->UPhone() : "", textOf(first, "VocationalQualification").value_or("无"),
         textOf(first, "CertificateNumber").value_or("无")});
    _alertView = std::make_shared<ui::AlertView>("个人信息", message, this, "取消");
    _alertView->show();
}
