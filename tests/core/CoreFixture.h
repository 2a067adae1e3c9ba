#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Common/CCPlayer.h"
#include "Common/MessageViewController.h"
#include "Model/StaticModel.h"
#include "os/MapManager.h"
#include "os/PushClient.h"
#include "os/SoundEvents.h"
#include "shell/AppDelegate.h"
#include "shell/LoginController.h"
#include "testsupport/TestHome.h"
#include "ui/testing/TestWindow.h"

namespace coretest {

// A fresh process for the app: its own home, a manual clock, the platform
// services as at start, the session store empty. launch() runs the app
// delegate's launch; the delegate is gone again at the end.
class CoreTest : public ::testing::Test {
protected:
    CoreTest() { resetProcess(); }
    ~CoreTest() override {
        AppDelegate::destroy();
        resetProcess();
    }

    AppDelegate& launch() {
        app_ = AppDelegate::create();
        app_->didFinishLaunchingWithOptions(nullptr);
        return *app_;
    }
    // A second start of the app in the same home: a new delegate, a fresh session store.
    AppDelegate& relaunch() {
        AppDelegate::destroy();
        MessageViewController::resetShared();
        StaticModel::reset();
        os::PushClient::shared().reset();
        return launch();
    }

    static void resetProcess() {
        MessageViewController::resetShared();
        StaticModel::reset();
        StaticModel::setAddressServiceHost("");
        LoginController::setMainControllerFactory(nullptr);
        os::PushClient::shared().reset();
        os::MapManager::resetService();
        CCPlayer::sharedInstance().stop();
        os::SoundEvents::clear();
    }

    testsupport::TestHome home;
    ui::testing::TestWindow testWindow;
    std::shared_ptr<AppDelegate> app_;
};

}  // namespace coretest
