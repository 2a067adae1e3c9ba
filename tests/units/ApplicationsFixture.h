#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Model/StaticModel.h"
#include "testsupport/Paths.h"
#include "controls/UINavigationBarCusttom.h"
#include "Model/UserModel.h"
#include "controls/CCComboBox.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "os/DateFormat.h"
#include "os/UserDefaults.h"
#include "peers/DemoPhotos.h"
#include "peers/ImageRoutes.h"
#include "peers/UnitApplications.h"
#include "ui/ImagePickerController.h"
#include "ui/ScrollView.h"
#include "units/ApplicationAddView.h"
#include "units/ApplicationRecordView.h"
#include "units/ModifyApplicationController.h"
#include "units/UnitsFixture.h"

namespace unitstest {

// A 小网格员 with both application pages, the unit types 一般单位 (id "1")
// and 重点单位 ("2"), against the demo's unit-application peer; the photo
// library holds drawn site photos, the device has no camera, the stored
// position is 104.06, 30.67 and the clock stands at 2026-12-12 10:30.
class ApplicationsTest : public UnitsTest {
protected:
    std::shared_ptr<peers::UnitApplications> peer;
    std::shared_ptr<ModifyApplicationController> screen;

    void SetUp() override {
        UnitsTest::SetUp();
        setUser("小网格员", "1,1");
        os::DateFormat::setClock([] { return *os::DateFormat::parse("2026-12-12 10:30:00", "yyyy-MM-dd HH:mm:ss"); });
        std::string photos = home.tmp() + "/photos";
        ASSERT_EQ(peers::DemoPhotos::write(photos, 6, 320, 240).size(), 6u);
        ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::PhotoLibrary, photos);
        ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::Camera,
                                                      home.tmp() + "/no-camera");
        os::UserDefaults::standard().setDouble(104.06, "longitude");
        os::UserDefaults::standard().setDouble(30.67, "latitude");
        peer = peers::UnitApplications::install(server, peers::demoDataDir());
        // The screens stand under the app's bar, as the menu's groups show them.
        nav->setNavigationBarHidden(false);
        UINavigationBarCusttom::apply(nav->navigationBar());
    }
    // The window's picture in the build's shots folder.
    std::string shot(const std::string& name) {
        t::pump();
        return t::writeShot(*t::keyWindow(), name, 2.0, testsupport::shotsDir());
    }
    void TearDown() override {
        os::DateFormat::setClock(nullptr);
        UnitsTest::TearDown();
    }

    static void setUser(const std::string& role, const std::string& modules3_3) {
        auto user = std::make_shared<UserModel>();
        user->setUserType(role);
        user->setModules3_3(modules3_3);
        user->setUnitTypeNames({"一般单位", "重点单位"});
        user->setUnitTypeIds({"1", "2"});
        StaticModel::setUserModel(user);
    }

    // A unit's basic-information record, as the unit record hands it.
    static json unitRecord() {
        return {{"Unitname", "滨江大厦"},   {"Unittag", "ZQ-UNIT-0001"}, {"Unitaddress", "成都市锦江区红星路10号"},
                {"Unittype", "重点单位"},   {"Touchperson", "王强"},     {"Telno", "13980001234"},
                {"Countie", "青羊区"},      {"Streets", "红星路街道"},   {"Community", "西御社区"},
                {"sitename", "A座,B座"},    {"siteid", "B01,B02"},       {"id", "ID-9001"}};
    }

    // The screen pushed (with a record: from a unit), the form's area rows in.
    ApplicationAddView& openForm(const json& record = nullptr) {
        screen = std::make_shared<ModifyApplicationController>();
        if (!record.is_null()) screen->setMDict(record);
        show(screen);
        EXPECT_NE(screen->addView(), nullptr);
        auto& f = *screen->addView();
        EXPECT_TRUE(waitFor([&] { return f.isObtainDataSuccess(); }));
        settle();
        return f;
    }
    ApplicationAddView& form() { return *screen->addView(); }

    // What a person fills in before "提交".
    void fill(const std::string& name = "锦江宾馆", const std::string& phone = "13912345678") {
        form().nameField()->setText(name);
        form().addressField()->setText("成都市锦江区人民南路80号");
        form().contactField()->setText("陈静");
        form().phoneNo()->setText(phone);
    }
    // A control of the form scrolled into view and tapped.
    bool press(ui::View* control) {
        if (!control) return false;
        auto* scroll = form().scrollView();
        double y = control->convertRectToView(control->bounds(), scroll).y();
        double most = std::max(0.0, scroll->contentSize().height - scroll->frame().height());
        scroll->setContentOffset({0, std::clamp(y - 150, 0.0, most)});
        t::pump();
        return t::tap(control);
    }
    bool press(const std::string& title) { return press(t::findByText(title, form().scrollView())); }
    // A photo picked from the library through a link: the site plan (1) or an appearance photo (2).
    bool addPhoto(int link, std::size_t index, const std::string& description = {}) {
        CCLabel* label = link == ApplicationAddView::SitePlanLink ? form().totalPicLabel() : form().waiPicLabel();
        if (!press(label) || !t::tapActionSheetButton("本地上传")) return false;
        auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController());
        if (!picker) return false;
        picker->pick(index);
        t::advance(0.6);
        CCImagePickerView* slot = link == ApplicationAddView::SitePlanLink
                                      ? form().sitePlanSlot()
                                      : (form().waiArray().empty() ? nullptr : form().waiArray().back().get());
        if (!slot) return false;
        if (!description.empty()) slot->desField()->setText(description);
        return true;
    }
    // "提交" and "确定" on the confirmation.
    bool submit() {
        if (!press("提交")) return false;
        return t::tapAlertButton("确定");
    }
    // Waits until the form has no request under way.
    bool sent() {
        bool ok = waitFor([&] { return !form().isSending(); });
        settle();
        return ok;
    }
    // Moves the clock past the time-out of the request under way until the
    // form has none. The clock moves inside the wait: the transfer's last
    // progress report (from the worker thread) may land after a move and
    // move its idle deadline on.
    bool timedOut(double timeout) {
        bool ok = t::advanceUntil([&] { return !form().isSending(); }, 3 * timeout, 1.0);
        settle();
        return ok;
    }
    std::vector<peers::RecordedRequest> commits() const { return server.requestsTo("/port/requestschanged/*/AddCommit"); }
    std::vector<peers::RecordedRequest> uploads() const { return server.requestsTo("/port/ImageUpload"); }
    static json infoOf(const peers::RecordedRequest& r) { return json::parse(r.param("info"), nullptr, false); }
};

}  // namespace unitstest
