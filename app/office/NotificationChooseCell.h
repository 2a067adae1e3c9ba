#pragma once
#include <memory>

#include <nlohmann/json.hpp>

#include "ui/View.h"

class CCLabel;

// One row of the recipient unit picker: the unit's name, its community and
// its choice state ("取消" while chosen, "未选择" otherwise) in blue, three
// centred 106-point columns.
class NotificationChooseCell : public ui::View {
public:
    static constexpr double kColumnWidth = 106;

    explicit NotificationChooseCell(const ui::Rect& frame);

    // Shows the unit record; a record without "status" reads "未选择".
    void reset(const nlohmann::json& unit);

    CCLabel* name() const { return name_.get(); }
    CCLabel* country() const { return country_.get(); }
    CCLabel* status() const { return status_.get(); }

private:
    std::shared_ptr<CCLabel> name_, country_, status_;
};
