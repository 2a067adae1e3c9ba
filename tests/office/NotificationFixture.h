#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/AddLoadView.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "monitoring/MonitorFixture.h"
#include "office/NoticedNotificationView.h"
#include "office/NotificationChooseController.h"
#include "office/NotificationChooseView.h"
#include "office/OnlineNotificationController.h"
#include "office/OnlineNotificationView.h"
#include "office/ReceiveNotificationView.h"
#include "kit/CCTabBarController.h"
#include "testsupport/Paths.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"
#include "ui/TextView.h"

namespace officetest {

namespace t = ui::testing;
using nlohmann::json;

// The notification screen of user "demo" against the platform server with
// the demo data set (roles, units, sent and received notifications); tests
// script faults over it.
class NotificationTest : public monitoringtest::MonitorTest {
protected:
    std::shared_ptr<OnlineNotificationController> screen;
    std::shared_ptr<CCTabBarController> tabs;

    void SetUp() override {
        MonitorTest::SetUp();
        std::vector<std::string> errors;
        server.loadData(peers::demoDataDir(), &errors);
        ASSERT_TRUE(errors.empty()) << errors.front();
        setRights("1, 1");
    }
    // The user's office rights; nothing: no user record at all.
    static void setRights(const std::optional<std::string>& rights) {
        if (!rights) {
            StaticModel::setUserModel(nullptr);
            return;
        }
        auto user = std::make_shared<UserModel>();
        user->setName("演示用户");
        user->setModules5_2(*rights);
        StaticModel::setUserModel(user);
    }
    // The screen as the my-work group shows it, or alone as the push inbox pushes it.
    OnlineNotificationController& open(bool push = false) {
        screen = std::make_shared<OnlineNotificationController>();
        screen->setIsPush(push);
        if (push) {
            show(screen);
        } else {
            tabs = std::make_shared<CCTabBarController>(std::vector<std::shared_ptr<ui::ViewController>>{screen},
                                                        std::vector<std::string>{"online_notify_1.jpg"},
                                                        std::vector<std::string>{"online_notify_2.jpg"}, std::nullopt);
            show(tabs);
        }
        t::advance(0.5);
        return *screen;
    }
    // The compose page with the roles in.
    OnlineNotificationView& openForm() {
        open();
        auto* form = screen->onlineView();
        EXPECT_NE(form, nullptr);
        EXPECT_TRUE(waitFor([&] { return !form->header()->isRefreshing(); }));
        return *form;
    }
    void segment(int index) {
        auto* seg = screen->segmentedControl();
        ASSERT_NE(seg, nullptr);
        ASSERT_TRUE(t::tap(seg, {seg->frame().width() * (index + 0.5) / 3, seg->frame().height() / 2}));
        t::advance(0.3);
    }
    // A list's requests are answered and its spinners rest.
    bool idle(FilterListView& list) {
        settle();
        return waitFor([&] {
            return !list.header()->isRefreshing() && !(list.footer() && list.footer()->isRefreshing());
        });
    }
    bool busy() const { return AddLoadView::sharedInstance()->superview() != nullptr; }
    std::vector<peers::RecordedRequest> to(const std::string& path) const { return server.requestsTo(path); }
    // The kind picked in the compose form's drop-down.
    static void kind(OnlineNotificationView& form, const std::string& item) {
        const auto& items = form.comboBox()->getDataArray();
        auto it = std::find(items.begin(), items.end(), item);
        ASSERT_NE(it, items.end()) << item;
        form.comboBox()->setComboBoxSelected(static_cast<unsigned>(it - items.begin()));
    }
    // The screen once its spinners have come to rest.
    void shot(const std::string& name) {
        t::advance(0.5);
        t::writeShot(*t::keyWindow(), name, 2.0, testsupport::shotsDir());
    }
};

}  // namespace officetest
