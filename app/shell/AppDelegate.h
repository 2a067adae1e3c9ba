#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/SendOutcome.h"
#include "Model/PushOffline.h"
#include "Model/ScreenSession.h"

#include "os/LocationService.h"
#include "os/MapManager.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"

namespace ui {
class Window;
struct LocalNotification;
}
class BNetworkHelper;
class SuperviseOffline;

// The application's delegate: the launch, the life-cycle and push callbacks,
// the map service's start-up, the window's overlays and the few flags that
// screens hand to one another. One for the process (getDelegate).
class AppDelegate : public std::enable_shared_from_this<AppDelegate>,
                    public ScreenSession::Overlays,
                    public os::MapGeneralDelegate,
                    public os::LocationServiceDelegate {
public:
    // The map service's access key of this app.
    static constexpr const char* kMapKey = "FireSafetyDemoKey0000001";
    static constexpr double kMapRetrySeconds = 3.0;
    // Tags and alias after a push time-out: first retry after 1 s, doubling up to 60 s.
    static constexpr double kTagsRetryFirst = 1.0;
    static constexpr double kTagsRetryMax = 60.0;

    // Makes the process's delegate (replacing an earlier one).
    static std::shared_ptr<AppDelegate> create();
    static AppDelegate* getDelegate();
    // Forgets the process's delegate (tests).
    static void destroy();
    ~AppDelegate() override;

    // The launch; always true.
    bool didFinishLaunchingWithOptions(const nlohmann::json& launchOptions = nullptr);

    void startMapManager();
    void onGetNetworkState(int state) override;
    void onGetPermissionState(int error) override;

    // Position reporting: the cache at most every kLocalRecordSeconds, the
    // report to the server at most every kNetRecordSeconds while logged in.
    static constexpr double kLocalRecordSeconds = 5.0;
    static constexpr double kNetRecordSeconds = 30.0;
    static constexpr double kLocationRestartSeconds = 1.0;
    static constexpr double kReportTimeout = 20.0;
    static constexpr const char* kLocationChangedNotification = ScreenSession::kLocationChangedNotification;
    void didUpdateUserLocation(double latitude, double longitude) override;
    void didFailToLocateUserWithError(const std::string& error) override;
    void restartLocationService();
    // Sends one report; it goes once. An outcome other than taken is logged
    // (reportNote) and the report is not sent again: the next one follows
    // with the position of its time.
    void updateLocationWithLA(double latitude, double longitude);
    // The console line of a report whose outcome is unknown or refused.
    static std::string reportNoteOf(const SendOutcome& outcome);
    // The last such line ("" until one), and how many were logged.
    const std::string& reportNote() const { return reportNote_; }
    std::size_t reportNotes() const { return reportNotes_; }

    void startAPNs();
    void tagsAliasCallback(int resultCode, const std::vector<std::string>& tags, const std::string& alias);

    void networkDidSetup(const os::Notification& note);
    void networkDidClose(const os::Notification& note);
    void networkDidRegister(const os::Notification& note);
    void networkDidLogin(const os::Notification& note);
    void networkErrorNotification(const os::Notification& note);
    // A push message: stored (kept in memory while the store cannot take
    // it: PushOffline), counted on the badge, announced by sound, vibration
    // and a local notification, as the user's switches allow. Stored at
    // once, after any that wait (below).
    void networkDidReceiveMessage(const os::Notification& note);
    // The push client's message notification: the message waits for a task
    // posted behind the messages the client has handed over already, which
    // stores all that wait in one transaction and then announces each in
    // turn.
    void messageArrived(const os::Notification& note);
    // Messages taken and not yet handed to the store.
    std::size_t messagesWaiting() const { return waiting_.size(); }
    // The store cannot save, or keeps as many messages as it may, in memory
    // and aside (PushOffline::kBacklogNotification): the standing notice
    // says so; at the second the push client reads no more, so the push
    // server holds the rest, until the store has room again.
    void backlogChanged(const os::Notification& note);
    // Messages were kept, stored or marked: the standing notice
    // (PushStoreNotice) shows what waits, while the store cannot save.
    void keptChanged(const os::Notification& note);

    // One step of the vibration: vibrates and comes back after
    // kVibrateSeconds until the message is seen or vibration is held off.
    // Only one repetition runs at a time.
    static constexpr double kVibrateSeconds = 1.0;
    static constexpr const char* kDefaultPushTitle = "推送信息";
    void loopVibrate();
    bool isVibrating() const { return vibrateTimer_ != 0; }
    // The user opened (or touched) a local notification.
    void didReceiveLocalNotification(const ui::LocalNotification& notification);

    void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token);
    void didFailToRegisterForRemoteNotificationsWithError(const std::string& error);
    // Remote notifications go to the push client only, not into the inbox.
    enum class BackgroundFetchResult { NewData, NoData, Failed };
    void didReceiveRemoteNotification(const nlohmann::json& userInfo);
    void didReceiveRemoteNotification(const nlohmann::json& userInfo,
                                      const std::function<void(BackgroundFetchResult)>& completionHandler);

    void applicationWillResignActive() {}
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    // The app ends: the messages taken, those the push link holds already
    // (PushClient::finish) and those kept go into the store, which is tried for at most quitStoreSeconds while it takes no
    // writes; what it could not take waits in the journal for the next launch, and what no disk took is named in the log.
    static constexpr double kQuitStoreSeconds = 2.0;
    void applicationWillTerminate();
    void setQuitStoreSeconds(double seconds) { quitStoreSeconds_ = seconds; }

    // Overlays of the window; the screens reach them through ScreenSession.
    void showMessage(const std::string& text) override;
    void startLoadView(const std::string& text) override;
    void stopLoadView() override;
    void startLoad() override;
    void stopLoad() override;

    const std::shared_ptr<ui::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<ui::Window> w) { window_ = std::move(w); }
    // Flags the screens hand to one another, kept in ScreenSession.
    bool isPlayView() const { return ScreenSession::playView(); }
    void setIsPlayView(bool v) { ScreenSession::setPlayView(v); }
    bool isLoopVibrate() const { return isLoopVibrate_; }
    void setIsLoopVibrate(bool v) { isLoopVibrate_ = v; }
    bool isMsgConsumed() const { return isMsgConsumed_; }
    void setIsMsgConsumed(bool v) { isMsgConsumed_ = v; }
    int system_bujian() const { return ScreenSession::systemBujian(); }
    void setSystem_bujian(int v) { ScreenSession::setSystemBujian(v); }

    const std::shared_ptr<os::MapManager>& mapManager() const { return mapManager_; }
    const std::shared_ptr<os::LocationService>& locationService() const { return locService_; }
    double tagsRetryDelay() const { return tagsRetryDelay_; }
    const std::shared_ptr<BNetworkHelper>& networkHelper() const { return _networkHelper; }

private:
    AppDelegate() = default;
    std::weak_ptr<AppDelegate> weakSelf() { return weak_from_this(); }

    std::shared_ptr<ui::Window> window_;
    bool isLoopVibrate_ = false;
    bool isMsgConsumed_ = false;

    std::shared_ptr<os::MapManager> mapManager_;
    std::shared_ptr<os::LocationService> locService_;
    std::string reportNote_;
    std::size_t reportNotes_ = 0;
    // Run-loop times; empty until the first position update.
    std::optional<double> _localRecordDate;
    std::optional<double> _netRecordDate;
    std::shared_ptr<BNetworkHelper> _networkHelper;
    std::shared_ptr<SuperviseOffline> _superviseOffline;
    std::shared_ptr<PushOffline> pushOffline_;
    // Reads a message (switch, fields, kind) into waiting_.
    void takeMessage(const os::Notification& note);
    // `say`: the console line of each message.
    void takeMessage(const nlohmann::json& info, bool say);
    void storeWaitingMessages();
    std::vector<PushOffline::Message> waiting_;
    bool storePosted_ = false;

    double quitStoreSeconds_ = kQuitStoreSeconds;
    double tagsRetryDelay_ = kTagsRetryFirst;
    os::RunLoop::TimerId tagsRetryTimer_ = 0;
    os::RunLoop::TimerId vibrateTimer_ = 0;
};
