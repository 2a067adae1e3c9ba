#pragma once
#include <memory>
#include <string>
#include <vector>

#include "controls/CCRadioGroupDelegate.h"
#include "kit/FilterListView.h"

class CCRadioGroup;

// A list of notifications, page by page for a period ("今天", "一周",
// "一月" under the folding panel; none checked at first, which asks for a
// month). A tap opens the notification's detail.
class NotificationListView : public FilterListView, public CCRadioGroupDelegate {
public:
    static constexpr double kTimeout = 25;
    static inline const std::vector<std::string> kPeriods{"今天", "一周", "一月"};

    // What tells the sent and the received list apart.
    struct Kind {
        std::string path;                // after the base address
        std::vector<ListColumn> columns;
        int detailType = 0;              // 0 sent, 1 received
    };

    // The period code sent with every page: "0" today, "1" a week, "2" a month.
    std::string searchText() const override { return _search; }
    void onCheckedChanged(CCRadioGroup* group, unsigned index) override;

    const Kind& kind() const { return kind_; }
    CCRadioGroup* radioGroup() const { return radio_.get(); }

protected:
    NotificationListView(const ui::Rect& frame, Kind kind);
    void didBuild() override;
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;

private:
    Kind kind_;
    std::string _search = "2";
    std::shared_ptr<CCRadioGroup> radio_;
};
