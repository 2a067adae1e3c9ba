/*
 * Starts the app's services and joins them together: launch builds the window with the login
 * screen, subscribes to the push client's notifications and starts the map, sound and push
 * services. A push message goes through takeMessage into waiting_, and storeWaitingMessages then
 * stores the batch, sets the badge, plays, vibrates and notifies. Location updates are saved to
 * the settings and, with a user logged in, reported to the server. One shared instance is current
 * at a time; timers and observers reach it through weak pointers, so a late callback finds nothing
 * instead of a dead object.
 */
#include "shell/AppDelegate.h"

#include <algorithm>
#include <cstdio>

#include "Common/BNetworkHelper.h"
#include "Common/CCPlayer.h"
#include "Common/MessageViewController.h"
#include "controls/CCImageCache.h"
#include "controls/UINavigationBarCusttom.h"
#include "Model/PushOffline.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "os/Json.h"
#include "os/PushClient.h"
#include "os/UserDefaults.h"
#include "sdk_init.h"
#include "shell/LoginController.h"
#include "shell/PushStoreNotice.h"
#include "shell/PushViewController.h"
#include "supervision/SuperviseOffline.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {
// The holder is a function-local static, made on the first call, so it does not depend on the
// order in which static objects are set up.
std::shared_ptr<AppDelegate>& current() {
    static std::shared_ptr<AppDelegate> delegate;
    return delegate;
}
}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create() {
    // Ends an earlier delegate first, so that its observers and timers are gone before the new one
    // becomes current.
    destroy();
    current() = std::shared_ptr<AppDelegate>(new AppDelegate());
    ScreenSession::setOverlays(current().get());
    return current();
}

AppDelegate* AppDelegate::getDelegate() { return current().get(); }

void AppDelegate::destroy() {
    if (auto& d = current()) {
        os::NotificationCenter::defaultCenter().removeObserver(d.get());
        // A handle of 0 stands for "no timer" here, which is why it is tested before cancelling.
        if (d->tagsRetryTimer_) os::RunLoop::main().cancel(d->tagsRetryTimer_);
        if (d->vibrateTimer_) os::RunLoop::main().cancel(d->vibrateTimer_);
        // Messages taken from the push client are stored (or kept until the
        // store takes them), if no longer announced.
        if (!d->waiting_.empty()) {
            if (!d->pushOffline_) d->pushOffline_ = std::make_shared<PushOffline>();
            d->pushOffline_->insertAll(d->waiting_);
            d->waiting_.clear();
        }
        // The screens are let go while getDelegate() still returns this delegate, so code that
        // runs as they close can still reach it.
        if (d->window_) d->window_->setRootViewController(nullptr);
    }
    // setOverlays holds the raw pointer given in create(), so it is cleared before the shared
    // pointer is released.
    ScreenSession::setOverlays(nullptr);
    current().reset();
}

// create() hands out a shared pointer, so the object can outlive destroy() or end without it; the
// removal here covers the second case.
AppDelegate::~AppDelegate() { os::NotificationCenter::defaultCenter().removeObserver(this); }

bool AppDelegate::didFinishLaunchingWithOptions(const nlohmann::json& launchOptions) {
    // A process that ended with the menu on screen left the login status
    // set; nobody is logged in yet, so no position report may go out.
    os::UserDefaults::standard().setBool(false, "login_status");
    // What an earlier run left in the picture cache goes, aside.
    CCImageCache::tidyAside();
    // 1. the device-video library
    sdk_init();
    // 2. the map service
    startMapManager();
    // 3. the window
    window_ = std::make_shared<ui::Window>(ui::Screen::mainBounds());
    window_->setBackgroundColor(ui::Color::whiteColor());
    window_->setWindowLevel(ui::Window::LevelStatusBar);
    ui::Application::shared().setStatusBarHidden(true);
    // 4. the login screen at the root of a navigation stack
    auto login = std::make_shared<LoginController>();
    auto nav = std::make_shared<ui::NavigationController>(login);
    UINavigationBarCusttom::apply(nav->navigationBar());
    window_->setRootViewController(nav);
    window_->makeKeyAndVisible();
    // 5. the push client's notifications
    auto& center = os::NotificationCenter::defaultCenter();
    // Binds a member function to a notification name. The raw this is only the key that
    // removeObserver uses later; the call itself goes through the locked weak pointer.
    auto observe = [this, &center](const char* name, void (AppDelegate::*handler)(const os::Notification&)) {
        std::weak_ptr<AppDelegate> self = weakSelf();
        center.addObserver(this, name, [self, handler](const os::Notification& note) {
            if (auto d = self.lock()) ((*d).*handler)(note);
        });
    };
    // Subscribed before setupWithOption below, so that whatever the push client posts while it
    // sets up already finds its handler.
    observe(os::PushClient::kNetworkDidSetupNotification, &AppDelegate::networkDidSetup);
    observe(os::PushClient::kNetworkDidCloseNotification, &AppDelegate::networkDidClose);
    observe(os::PushClient::kNetworkDidRegisterNotification, &AppDelegate::networkDidRegister);
    observe(os::PushClient::kNetworkDidLoginNotification, &AppDelegate::networkDidLogin);
    observe(os::PushClient::kNetworkDidReceiveMessageNotification, &AppDelegate::messageArrived);
    observe(os::PushClient::kServiceErrorNotification, &AppDelegate::networkErrorNotification);
    observe(PushOffline::kBacklogNotification, &AppDelegate::backlogChanged);
    observe(PushOffline::kInsertedNotification, &AppDelegate::keptChanged);
    observe(PushOffline::kChangedNotification, &AppDelegate::keptChanged);
    // A local notification the user opens (taps its banner).
    std::weak_ptr<AppDelegate> self = weakSelf();
    ui::Application::shared().setLocalNotificationHandler([self](const ui::LocalNotification& note) {
        if (auto d = self.lock()) d->didReceiveLocalNotification(note);
    });
    // 6. remote notifications: badge, sound and alert
    auto& push = os::PushClient::shared();
    // The present state is passed on by hand, since backlogChanged hears only of changes from now
    // on.
    push.holdBack(PushOffline::keptFull());
    push.registerForRemoteNotificationTypes(os::PushClient::TypeBadge | os::PushClient::TypeSound |
                                            os::PushClient::TypeAlert);
    // 7. the alarm sounds
    CCPlayer::sharedInstance();
    // 8. the push client with the launch options
    push.setupWithOption(launchOptions);
    // 9.
    isLoopVibrate_ = true;
    // 10. the first run
    auto& defaults = os::UserDefaults::standard();
    // Tested before "used": in settings that are not read whole that key may be missing, and the
    // first-run branch would then empty both stores.
    if (defaults.foundUnreadable()) {
        // Settings that cannot be read whole are no first run: the stores stay, and
        // what was lost of the switches reads as the first run sets them.
        std::fprintf(stderr, "settings could not be read whole: no first run, the stores are kept\n");
        // Only missing switches are filled in, so one that was read as switched off stays off.
        for (const char* key : {"pushu_on", "push_voice", "push_vibrate"})
            if (!defaults.hasKey(key)) defaults.setBool(true, key);
        defaults.setBool(true, "used");
    } else if (!defaults.boolForKey("used")) {
        // Both stores are emptied before "used" is set; a launch cut short in between therefore
        // counts as a first run again the next time.
        _superviseOffline = std::make_shared<SuperviseOffline>();
        _superviseOffline->deleteAll();
        pushOffline_ = std::make_shared<PushOffline>();
        pushOffline_->deleteAll();
        defaults.setBool(true, "used");
        defaults.setBool(true, "pushu_on");
        defaults.setBool(true, "push_voice");
        defaults.setBool(true, "push_vibrate");
    }
    // 11. alarms an earlier run left in the journal go into the store, read back a slice a turn
    PushOffline::adoptJournal();
    return true;
}

// Makes the manager once and starts it, trying again after kMapRetrySeconds for as long as the
// start fails. onGetPermissionState comes back here too, so start() can be called repeatedly on
// the same manager.
void AppDelegate::startMapManager() {
    if (!mapManager_) mapManager_ = os::MapManager::create();
    if (!mapManager_->start(kMapKey, this)) {
        std::weak_ptr<AppDelegate> self = weakSelf();
        os::RunLoop::main().after(kMapRetrySeconds, [self] {
            if (auto d = self.lock()) d->startMapManager();
        });
    }
}

void AppDelegate::onGetNetworkState(int state) { std::printf("onGetNetworkState --- %d\n", state); }

// Location updates begin only here, once the map service reports 0. Any other value leads back to
// startMapManager after the retry delay.
void AppDelegate::onGetPermissionState(int error) {
    if (error != 0) {
        std::weak_ptr<AppDelegate> self = weakSelf();
        os::RunLoop::main().after(kMapRetrySeconds, [self] {
            if (auto d = self.lock()) d->startMapManager();
        });
        return;
    }
    std::printf("连接Map服务器授权成功: %d\n", error);
    // A second grant after a retry reuses the service and just starts it again.
    if (!locService_) {
        locService_ = std::make_shared<os::LocationService>();
        locService_->setDelegate(this);
    }
    locService_->startUserLocationService();
}

// Thins out the stream of positions with two independent clocks, one for the settings and one for
// the server. With a limit of L seconds and a first update at time t, updates up to and including
// t + L are dropped; the first one later is taken and its time becomes the new start.
void AppDelegate::didUpdateUserLocation(double latitude, double longitude) {
    double now = os::RunLoop::main().now();
    // The first update starts both clocks.
    if (!_localRecordDate) _localRecordDate = now;
    if (!_netRecordDate) _netRecordDate = now;
    auto& defaults = os::UserDefaults::standard();
    if (now - *_localRecordDate > kLocalRecordSeconds) {
        _localRecordDate = now;
        defaults.setDouble(longitude, "longitude");
        defaults.setDouble(latitude, "latitude");
        // Posted after both coordinates are written, so a listener that reads the settings gets a
        // matching pair.
        os::NotificationCenter::defaultCenter().postNotification(kLocationChangedNotification);
    }
    if (now - *_netRecordDate > kNetRecordSeconds) {
        // The clock restarts even with nobody logged in, so the first report after a login can be
        // up to a full period away.
        _netRecordDate = now;
        if (defaults.boolForKey("login_status")) updateLocationWithLA(latitude, longitude);
    }
}

// Each failure schedules one restart after a delay, which keeps a lasting failure from turning
// into a tight loop.
void AppDelegate::didFailToLocateUserWithError(const std::string& error) {
    std::printf("didFailToLocateUserWithError---%s\n", error.c_str());
    std::weak_ptr<AppDelegate> self = weakSelf();
    os::RunLoop::main().after(kLocationRestartSeconds, [self] {
        if (auto d = self.lock()) d->restartLocationService();
    });
}

void AppDelegate::restartLocationService() {
    // The service does not exist until the map service has granted permission.
    if (locService_) locService_->startUserLocationService();
}

// Sends one position report through a new helper, after cancelling the one of the previous report.
// The body is put together as text, so each part has to supply its own quotes and braces.
void AppDelegate::updateLocationWithLA(double latitude, double longitude) {
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper = BNetworkHelper::create();
    // Without a login the account is an empty string. The replace handler substitutes bytes that
    // are not valid UTF-8, where dump's default would throw.
    auto login = StaticModel::getUserLoginModel();
    // The account goes in as a JSON string, escaped.
    std::string user = nlohmann::json(login ? login->UID() : std::string())
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    char coords[128];
    // %f writes six decimals: 39.9 and 116.4 become "Latitude":"39.900000",
    // "Longitude":"116.400000". The brace at the end closes the object that phone opens.
    std::snprintf(coords, sizeof coords, "\"Latitude\":\"%f\", \"Longitude\":\"%f\"}", latitude, longitude);
    std::string phone = "{\"UserName\":" + user + "," + coords;
    // The server keeps each report: it goes once; the next one follows anyway.
    std::weak_ptr<AppDelegate> self = weakSelf();
    _networkHelper->changeWithUrl(StaticModel::getServiceIP() + "port/phoneService", {{"Phone", phone}}, kReportTimeout,
                                  [self](const SendOutcome& outcome) {
                                      // A report the server took leaves no trace. Otherwise the
                                      // note is printed in any case, but kept and counted only if
                                      // the delegate still exists.
                                      if (outcome.taken()) return;
                                      std::string note = reportNoteOf(outcome);
                                      std::printf("%s\n", note.c_str());
                                      if (auto d = self.lock()) {
                                          d->reportNote_ = std::move(note);
                                          ++d->reportNotes_;
                                      }
                                  });
}

// Makes the note for a report that was not taken, with separate wording for a refusal and for an
// unknown result. A refusal without a reason leaves out the colon as well.
std::string AppDelegate::reportNoteOf(const SendOutcome& outcome) {
    // The cast gives whole seconds; to_string on a double would add six decimals, 5 becoming
    // 5.000000.
    const std::string next = "；本次位置不再重发，" + std::to_string(int(kNetRecordSeconds)) + "秒后上报新的位置";
    if (outcome.refused())
        return "位置上报被服务器拒绝" + (outcome.refusal.empty() ? std::string() : "：" + outcome.refusal) + next;
    return std::string("位置上报结果未知（") + outcome.unknownWhy() + "），服务器可能已收到" + next;
}

// Sends the user's tags and alias to the push client; the answer comes to tagsAliasCallback. A
// waiting retry is cancelled first, so a direct call replaces it and does not run beside it.
void AppDelegate::startAPNs() {
    if (tagsRetryTimer_) {
        os::RunLoop::main().cancel(tagsRetryTimer_);
        tagsRetryTimer_ = 0;
    }
    std::vector<std::string> tags;
    if (auto user = StaticModel::getUserModel()) {
        // Up to, not including, the first missing one.
        for (const std::string* v : {&user->Name(), &user->Belongcenter(), &user->Unit(), &user->UserType()}) {
            // The loop stops here and does not skip: a Name "A", an empty Belongcenter and a Unit
            // "U" give the single tag "A".
            if (v->empty()) break;
            tags.push_back(*v);
        }
    }
    auto login = StaticModel::getUserLoginModel();
    // Without a login the alias is empty, and the call is still made.
    std::string alias = login ? login->UPhone() : std::string();
    std::weak_ptr<AppDelegate> self = weakSelf();
    os::PushClient::shared().setTags(tags, alias,
                                     [self](int code, const std::vector<std::string>& t, const std::string& a) {
                                         if (auto d = self.lock()) d->tagsAliasCallback(code, t, a);
                                     });
}

void AppDelegate::tagsAliasCallback(int resultCode, const std::vector<std::string>& tags, const std::string& alias) {
    // Only a timeout is tried again; any other code ends the series and sets the delay back to its
    // first value.
    if (resultCode == os::PushClient::kResultTimeout) {
        // Again after a delay that doubles up to its cap: never a busy loop.
        double delay = tagsRetryDelay_;
        // The old value is used for this wait and the doubled one kept for the next: from a first
        // delay d the waits are d, 2d, 4d and so on, up to kTagsRetryMax.
        tagsRetryDelay_ = std::min(tagsRetryDelay_ * 2, kTagsRetryMax);
        if (tagsRetryTimer_) os::RunLoop::main().cancel(tagsRetryTimer_);
        std::weak_ptr<AppDelegate> self = weakSelf();
        tagsRetryTimer_ = os::RunLoop::main().after(delay, [self] {
            if (auto d = self.lock()) {
                // This timer has just fired, so its handle is cleared before startAPNs, which
                // would otherwise cancel a spent one.
                d->tagsRetryTimer_ = 0;
                d->startAPNs();
            }
        });
        return;
    }
    tagsRetryDelay_ = kTagsRetryFirst;
    std::string joined;
    for (const auto& t : tags) joined += (joined.empty() ? "" : ",") + t;
    std::printf("%s----%s\n", joined.c_str(), alias.c_str());
}

void AppDelegate::networkDidSetup(const os::Notification&) { std::printf("push: connected\n"); }
void AppDelegate::networkDidClose(const os::Notification&) { std::printf("push: disconnected\n"); }
void AppDelegate::networkDidRegister(const os::Notification& note) {
    std::printf("push: registered %s\n", note.userInfo.dump().c_str());
}
void AppDelegate::networkDidLogin(const os::Notification&) { std::printf("push: logged in\n"); }
void AppDelegate::networkErrorNotification(const os::Notification& note) {
    std::printf("push error: %s\n", note.userInfo.dump().c_str());
}
namespace {

// A text field of a message: numbers as their digits; missing, null or "<null>": nothing.
std::optional<std::string> textField(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = os::Json::value(object, key);
    // nullopt leaves the choice to the caller: a missing title gets the default, missing content
    // becomes empty text, and a missing whereflag drops the message.
    if (os::Json::isNull(value)) return std::nullopt;
    return os::Json::toText(value);
}

}  // namespace

// Stores at once, without the posted turn that messageArrived waits for. Messages already in
// waiting_ go into the same batch.
void AppDelegate::networkDidReceiveMessage(const os::Notification& note) {
    takeMessage(note);
    storeWaitingMessages();
}

void AppDelegate::takeMessage(const os::Notification& note) { takeMessage(note.userInfo, true); }

// Turns one message into a PushOffline::Message and queues it in waiting_; storing is left to the
// caller. With say false the message is printed only if it is dropped for want of a whereflag, so
// that its contents still appear in the log.
void AppDelegate::takeMessage(const nlohmann::json& info, bool say) {
    auto& defaults = os::UserDefaults::standard();
    // 1. push switched off: nothing at all
    if (!defaults.boolForKey("pushu_on")) return;
    // 2.
    PushOffline::Message m;
    m.title = textField(info, "title").value_or(kDefaultPushTitle);
    // A message without text is stored and notified with empty text.
    m.content = textField(info, "content").value_or("");
    const nlohmann::json& extras = os::Json::object(info, "extras");
    m.pushId = textField(extras, "fireno").value_or("");
    auto whereflag = textField(extras, "whereflag");
    m.time = textField(extras, "time").value_or("");
    if (say) std::printf("push message: %s\n", os::Json::dump(info).c_str());
    // 3.
    if (!whereflag) {
        if (say)
            std::printf("whereflag is nil\n");
        else
            std::printf("whereflag is nil: %s\n", os::Json::dump(info).c_str());
        return;
    }
    m.whereflag = std::move(*whereflag);
    waiting_.push_back(std::move(m));
}

void AppDelegate::messageArrived(const os::Notification& note) {
    takeMessage(note);
    // Of three messages arriving in one turn, the first posts the task and the other two only join
    // waiting_. storePosted_ stays set until storeWaitingMessages clears it, so no second task is
    // posted meanwhile.
    if (waiting_.empty() || storePosted_) return;
    // After the messages the push client has already handed over: they are
    // stored together.
    storePosted_ = true;
    std::weak_ptr<AppDelegate> self = weakSelf();
    os::RunLoop::main().post([self] {
        if (auto d = self.lock()) d->storeWaitingMessages();
    });
}

void AppDelegate::storeWaitingMessages() {
    // Cleared before the early return, or a run that finds nothing would keep later messages from
    // posting a task.
    storePosted_ = false;
    // The queue can be empty when networkDidReceiveMessage has stored it before the posted task
    // got its turn.
    if (waiting_.empty()) return;
    std::vector<PushOffline::Message> batch;
    // Swapping empties waiting_ at once, so a message that comes in during the work below joins a
    // new queue and leaves the loop over batch undisturbed.
    batch.swap(waiting_);
    auto& defaults = os::UserDefaults::standard();
    // 4.-6. stored unread (the whole batch in one transaction; kept in
    // memory while the store cannot take it), counted on the badge
    isMsgConsumed_ = false;
    if (!pushOffline_) pushOffline_ = std::make_shared<PushOffline>();
    pushOffline_->insertAll(batch);
    auto& app = ui::Application::shared();
    // Read from pushOffline_ after the insert, so the badge needs no counter of its own.
    app.setApplicationIconBadgeNumber(pushOffline_->unreadCount());
    for (const PushOffline::Message& m : batch) {
        // 7. the sound of its kind
        if (defaults.boolForKey("push_voice")) {
            // The flag is compared as text: "0" and "5" choose kFire, "1" chooses kFault, and
            // anything else, such as "2", passes 0.
            int type = m.whereflag == "0" || m.whereflag == "5" ? CCPlayer::kFire
                       : m.whereflag == "1"                     ? CCPlayer::kFault
                                                                : 0;
            CCPlayer::sharedInstance().play(type);
            std::printf("播放声音\n");
        } else {
            std::printf("播放声音关闭\n");
        }
        // 8. the vibration (one repetition at a time)
        if (defaults.boolForKey("push_vibrate")) {
            // The first message of a batch starts the loop, and the others find its timer set.
            // isMsgConsumed_ has to be false by now, or loopVibrate would return without
            // vibrating.
            if (!vibrateTimer_) loopVibrate();
            std::printf("震动开启\n");
        } else {
            std::printf("震动关闭\n");
        }
        // 9.
        std::printf("%li\n", static_cast<long>(app.applicationState()));
        // 10.
        ui::LocalNotification local;
        local.alertBody = m.content;
        local.soundName = ui::LocalNotification::kDefaultSoundName;
        app.presentLocalNotificationNow(local);
    }
}

void AppDelegate::backlogChanged(const os::Notification& note) {
    // value() throws on JSON that is not an object, so the type is tested first; a note without
    // "full" counts as not full.
    const bool full = note.userInfo.is_object() && note.userInfo.value("full", false);
    os::PushClient::shared().holdBack(full);
    if (window_) PushStoreNotice::update(*window_);
}

// Runs for inserted as well as changed messages, so ordinary inserts pass without touching the
// window unless the notice shows or the store is blocked or full.
void AppDelegate::keptChanged(const os::Notification&) {
    // The count the notice says, while it shows.
    if (window_ && (PushStoreNotice::shownIn(*window_) || PushOffline::storeBlocked() || PushOffline::keptFull()))
        PushStoreNotice::update(*window_);
}

// Empties the stages in the order messages pass through them: the push client's rest goes into
// waiting_, waiting_ into the store object, and what that still keeps in memory is written last. A
// changed order would leave messages behind in an earlier stage.
void AppDelegate::applicationWillTerminate() {
    // The link's messages the app has not handled yet, and the lines the
    // socket holds already: stored with the others, or named as lost.
    const std::vector<nlohmann::json> rest = os::PushClient::shared().finish();
    if (!rest.empty()) std::printf("push: %zu messages read from the link as the app ends\n", rest.size());
    for (const nlohmann::json& info : rest) takeMessage(info, false);
    // Also takes messages whose posted store task will not get its turn any more. insertAll is
    // called directly, as storeWaitingMessages would also sound, vibrate and notify.
    if (!waiting_.empty()) {
        if (!pushOffline_) pushOffline_ = std::make_shared<PushOffline>();
        pushOffline_->insertAll(waiting_);
        waiting_.clear();
    }
    // Counted before the final storing, so the closing line is printed only if there was something
    // to save, nothing was lost and nothing remains.
    const std::size_t kept = PushOffline::keptCount();
    if (kept) std::printf("push: storing %zu kept messages before the app ends\n", kept);
    const std::size_t lost = PushOffline::storeKeptAtQuit(quitStoreSeconds_);
    if (kept && lost == 0 && PushOffline::keptCount() == 0) std::printf("push: no kept message is lost\n");
}

// Vibrates once and sets a timer to call itself again after kVibrateSeconds, until the message is
// consumed or looping is switched off.
void AppDelegate::loopVibrate() {
    if (vibrateTimer_) os::RunLoop::main().cancel(vibrateTimer_);
    // Zeroed before the check below, so a loop that ends here leaves no handle behind and
    // storeWaitingMessages can start a new one.
    vibrateTimer_ = 0;
    if (!isLoopVibrate_ || isMsgConsumed_) return;
    CCPlayer::sharedInstance().vibrate();
    std::weak_ptr<AppDelegate> self = weakSelf();
    vibrateTimer_ = os::RunLoop::main().after(kVibrateSeconds, [self] {
        if (auto d = self.lock()) d->loopVibrate();
    });
}

void AppDelegate::didReceiveLocalNotification(const ui::LocalNotification& notification) {
    std::printf("didReceiveLocalNotification--7.0一下\n");
    auto& app = ui::Application::shared();
    // Only when the user opened the app from the notification.
    if (app.applicationState() != ui::Application::State::Inactive) return;
    app.cancelLocalNotification(notification.id);
    auto* nav = window_ ? dynamic_cast<ui::NavigationController*>(window_->rootViewController().get()) : nullptr;
    // With the push screen already on top no second one is pushed, and the other notifications
    // stay as they are.
    if (nav && !dynamic_cast<PushViewController*>(nav->topViewController())) {
        nav->pushViewController(std::make_shared<PushViewController>(), true);
        app.cancelAllLocalNotifications();
    }
    CCPlayer::sharedInstance().stop();
    // The pending timer is not cancelled: when it fires, loopVibrate sees this flag and ends. A
    // message stored before then clears the flag, and the same timer carries the loop on.
    isMsgConsumed_ = true;
}

void AppDelegate::didReceiveRemoteNotification(const nlohmann::json& userInfo) {
    os::PushClient::shared().handleRemoteNotification(userInfo);
    std::printf("didReceiveRemoteNotification--7.0一下\n");
}

void AppDelegate::didReceiveRemoteNotification(const nlohmann::json& userInfo,
                                               const std::function<void(BackgroundFetchResult)>& completionHandler) {
    os::PushClient::shared().handleRemoteNotification(userInfo);
    std::printf("didReceiveRemoteNotification--7.0\n");
    // The result is NoData whatever the message held. The test is needed because calling an empty
    // std::function throws.
    if (completionHandler) completionHandler(BackgroundFetchResult::NoData);
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) {
    os::PushClient::shared().registerDeviceToken(token);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
    std::printf("did Fail To Register For Remote Notifications With Error: %s\n", error.c_str());
}

void AppDelegate::applicationDidEnterBackground() { std::printf("applicationDidEnterBackground\n"); }
void AppDelegate::applicationWillEnterForeground() { std::printf("applicationWillEnterForeground\n"); }
void AppDelegate::applicationDidBecomeActive() { std::printf("applicationDidBecomeActive\n"); }

void AppDelegate::showMessage(const std::string& text) {
    // There is no window before launch has made one, so earlier requests are dropped here and in
    // the two start methods below.
    if (window_) MessageViewController::sharedInstance().showMessage(*window_, text);
}

void AppDelegate::startLoadView(const std::string& text) {
    if (window_) MessageViewController::sharedInstance().startLoadView(*window_, text);
}

// Stopping takes no window and so is passed on without the check.
void AppDelegate::stopLoadView() { MessageViewController::sharedInstance().stopLoadView(); }

void AppDelegate::startLoad() {
    if (window_) MessageViewController::sharedInstance().startLoad(*window_);
}

void AppDelegate::stopLoad() { MessageViewController::sharedInstance().stopLoad(); }
