/*
 * Builds the period options and the keyword row of a filter panel and holds what was chosen in
 * them. As delegate of both controls it turns their events into window_ and keyword_, for the
 * owner to read when `query` runs.
 */
#include "kit/PeriodKeywordRows.h"

#include "controls/CCButton.h"
#include "controls/CCRadioGroup.h"
#include "controls/TextField.h"
#include "kit/TimeWindow.h"
#include "ui/Image.h"

PeriodKeywordRows::PeriodKeywordRows(ui::View& panel, const ui::Rect& radioFrame, double keywordY, int queryTag) {
    const double w = panel.frame().width();
    radio_ = std::make_shared<CCRadioGroup>(radioFrame, std::vector<std::string>{"一月", "半年", "一年"}, 0);
    radio_->setDelegate(this);
    panel.addSubview(radio_);
    // In a panel 320 wide the field spans 5 to 250 and the button 255 to 315.
    field_ = std::make_shared<TextField>(ui::Rect(5, keywordY, w - 75, 25));
    field_->setPlaceholder("单位名称关键字");
    field_->setClearButtonMode(ui::TextField::ViewMode::WhileEditing);
    field_->setBackground(ui::Image::imageNamed("textfield_bg"));
    field_->setDelegate(this);
    panel.addSubview(field_);
    query_ = std::make_shared<CCButton>(ui::Rect(w - 65, keywordY, 60, 25), CCButton::Blue, "查询");
    query_->setTag(queryTag);
    query_->addTarget(this, [this](ui::Control* sender) { if (query) query(sender); }, ui::ControlEvent::TouchUpInside);
    panel.addSubview(query_);
}

void PeriodKeywordRows::onCheckedChanged(CCRadioGroup* group, unsigned) {
    auto title = group ? group->checkIndexItem() : std::nullopt;
    if (!title) return;
    // A title that gives no window leaves the earlier one in force.
    if (std::string window = TimeWindow::ofPeriod(*title); !window.empty()) window_ = window;
}

void PeriodKeywordRows::textFieldDidBeginEditing(ui::TextField* textField) { atBegin_ = textField->text(); }

void PeriodKeywordRows::textFieldDidEndEditing(ui::TextField* textField) {
    // Compared with the text noted when editing began, so text set by code becomes the keyword
    // only after an edit changes it.
    if (textField->text() != atBegin_) keyword_ = textField->text();
}

bool PeriodKeywordRows::textFieldShouldReturn(ui::TextField* textField) {
    textField->resignFirstResponder();
    return true;
}
