/*
 * Builds the main menu in code and routes its button taps by tag. viewDidLoad reads the user
 * record, creates the tiles granted by the rights list and then a fixed set, and addButton wires
 * each one to clickAction, which switches on the tag and pushes a tab container or a single
 * screen. Logging out takes a detour through an alert, whose answer comes back to
 * clickedButtonAtIndex; there the menu pops itself and the session is closed. The login_status
 * default is set whenever the menu appears and cleared on logout and in the destructor.
 */
#include "shell/MainController.h"

#include <optional>

#include "controls/UINavigationBarCusttom.h"
#include "Model/ScreenSession.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/UIButtonCCButton.h"
#include "monitoring/AlarmBroadcastController.h"
#include "monitoring/EquipmentRunController.h"
#include "monitoring/FaultMonitorViewController.h"
#include "monitoring/FireDisastorController.h"
#include "monitoring/FireMonitorViewController.h"
#include "monitoring/NetOnlineController.h"
#include "office/AttendanceController.h"
#include "office/OnlineComplaintController.h"
#include "office/OnlineNotificationController.h"
#include "office/ServiceApplyController.h"
#include "os/PushClient.h"
#include "os/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "kit/CCTabBarController.h"
#include "shell/ManagementController.h"
#include "shell/MonitorController.h"
#include "shell/OnlineAcceptController.h"
#include "shell/OnlineReservationController.h"
#include "shell/ServiceController.h"
#include "shell/SettingController.h"
#include "maintenance/FunctionsServiceController.h"
#include "maintenance/MaintenanceViewController.h"
#include "supervision/SuperviseController.h"
#include "supervision/TaskSurperiseController.h"
#include "training/AnnouncementController.h"
#include "training/FireNewsController.h"
#include "training/KnowledgeController.h"
#include "training/TrainController.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "units/ModifyApplicationController.h"
#include "units/NetworkUnitController.h"
#include "units/ScanCertificationController.h"
#include "video/VideoListController.h"

namespace {

constexpr const char* kLoginStatus = "login_status";

// Cuts at each comma and keeps empty pieces, so that a position in the result is the position in
// the list: "1,,0" gives "1", "" and "0", and "1," gives "1" and "". An empty text gives one empty
// string, not an empty vector, which is why the callers test for an empty text first.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        // Without a further comma the length is npos, which makes substr take the whole rest of
        // the text.
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// A rights list of the user record split at ","; nothing when the record or
// the list is missing.
std::optional<std::vector<std::string>> rightsOf(const std::string& (UserModel::*field)() const) {
    // The shared pointer is held for the whole function because value below is a reference into
    // the user record.
    auto user = StaticModel::getUserModel();
    if (!user) return std::nullopt;
    const std::string& value = ((*user).*field)();
    if (value.empty()) return std::nullopt;
    return split(value);
}

// Returns the base pointer type, so that the braced lists in the go methods deduce one vector
// element type. Different make_shared results put side by side would have different types, and the
// deduction would fail.
template <class T>
std::shared_ptr<ui::ViewController> page() {
    return std::make_shared<T>();
}

}  // namespace

// Compares the whole role text, so an empty or unknown role is not a unit role. viewDidLoad uses
// it to decide on the TagApply button.
bool MainController::isUnitRole(const std::string& t) {
    return t == "单位值班员" || t == "单位领导" || t == "单位管理员" || t == "单位巡查员";
}

MainController::MainController() { setHidesBottomBarWhenPushed(true); }

MainController::~MainController() {
    // An alert still on screen must not call back into a menu that is gone.
    if (logoutAlert_) logoutAlert_->setDelegate(nullptr);
    // Covers a menu that goes away without the logout answer, for instance when something else
    // pops it.
    os::UserDefaults::standard().setBool(false, kLoginStatus);
}

// Makes the background picture the root view itself, so the buttons and labels added later are its
// subviews.
void MainController::loadView() {
    auto background = std::make_shared<ui::ImageView>(loadFrame());
    background->setImage(ui::Image::imageNamed("main_bg"));
    background->setContentMode(ui::ContentMode::ScaleToFill);
    // The buttons are subviews of this image view and get their touches through it, so it has to
    // accept interaction.
    background->setUserInteractionEnabled(true);
    setView(background);
}

// Creates, tags, wires and places a button. The tag is what clickAction later decides by, and the
// entry in buttons_ is how viewDidLayoutSubviews finds the bottom row again, so a button made
// without this method would miss both.
std::shared_ptr<ui::Button> MainController::addButton(int tag, const std::string& normal,
                                                      const std::string& highlighted, const ui::Rect& frame) {
    auto button = UIButtonCCButton::createWithNormalImageAndHighLighted(ui::Image::imageNamed(normal),
                                                                       ui::Image::imageNamed(highlighted), frame);
    button->setTag(tag);
    button->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    view()->addSubview(button);
    buttons_.push_back(button);
    return button;
}

void MainController::viewDidLoad() {
    if (auto* app = AppDelegate::getDelegate()) app->startAPNs();

    ui::Rect screen = view()->bounds();
    // Measured once at load. The tiles keep the places computed from these values, while the
    // bottom row is moved again in viewDidLayoutSubviews when the height changes.
    const double W = screen.width(), H = screen.height();
    auto user = StaticModel::getUserModel();
    // Reads one text of the user record, or an empty text when there is no user. Every comparison
    // below then fails, so without a user the attendance and application buttons are left out and
    // the menu still loads.
    auto field = [&](const std::string& (UserModel::*f)() const) { return user ? ((*user).*f)() : std::string(); };

    if (field(&UserModel::Attendance) == "1")
        addButton(TagAttendance, "attendancebutton1", "attendancebutton2", ui::Rect(5, 55, 40, 40));

    // The middle of each heading anchors the grid below it: 88 + 11.5 = 99.5 for the personal
    // section and 290 + 11.5 = 301.5 for the public one.
    ui::Rect personFrame(0, 88, 320, 23), publicFrame(0, 290, 320, 23);
    auto person = std::make_shared<ui::ImageView>(personFrame);
    person->setImage(ui::Image::imageNamed("person_message.png"));
    view()->addSubview(person);
    auto common = std::make_shared<ui::ImageView>(publicFrame);
    common->setImage(ui::Image::imageNamed("public_message.png"));
    view()->addSubview(common);

    // The labels lie over the section picture, which reaches up to the unit line.
    auto label = [&](const ui::Rect& frame, const std::string& text) {
        auto l = std::make_shared<ui::Label>(frame);
        l->setText(text);
        l->setTextAlignment(ui::TextAlignment::Right);
        l->setTextColor(ui::Color::blackColor());
        l->setFont(ui::Font::systemFontOfSize(12));
        l->setBackgroundColor(ui::Color::clearColor());
        view()->addSubview(l);
        return l;
    };
    _message_Name = label(ui::Rect(W - 190, 70, 180, 20), field(&UserModel::Name) + "  " + field(&UserModel::UserType));
    _message_UserType = label(ui::Rect(W - 210, 86, 200, 20), field(&UserModel::Unit));

    // Centres a tile in its half of the screen, with rows starting 20 below the heading's middle.
    // For W = 320 the columns start at (160 - 122) / 2 = 19 and at 160 + 19 = 179. Under the
    // personal heading the rows start at 119.5, 174.5 and 229.5; the third ends at 277.5, above
    // the public heading at 290.
    auto gridFrame = [&](double sectionMidY, int column, int row) {
        double x = column == 0 ? (W / 2 - kButtonWidth) / 2 : W / 2 + (W / 2 - kButtonWidth) / 2;
        return ui::Rect(x, sectionMidY + 20 + row * kRowStep, kButtonWidth, kButtonHeight);
    };
    // Picture names count from one and tags from zero, so tag 0 shows "none_1" and, pressed,
    // "press_1". A new tile tag needs pictures under the shifted number.
    auto tile = [&](int tag, const ui::Rect& frame) {
        addButton(tag, "none_" + std::to_string(tag + 1), "press_" + std::to_string(tag + 1), frame);
    };

    // Rights buttons: of the first n - 5 entries of Modules0, every "1".
    // Entries past the ten tiles have no pictures and make no button.
    _purview.clear();
    // Left empty without a user or a list, so purview() then returns no entries and the loop below
    // makes no tile.
    if (user && !user->Modules0().empty()) _purview = split(user->Modules0());
    // The size is unsigned, so size() - 5 on a shorter list would wrap to a huge number. With five
    // entries or fewer there is no rights tile.
    if (_purview.size() > 5) {
        // Counts the tiles placed, not the entries seen, so that a refused right leaves no hole in
        // the grid. With "1,0,1,1" followed by five more entries, four are looked at; tags 0, 2
        // and 3 become tiles at row 0 left, row 0 right and row 1 left.
        int k = 0;
        for (std::size_t i = 0; i < _purview.size() - 5 && i < 10; ++i) {
            if (_purview[i] != "1") continue;
            tile(static_cast<int>(i), gridFrame(personFrame.midY(), k % 2, k / 2));
            ++k;
        }
    }
    // The buttons every user has.
    for (int tag = 6; tag <= 9; ++tag) tile(tag, gridFrame(publicFrame.midY(), tag % 2, (tag - 6) / 2));

    if (isUnitRole(field(&UserModel::UserType)))
        addButton(TagApply, "shenqing_none", "shenqing_press", ui::Rect(40, H - 30, 50, 25));
    // Settings and logout are placed from the right edge: for W = 320 they span 200 to 240 and 260
    // to 300.
    addButton(TagSetting, "set_none", "set_press", ui::Rect(W - 120, H - 30, 40, 25));
    addButton(TagLogout, "zhuxiao_none", "zhuxiao_press", ui::Rect(W - 60, H - 30, 40, 25));
}

// Runs again on each return to the menu, not just the first time, so both the login flag and the
// bar state are restored after another screen was on top.
void MainController::viewWillAppear(bool animated) {
    os::UserDefaults::standard().setBool(true, kLoginStatus);
    if (auto* nav = navigationController()) {
        // Screens opened from here may show the bar, as PendingScreenController does, so it is
        // hidden anew each time.
        nav->setNavigationBarHidden(true);
        // Every bar of the app shows the app's picture.
        UINavigationBarCusttom::apply(nav->navigationBar());
    }
}

void MainController::viewDidAppear(bool animated) {
    // The navigation controller sized this view before the bar was shown or
    // hidden in viewWillAppear; lay it out again for the bar as it is now.
    if (auto* nav = navigationController()) nav->viewWillLayoutSubviews();
}

void MainController::viewDidLayoutSubviews() {
    // The bottom row keeps to the view's foot, also while a strip above the
    // screen takes room from it.
    const double H = view()->bounds().height();
    // Picks the bottom buttons by tag, because buttons_ also holds the tiles and the attendance
    // button, which stay where they are. Just the y changes, so x and size stay as viewDidLoad
    // chose them. A new bottom button needs its tag added to this test.
    for (const auto& b : buttons_) {
        if (b->tag() != TagApply && b->tag() != TagSetting && b->tag() != TagLogout) continue;
        ui::Rect f = b->frame();
        f.origin.y = H - 30;
        b->setFrame(f);
    }
}

// Without a navigation controller the tap has no effect and the new screen is simply released.
void MainController::push(std::shared_ptr<ui::ViewController> screen, bool animated) {
    if (auto* nav = navigationController()) nav->pushViewController(std::move(screen), animated);
}

// The cases must match the tags given in viewDidLoad: 0 to 5 are the tiles meant for the rights
// grid, 6 to 9 the public ones, and the rest come from the Tag enum.
void MainController::clickAction(ui::View* sender) {
    if (!sender) return;
    switch (sender->tag()) {
        case 0: goMyTaskView(); break;
        case 1: goRemoteMonitor(); break;
        case 2: goArea(); break;
        case 3: goAlarmBroadcast(); break;
        case 4: goMyWork(); break;
        case 5: goStatistics(); break;
        case 6: goIndustryNews(); break;
        case 8: goTrain(); break;
        case 9: goCertification(); break;
        case TagSetting: push(std::make_shared<SettingController>(), true); break;
        case TagLogout: {
            // Nothing is logged out yet; the alert merely asks. It is kept in a member so that the
            // answer can be matched to this very alert and the destructor can detach the menu from
            // it.
            logoutAlert_ = std::make_shared<ui::AlertView>("温馨提示", "确定要注销吗？", this, "取消",
                                                           std::vector<std::string>{"确定"});
            logoutAlert_->show();
            break;
        }
        case TagAttendance: push(std::make_shared<AttendanceController>(), true); break;
        default: break;  // 7, 11 and unknown tags open nothing
    }
}

// The three lists run in parallel: page i goes with normal picture i and selected picture i, so a
// page must be added or moved in all of them together. The other tab containers below are built
// the same way, each with its own rights list of the user record.
void MainController::goMyTaskView() {
    push(std::make_shared<CCTabBarController>(
             std::vector{page<MaintenanceViewController>(), page<FunctionsServiceController>(),
                         page<TaskSurperiseController>()},
             std::vector<std::string>{"weihuguanli_putong.jpg", "zhinengfuwu_putong.jpg", "jianduzuoye_putong.jpg"},
             std::vector<std::string>{"weihuguanli_anxia.jpg", "zhinengfuwu_anxia.jpg", "jianduzuoye_anxia.jpg"},
             rightsOf(&UserModel::Modules1)),
         false);
}

void MainController::goRemoteMonitor() {
    push(std::make_shared<CCTabBarController>(
             std::vector{page<FireMonitorViewController>(), page<FaultMonitorViewController>(),
                         page<EquipmentRunController>(), page<NetOnlineController>(), page<VideoListController>()},
             std::vector<std::string>{"huojing1.jpg", "guzhang1.jpg", "shebei1.jpg", "lianwang1.jpg", "video1"},
             std::vector<std::string>{"huojing2.jpg", "guzhang2.jpg", "shebei2.jpg", "lianwang2.jpg", "video2"},
             rightsOf(&UserModel::Modules2)),
         false);
}

void MainController::goArea() {
    push(std::make_shared<CCTabBarController>(
             std::vector{page<NetworkUnitController>(), page<FireDisastorController>(),
                         page<ModifyApplicationController>()},
             std::vector<std::string>{"area_networkunit_normal.jpg", "area_firedisastor_normal.jpg",
                                      "area_modifyapplication_normal.png"},
             std::vector<std::string>{"area_networkunit_selected.jpg", "area_firedisastor_selected.jpg",
                                      "area_modifyapplication_selected.png"},
             rightsOf(&UserModel::Modules3)),
         false);
}

void MainController::goAlarmBroadcast() { push(std::make_shared<AlarmBroadcastController>(), false); }

// The reservation and accept pages are PendingScreenController screens, so they show just a title
// and a back button.
void MainController::goMyWork() {
    push(std::make_shared<CCTabBarController>(
             std::vector{page<ServiceApplyController>(), page<OnlineNotificationController>(),
                         page<OnlineComplaintController>(), page<OnlineReservationController>(),
                         page<OnlineAcceptController>()},
             std::vector<std::string>{"service_apply_1.jpg", "online_notify_1.jpg", "online_complaint_1.jpg",
                                      "online_reservation_1.jpg", "online_accept_1.jpg"},
             std::vector<std::string>{"service_apply_2.jpg", "online_notify_2.jpg", "online_complaint_2.jpg",
                                      "online_reservation_2.jpg", "online_accept_2.jpg"},
             rightsOf(&UserModel::Modules5)),
         false);
}

// Two of the four pages, MonitorController and ManagementController, are PendingScreenController
// screens.
void MainController::goStatistics() {
    push(std::make_shared<CCTabBarController>(
             std::vector{page<MonitorController>(), page<ServiceController>(), page<ManagementController>(),
                         page<SuperviseController>()},
             std::vector<std::string>{"cxtj1_1.jpg", "cxtj2_1.jpg", "cxtj3_1.jpg", "cxtj4_1"},
             std::vector<std::string>{"cxtj1_2.jpg", "cxtj2_2.jpg", "cxtj3_2.jpg", "cxtj4_2"},
             rightsOf(&UserModel::Modules6)),
         false);
}

// Passes fixed rights, one "1" for each page, instead of a list of the user record, in keeping
// with its tile being there for every user. goTrain does the same.
void MainController::goIndustryNews() {
    push(std::make_shared<CCTabBarController>(std::vector{page<FireNewsController>(), page<AnnouncementController>()},
                                              std::vector<std::string>{"xfxw1_1.jpg", "xfgg1_1.jpg"},
                                              std::vector<std::string>{"xfxw1_2.jpg", "xfgg1_2.jpg"},
                                              std::vector<std::string>{"1", "1"}),
         false);
}

void MainController::goTrain() {
    push(std::make_shared<CCTabBarController>(std::vector{page<KnowledgeController>(), page<TrainController>()},
                                              std::vector<std::string>{"fire_knowledge1.jpg", "fire_train1"},
                                              std::vector<std::string>{"fire_knowledge2.jpg", "fire_train2"},
                                              std::vector<std::string>{"1", "1"}),
         false);
}

void MainController::goCertification() { push(std::make_shared<ScanCertificationController>(), false); }

// Acts just on the alert held in logoutAlert_ and on its second button; cancelling or an answer
// from another alert changes nothing.
void MainController::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    if (alertView != logoutAlert_.get() || buttonIndex != 1) return;
    // Popping may release the menu; keep it until the logout is done.
    auto keep = shared_from_this();
    if (auto* nav = navigationController()) {
        // Back to the screen under the menu: the login.
        const auto& stack = nav->viewControllers();
        // Starts at 1 because a menu at the bottom of the stack has no screen under it to return
        // to; in that case nothing is popped.
        for (std::size_t i = 1; i < stack.size(); ++i)
            if (stack[i].get() == this) {
                // The pop changes the navigation stack being walked, so the loop has to end right
                // after it.
                nav->popToViewController(stack[i - 1].get(), true);
                break;
            }
    }
    // These steps stand outside the navigation block, so the session ends and push is unregistered
    // even when there was nothing to pop.
    os::UserDefaults::standard().setBool(false, kLoginStatus);
    ScreenSession::close();
    os::PushClient::shared().unregisterForRemoteNotifications();
}

// Has no effect when the menu was not presented by another screen.
void MainController::back() {
    if (presentingViewController()) dismissViewController(true);
}
