/*
 * Puts the maintenance screens into a known state and gives the tests the steps of a person and a
 * view of the outcome. A test opens an item with openItem, drives it with press and addPhoto,
 * waits with settled, and then reads what the server received and what the store kept. The clock,
 * the user and the photo folders are set through static calls, not held by the test object. A
 * derived SetUp must therefore run this one first, and a test that submits twice has to clear the
 * toast in between.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/AddLoadView.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCComboBox.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCTableView.h"
#include "controls/UINavigationBarCusttom.h"
#include "maintenance/DoTaskEmplacedInfoViewController.h"
#include "maintenance/DoTaskListInfoViewController.h"
#include "maintenance/MaintenanceViewController.h"
#include "maintenance/TaskDbHelper.h"
#include "monitoring/MonitorFixture.h"
#include "kit/PhotoArea.h"
#include "os/DateFormat.h"
#include "peers/DemoPhotos.h"
#include "peers/ImageRoutes.h"
#include "shell/AppDelegate.h"
#include "testsupport/Paths.h"
#include "ui/ImagePickerController.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace maintenancetest {

namespace t = ui::testing;
using nlohmann::json;

// The app logged in as "demo" (张伟, staff number G001) against a platform
// server holding the demo data set, photos answered by the picture routes;
// the photo library holds drawn site photos and the clock stands at
// 2026-12-12 10:30:00.
class MaintenanceTest : public monitoringtest::MonitorTest {
protected:
    // Kept so that a test can make the picture routes refuse a chosen upload.
    std::shared_ptr<peers::ImageRoutes> images;

    void SetUp() override {
        // Must come first: the home folder, the server and the navigation controller used below
        // are inherited.
        MonitorTest::SetUp();
        auto user = std::make_shared<UserModel>();
        user->setName("张伟");
        user->setNum("G001");
        StaticModel::setUserModel(user);
        // A standing clock lets the tests compare Laidtime and Imagetime as exact texts.
        os::DateFormat::setClock([] { return *os::DateFormat::parse("2026-12-12 10:30:00", "yyyy-MM-dd HH:mm:ss"); });
        std::string photos = home.tmp() + "/photos";
        // One photo more than the three an item accepts, so a test can try a fourth.
        ASSERT_EQ(peers::DemoPhotos::write(photos, 4).size(), 4u);
        ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::PhotoLibrary, photos);
        ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::Camera, photos);
        std::vector<std::string> errors;
        // An empty or faulty data set is reported here instead of as a puzzling failure in a
        // screen test.
        ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
        EXPECT_TRUE(errors.empty());
        images = peers::ImageRoutes::install(server);
        // The screens stand under the app's bar, as the menu's groups show them.
        nav->setNavigationBarHidden(false);
        UINavigationBarCusttom::apply(nav->navigationBar());
    }
    void TearDown() override {
        // The fixed clock would otherwise outlive this test, since it is set for the whole
        // process.
        os::DateFormat::setClock(nullptr);
        MonitorTest::TearDown();
    }

    std::string shot(const std::string& name) {
        return t::writeShot(*t::keyWindow(), name, 2.0, testsupport::shotsDir());
    }
    // The overlay is one shared view, and it counts as busy for as long as it hangs in a parent
    // view.
    bool busy() const { return AddLoadView::sharedInstance()->superview() != nullptr; }
    // The busy overlay gone and a toast up.
    bool settled() {
        // Both halves are needed: a toast alone may appear with work still running, and a missing
        // overlay may mean that nothing has started. A toast left from an earlier run also
        // satisfies this.
        return waitFor([&] { return !busy() && !t::toastText().empty(); });
    }

    // A work-item record of the part list.
    static json partItem(const std::string& no, const std::string& content, const std::string& status = "待作业") {
        return {{"No", no},
                {"Status", status},
                {"Operationtype", "维护"},
                {"EquipmentType", "点型感烟探测器"},
                {"Systemname", "火灾自动报警系统"},
                {"Layoutposition", "1层大堂"},
                {"Tagnumber", "ZQ-TAG-01000"},
                {"TaskContent", content}};
    }
    // Flat is built from the service address at the moment of the call, so the plan picture is
    // requested from the address then in force.
    static json placementItem(const std::string& no = "BS0001") {
        return {{"No", no},
                {"Status", "待作业"},
                {"Operationtype", "布设"},
                {"EquipmentType", "点型感烟探测器"},
                {"Systemname", "火灾自动报警系统"},
                {"Layoutposition", "3层走廊东侧"},
                {"Tagnumber", "ZQ-TAG-01000"},
                {"TagType", "二维码"},
                {"Flat", server_base() + "img/plan.jpg"},
                {"FloorPlanX", "300"},
                {"FloorPlanY", "200"}};
    }
    static std::string server_base() { return StaticModel::getServiceIP(); }

    // An item screen of the order "WH1" shown with its item.
    template <class Screen>
    std::shared_ptr<Screen> openItem(const json& item, int systemBujian = 0) {
        // Set before the screen is built and on each call, so the kind of item opened earlier does
        // not carry over.
        AppDelegate::getDelegate()->setSystem_bujian(systemBujian);
        auto screen = std::make_shared<Screen>();
        screen->setNum("WH1");
        screen->setDictionary(item);
        show(screen);
        return screen;
    }

    // A button of a screen, scrolled into view as a person would, tapped.
    bool press(ui::ViewController& screen, ui::ScrollView* scroll, const std::string& title) {
        ui::View* button = t::findByText(title, screen.view().get());
        if (!button) return false;
        // Scrolling works in the scroll view's coordinates, while the button may lie deeper in
        // nested views, hence the conversion. A title that is not found has already returned
        // false.
        scroll->scrollRectToVisible(button->convertRectToView(button->bounds(), scroll), false);
        t::pump();
        return t::tap(button);
    }
    // A photo from the library through "拍照".
    bool addPhoto(ui::ViewController& screen, ui::ScrollView* scroll, PhotoArea& area, std::size_t index,
                  const std::string& description = {}) {
        auto before = area.slots().size();
        if (!press(screen, scroll, "拍照")) return false;
        if (!t::tapActionSheetButton("从手机相册获取")) return false;
        auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController());
        if (!picker) return false;
        picker->pick(index);
        t::advance(0.6);
        // Success means exactly one new slot; a step that could not be carried out returns false
        // earlier.
        if (area.slots().size() != before + 1) return false;
        // The new photo is the last slot, so the description goes there.
        if (!description.empty()) area.slots().back()->desField()->setText(description);
        return true;
    }

    // The star stands for the order number, so the records of other orders would be counted too.
    std::vector<peers::RecordedRequest> records() const { return server.requestsTo("/jd/weihu/bujian/*/"); }
    std::vector<peers::RecordedRequest> photoUploads() const { return server.requestsTo("/port/ImageUpload"); }
    std::vector<json> uploadInfos() const {
        std::vector<json> out;
        // An unreadable info stays in the list as a discarded value, which keeps the indexes in
        // step with the uploads.
        for (const auto& r : photoUploads()) out.push_back(json::parse(r.param("info"), nullptr, false));
        return out;
    }
    // The stored results of the order "WH1".
    static std::vector<TaskDbHelper::Result> stored(const std::string& order = "WH1") {
        // A failed query gives an empty list, so the size should be checked before a row is
        // indexed.
        return TaskDbHelper::selectTaskData(order).value_or(std::vector<TaskDbHelper::Result>{});
    }
};

}  // namespace maintenancetest
