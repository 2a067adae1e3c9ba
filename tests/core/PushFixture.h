#pragma once
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "CoreFixture.h"
#include "Model/DatabaseHelper.h"
#include "Model/PushOffline.h"
#include "Model/testing/PushStoreTesting.h"
#include "os/AudioPlayer.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"
#include "os/UserDefaults.h"
#include "peers/PushServer.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/NotificationBanner.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace pushtest {

constexpr const char* kPhone = "13800000000";

// A store that cannot write, as the app meets one.
class StoreBlock {
public:
    virtual ~StoreBlock() = default;
    // Writes fail from now on.
    virtual void block() = 0;
    // They succeed again.
    virtual void release() = 0;
};

// Another connection holds the write lock (an open write transaction),
// as another process writing to the file would.
class LockedStore : public StoreBlock {
public:
    void block() override {
        holder_ = std::make_unique<SQLite::Database>(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        holder_->exec("begin immediate");
    }
    void release() override {
        if (holder_) holder_->exec("rollback");
        holder_.reset();
    }
    ~LockedStore() override { release(); }

private:
    std::unique_ptr<SQLite::Database> holder_;
};

// The disk under the store is full: a connection opened to the file may not
// make it a page larger (SQLite's max_page_count, set on every connection
// as it opens). The file is put anew in its place, so that open stores
// open it again, when the disk fills and when room is made.
class FullDisk : public StoreBlock {
public:
    FullDisk() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&limit)); }
    ~FullDisk() override {
        full() = false;
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&limit));
    }
    void block() override {
        full() = true;
        replaceFile();
    }
    void release() override {
        full() = false;
        replaceFile();
    }

private:
    static bool& full() {
        static bool value = false;
        return value;
    }
    static int limit(sqlite3* db, char**, const sqlite3_api_routines*) {
        const char* file = sqlite3_db_filename(db, "main");
        if (full() && file && std::string(file).ends_with("/cityinfo.sqlite"))
            sqlite3_exec(db, "pragma max_page_count = 1", nullptr, nullptr, nullptr);  // no lower than its size
        return SQLITE_OK;
    }
    static void replaceFile() {
        const std::string path = DatabaseHelper::getDBPath();
        std::filesystem::copy_file(path, path + ".next", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(path + ".next", path);
    }
};

// The app launched against the push peer on loopback, its push client
// connected, a phone logged in. deliver() sends a message through the peer
// and returns once the app has handled it.
class PushTest : public coretest::CoreTest {
protected:
    PushTest() {
        // A tap on a banner here is one on a banner seen: the guard against
        // taps meant for the screen under a new banner has a test of its own.
        ui::NotificationBanner::setTouchGuardSeconds(0);
        // The store's slices are timed by the loop's driven clock, which
        // stands still within a turn: a slice takes what the window holds,
        // however busy the machine.
        pushstore::testing::setSliceClock([] { return os::RunLoop::main().now(); });
        PushOffline::resetKept();
        EXPECT_TRUE(server.start());
        os::PushClient::shared().setServerAddress(server.address());
        os::UserDefaults::standard().setString(kPhone, "login_phone");
    }
    ~PushTest() override {
        os::NotificationCenter::defaultCenter().removeObserver(this);
        PushOffline::resetKept();
        pushstore::testing::resetSwitches();
        ui::NotificationBanner::setTouchGuardSeconds(-1);
    }

    AppDelegate& launchConnected() {
        AppDelegate& app = launch();
        EXPECT_TRUE(server.waitClients(1));
        // After the app's own observer: runs once the app has handled the message.
        os::NotificationCenter::defaultCenter().addObserver(
            this, os::PushClient::kNetworkDidReceiveMessageNotification, [this](const os::Notification&) { ++handled; });
        ui::testing::pump();
        return app;
    }

    void deliver(const nlohmann::json& userInfo) {
        int before = handled;
        ASSERT_EQ(server.send(userInfo), 1);
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return handled > before && settled(); }));
    }
    // Every message the app took is stored and announced.
    bool settled() const { return app_->messagesWaiting() == 0; }
    // Messages taken and already stored and announced (the newest last).
    int announced() const { return handled - static_cast<int>(app_->messagesWaiting()); }
    // n messages taken in all, each stored and announced.
    bool handledAll(int n) const { return handled == n && settled(); }
    // A message of the kind, with every field.
    void deliverKind(const std::string& whereflag, const std::string& title = "火警",
                     const std::string& content = "一号楼") {
        deliver(peers::PushServer::message(title, content, "F1", whereflag, "2024-05-01 08:00:00"));
    }

    static int badge() { return ui::Application::shared().applicationIconBadgeNumber(); }
    static std::vector<PushOffline::Record> stored() { return PushOffline().selectOffset(0); }
    ui::NavigationController& nav() {
        return dynamic_cast<ui::NavigationController&>(*app_->window()->rootViewController());
    }

    peers::PushServer server;
    int handled = 0;
};

}  // namespace pushtest
