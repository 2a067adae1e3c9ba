#pragma once
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/AddLoadView.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "monitoring/MonitorFixture.h"
#include "office/ApplyRecordView.h"
#include "office/OfficeSubmission.h"
#include "office/OnlineApplyView.h"
#include "kit/PhotoArea.h"
#include "office/ServiceApplyController.h"
#include "os/DateFormat.h"
#include "os/Json.h"
#include "peers/DemoPhotos.h"
#include "peers/ImageRoutes.h"
#include "ui/DatePicker.h"
#include "ui/ImagePickerController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"
#include "ui/TextField.h"

namespace officetest {

namespace t = ui::testing;
using nlohmann::json;

// The service application screen of user "demo" (张伟, 13800000001) against a
// platform server whose routes each test scripts; the photo library holds
// drawn site photos and the clock stands at 2026-12-12 10:30.
class OfficeTest : public monitoringtest::MonitorTest {
protected:
    std::shared_ptr<ServiceApplyController> screen;
    std::shared_ptr<peers::ImageRoutes> images;

    void SetUp() override {
        MonitorTest::SetUp();
        auto user = std::make_shared<UserModel>();
        user->setName("张伟");
        StaticModel::setUserModel(user);
        StaticModel::getUserLoginModel()->setUPhone("13800000001");
        os::DateFormat::setClock([] { return *os::DateFormat::parse("2026-12-12 10:30:00", "yyyy-MM-dd HH:mm:ss"); });
        std::string photos = home.tmp() + "/photos";
        ASSERT_EQ(peers::DemoPhotos::write(photos, 4).size(), 4u);
        ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::PhotoLibrary, photos);
        ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::Camera, photos);
        images = peers::ImageRoutes::install(server);
        server.route("GET", "/port/myoffice/applyOnline/Systemtype",
                     peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "火灾自动报警系统Φ点型感烟探测器Φ手动报警按钮Ω防排烟系统Ω自动喷水灭火系统Φ湿式报警阀Φ水流指示器"}}));
        server.route("GET", "/port/myoffice/applyOnline", peers::Reply::json({{"returnCode", "0"}, {"id", " 20 261204 "}}));
    }
    void TearDown() override {
        os::DateFormat::setClock(nullptr);
        MonitorTest::TearDown();
    }

    // The screen shown with its form, the system types in.
    OnlineApplyView& open() {
        screen = std::make_shared<ServiceApplyController>();
        show(screen);
        EXPECT_NE(screen->applyView(), nullptr);
        auto& form = *screen->applyView();
        EXPECT_TRUE(waitFor([&] { return !form.header()->isRefreshing() && !form.allTypeArray().empty(); }));
        return form;
    }
    OnlineApplyView& form() { return *screen->applyView(); }
    // The screen shown on its "申请记录" page, the list in.
    ApplyRecordView& openList() {
        open();
        auto* seg = screen->segmentedControl();
        EXPECT_TRUE(t::tap(seg, {seg->frame().width() * 0.75, seg->frame().height() / 2}));
        EXPECT_NE(screen->recordView(), nullptr);
        auto& list = *screen->recordView();
        EXPECT_TRUE(waitFor([&] { return !list.header()->isRefreshing() && !list.allRows().empty(); }));
        return list;
    }


    // A photo picked from the library through the form's "拍照" button.
    bool addPhoto(std::size_t index, const std::string& description = {}) {
        auto before = form().photoArea()->slots().size();
        press("拍照");
        if (!t::tapActionSheetButton("本地上传")) return false;
        auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController());
        if (!picker) return false;
        picker->pick(index);
        t::advance(0.6);
        if (form().photoArea()->slots().size() != before + 1) return false;
        if (!description.empty()) form().photoArea()->slots().back()->desField()->setText(description);
        return true;
    }
    // 2026-12-20 set on the date sheet.
    void pickDate() {
        t::tap(form().timeLink());
        form().datePickerView()->datePicker()->setDate(*os::DateFormat::parse("2026-12-20", "yyyy-MM-dd"));
        t::tap(form().datePickerView()->setButton());
    }
    // Title, description and date: a form that passes the checks.
    void fill(const std::string& title = "喷淋泄漏", const std::string& description = "水泵房管道渗水") {
        form().applyTitleField()->setText(title);
        form().positionField()->setText("B座负一层");
        form().descField()->setText(description);
        pickDate();
    }
    // A button of the form, scrolled into view as a person would.
    void press(const std::string& title) {
        ui::View* button = t::findByText(title, screen->view().get());
        ASSERT_NE(button, nullptr) << title;
        auto* scroll = form().scrollView();
        scroll->scrollRectToVisible(button->convertRectToView(button->bounds(), scroll), false);
        t::pump();
        ASSERT_TRUE(t::tap(button)) << title;
    }
    void submit() { press("提交"); }
    bool busy() const {
        return AddLoadView::sharedInstance()->superview() != nullptr;
    }
    // The requests to a path.
    std::vector<peers::RecordedRequest> to(const std::string& path) const { return server.requestsTo(path); }
    // The decoded "info" of each photo upload.
    std::vector<json> uploadInfos() const {
        std::vector<json> out;
        for (const auto& r : to("/port/ImageUpload")) out.push_back(json::parse(r.param("info"), nullptr, false));
        return out;
    }
    // Waits until the busy overlay is gone and the toast says something.
    bool settled() {
        return waitFor([&] { return !busy() && !t::toastText().empty(); });
    }
};

}  // namespace officetest
