#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "core/CoreFixture.h"
#include "os/DateFormat.h"
#include "os/HttpConnection.h"
#include "controls/CCButton.h"
#include "controls/CCImagePickerView.h"
#include "kit/PhotoArea.h"
#include "peers/DemoPhotos.h"
#include "peers/PlatformServer.h"
#include "peers/SupervisionRoutes.h"
#include "supervision/SuperiseDetailController.h"
#include "ui/AlertView.h"
#include "ui/Image.h"
#include "ui/ImagePickerController.h"
#include "ui/ScrollView.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace supervisiontest {

inline os::DateFormat::TimePoint at(const std::string& text) {
    return *os::DateFormat::parse(text, os::DateFormat::kDateTime);
}

// The app launched against the inspection peer, logged in as "demo" on
// 2026-12-12 08:00 (the demo's deadlines count from that day).
class SupervisionTest : public coretest::CoreTest {
protected:
    peers::PlatformServer server;
    std::shared_ptr<peers::SupervisionRoutes> routes;
    ui::NavigationController* nav = nullptr;
    std::shared_ptr<UserModel> user = std::make_shared<UserModel>();
    // Set by a fixture's constructor: the server keeps its connections open.
    bool serverKeepsConnections = false;

    void SetUp() override {
        server.setKeepAlive(serverKeepsConnections);
        ASSERT_TRUE(server.start());
        routes = peers::SupervisionRoutes::install(server);
        routes->setToday("2026-12-12");
        os::DateFormat::setClock([] { return at("2026-12-12 08:00:00"); });
        AppDelegate& app = launch();
        ui::testing::pump();
        nav = dynamic_cast<ui::NavigationController*>(app.window()->rootViewController().get());
        ASSERT_NE(nav, nullptr);
        StaticModel::setServiceIP(server.baseUrl());
        auto login = std::make_shared<UserLoginModel>();
        login->setUID("demo");
        StaticModel::setUserLoginModel(login);
        StaticModel::setUserModel(user);
        std::string photos = home.tmp() + "/photos";
        ASSERT_EQ(peers::DemoPhotos::write(photos, 3, 320, 240).size(), 3u);
        ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::PhotoLibrary, photos);
    }
    // A photo from the library through the form's "拍照" and "本地上传"; its file's path.
    std::string takePhoto(SuperiseDetailController& form, int index) {
        namespace t = ui::testing;
        auto* button = form.photoButton();
        form.scrollView()->scrollRectToVisible(button->convertRectToView(button->bounds(), form.scrollView()), false);
        t::pump();
        const std::size_t before = form.photos()->slots().size();
        if (!t::tap(button) || !t::tapActionSheetButton("本地上传")) return {};
        auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController());
        if (!picker) return {};
        picker->pick(static_cast<std::size_t>(index));
        t::advance(0.6);
        if (form.photos()->slots().size() != before + 1) return {};
        return form.photos()->slots().back()->location();
    }
    // "取消" at the form's bottom, then "确定" in "是否退出当前任务？".
    static bool leave(SuperiseDetailController& form) {
        namespace t = ui::testing;
        auto* scroll = form.scrollView();
        scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
        t::pump();
        ui::View* cancel = t::findByText("取消", form.view().get());
        if (!cancel || !t::tap(cancel)) return false;
        auto* alert = t::visibleAlert();
        if (!alert || alert->message() != "是否退出当前任务？") return false;
        return t::tapAlertButton("确定");
    }
    void TearDown() override {
        server.stop();
        os::DateFormat::setClock(nullptr);
    }
};

// Runs the form's submission to its end. The clock moves on only while no
// request is in flight, that is over the pauses between a photo's attempts,
// and stops with the submission: the toast it ends with is still up.
inline bool submissionEnds(const SuperiseDetailController& form) {
    return ui::testing::pumpUntil([&] {
        if (form.submitting() && os::HttpConnection::transfersRunning() == 0) ui::testing::advance(0.25);
        return !form.submitting();
    });
}

// A small picture in a colour of its own for photo i.
inline std::shared_ptr<ui::Image> picture(int i) {
    return ui::Image::create({48, 32}, 1.0, ui::Color(0.2 * i, 0.6, 1.0 - 0.2 * i));
}

}  // namespace supervisiontest
