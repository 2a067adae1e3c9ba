#pragma once
#include <memory>
#include <string>

#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCToggleView.h"
#include "controls/CommonZBarController.h"
#include "monitoring/MonitorFixture.h"
#include "ui/NavigationController.h"

namespace unitstest {

using namespace monitoringtest;

// The app logged in against a scripted platform server, as a user of a role.
class UnitsTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        setRole("小网格员");
    }
    static void setRole(const std::string& role) {
        auto user = std::make_shared<UserModel>();
        user->setUserType(role);
        StaticModel::setUserModel(user);
    }
    // The scanner on top reads a text and hands it to its delegate.
    bool scan(CommonZBarControllerDelegate& delegate, const std::string& text) {
        auto* scanner = dynamic_cast<CommonZBarController*>(nav->topViewController());
        if (!scanner) return false;
        delegate.zbarController(scanner, text);
        t::advance(0.5);
        return true;
    }
    // Unfolds a list's filter panel.
    static void openPanel(FilterListView& list) {
        if (list.toggleView()->isSubViewHidden()) t::tap(list.toggleView()->toggleButton());
        t::advance(0.4);
    }
    // Requests to a path pattern.
    std::size_t count(const std::string& pattern) const { return server.requestsTo(pattern).size(); }
    peers::RecordedRequest last(const std::string& pattern) const {
        auto r = server.requestsTo(pattern);
        return r.empty() ? peers::RecordedRequest{} : r.back();
    }
};

}  // namespace unitstest
