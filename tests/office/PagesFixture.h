#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/AddLoadView.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "controls/CCImagePickerView.h"
#include "monitoring/MonitorFixture.h"
#include "kit/PhotoArea.h"
#include "os/DateFormat.h"
#include "os/RunLoop.h"
#include "peers/DemoPhotos.h"
#include "peers/ImageRoutes.h"
#include "peers/SentOfficeRecords.h"
#include "testsupport/Paths.h"
#include "ui/ImagePickerController.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace officetest {

namespace t = ui::testing;

// The demo's stored rows of a list route, as this server serves them.
inline nlohmann::json demoListRows(const peers::PlatformServer& server, const std::string& file, const std::string& path) {
    for (const auto& [at, rows] : peers::demoRows(peers::demoDataDir() + "/routes/" + file))
        if (at == path) return peers::SentOfficeRecords::withServer(rows, server);
    return nlohmann::json::array();
}
using nlohmann::json;

// The complaint and attendance screens of user "demo" (张伟; login phone
// 13800000001, record phone 13900000009, centre 成都市消防监督中心) against the
// platform server with the demo data set, whose routes a test may script
// over; the photo library holds drawn site photos. The clock stands at
// 2026-12-12 10:30 and moves with the run loop's clock.
class PagesTest : public monitoringtest::MonitorTest {
protected:
    std::shared_ptr<peers::ImageRoutes> images;

    void SetUp() override {
        MonitorTest::SetUp();
        std::vector<std::string> errors;
        ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
        EXPECT_TRUE(errors.empty());
        images = peers::ImageRoutes::install(server);
        auto user = std::make_shared<UserModel>();
        user->setName("张伟");
        user->setNum("13900000009");
        user->setBelongcenter("成都市消防监督中心");
        StaticModel::setUserModel(user);
        StaticModel::getUserLoginModel()->setUPhone("13800000001");
        pinClock("2026-12-12 10:30:00");
        std::string photos = home.tmp() + "/photos";
        ASSERT_EQ(peers::DemoPhotos::write(photos, 4).size(), 4u);
        ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::PhotoLibrary, photos);
        ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::Camera, photos);
    }
    void TearDown() override {
        os::DateFormat::setClock(nullptr);
        MonitorTest::TearDown();
    }

    // The clock reads `at` now and runs on with the run loop's clock.
    static void pinClock(const std::string& at) {
        auto base = *os::DateFormat::parse(at, "yyyy-MM-dd HH:mm:ss");
        double start = os::RunLoop::main().now();
        os::DateFormat::setClock([base, start] {
            auto elapsed = std::chrono::duration<double>(os::RunLoop::main().now() - start);
            return base + std::chrono::duration_cast<os::DateFormat::Clock::duration>(elapsed);
        });
    }

    // A photo picked from the library through the button titled "拍照" in `in`.
    bool addPhoto(ui::View* in, PhotoArea& area, std::size_t index, const std::string& description = {}) {
        auto before = area.slots().size();
        if (!press("拍照", in)) return false;
        if (!t::tapActionSheetButton("本地上传")) return false;
        auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController());
        if (!picker) return false;
        picker->pick(index);
        t::advance(0.6);
        if (area.slots().size() != before + 1) return false;
        if (!description.empty()) area.slots().back()->desField()->setText(description);
        return true;
    }
    // Taps the view showing the title inside `in`, scrolled into view as a person would.
    bool press(const std::string& title, ui::View* in) {
        ui::View* button = t::findByText(title, in);
        if (!button) return false;
        for (ui::View* v = button->superview(); v; v = v->superview())
            if (auto* scroll = dynamic_cast<ui::ScrollView*>(v)) {
                scroll->scrollRectToVisible(button->convertRectToView(button->bounds(), scroll), false);
                break;
            }
        t::pump();
        return t::tap(button);
    }
    bool busy() const { return AddLoadView::sharedInstance()->superview() != nullptr; }
    // The busy overlay is gone and a toast says something.
    bool settled() {
        return waitFor([&] { return !busy() && !t::toastText().empty(); });
    }
    std::vector<peers::RecordedRequest> to(const std::string& path) const { return server.requestsTo(path); }
    // The decoded "info" of each photo upload.
    std::vector<json> uploadInfos() const {
        std::vector<json> out;
        for (const auto& r : to("/port/ImageUpload")) out.push_back(json::parse(r.param("info"), nullptr, false));
        return out;
    }
    static std::vector<std::string> field(const std::vector<json>& infos, const std::string& key) {
        std::vector<std::string> out;
        for (const auto& i : infos) out.push_back(i.value(key, "?"));
        return out;
    }
    std::string shot(const std::string& name) {
        return t::writeShot(*t::keyWindow(), name, 2.0, testsupport::shotsDir());
    }
};

}  // namespace officetest
