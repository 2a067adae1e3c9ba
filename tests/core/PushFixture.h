#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "CoreFixture.h"
#include "Model/PushOffline.h"
#include "os/AudioPlayer.h"
#include "os/NotificationCenter.h"
#include "os/UserDefaults.h"
#include "peers/PushServer.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace pushtest {

constexpr const char* kPhone = "13800000000";

// The app launched against the push peer on loopback, its push client
// connected, a phone logged in. deliver() sends a message through the peer
// and returns once the app has handled it.
class PushTest : public coretest::CoreTest {
protected:
    PushTest() {
        EXPECT_TRUE(server.start());
        os::PushClient::shared().setServerAddress(server.address());
        os::UserDefaults::standard().setString(kPhone, "login_phone");
    }
    ~PushTest() override { os::NotificationCenter::defaultCenter().removeObserver(this); }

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
