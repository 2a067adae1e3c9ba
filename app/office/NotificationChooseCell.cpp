/*
 * Shows one unit as three centred texts; the labels are made once and reset() only replaces their
 * text.
 */
#include "office/NotificationChooseCell.h"

#include "controls/CCLabel.h"
#include "kit/ServerReply.h"

NotificationChooseCell::NotificationChooseCell(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clearColor());
    // Pointers to the members let one loop fill all three, at x 0, 107 and 214.
    std::shared_ptr<CCLabel>* columns[] = {&name_, &country_, &status_};
    for (int i = 0; i < 3; ++i) {
        auto label = std::make_shared<CCLabel>(ui::Rect(107 * i, 0, kColumnWidth, frame.height()), 1);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setVerticalAlignment(1);
        label->setBackgroundColor(ui::Color::clearColor());
        addSubview(label);
        *columns[i] = label;
    }
    status_->setTextColor(ui::Color::blueColor());
}

void NotificationChooseCell::reset(const nlohmann::json& unit) {
    name_->setText(ServerReply::text(unit, "Unitname"));
    country_->setText(ServerReply::text(unit, "Community"));
    std::string status = ServerReply::text(unit, "status");
    // Each text is set on every call, so nothing of the previous unit remains.
    status_->setText(status.empty() ? "未选择" : status);
}
