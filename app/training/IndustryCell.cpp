/*
 * Lays out a news row in the constructor; afterwards the list changes just the texts and the
 * picture, so a reused cell keeps its views.
 */
#include "training/IndustryCell.h"

#include "controls/CCUITool.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "ui/Screen.h"

IndustryCell::IndustryCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(Style::Default, reuseIdentifier) {
    // 86 points go to the picture side and 5 to the right margin: on a 320-point screen the labels
    // are 229 wide and end at 315.
    const double w = ui::Screen::mainBounds().width() - 91;
    thumbnail_ = std::make_shared<CCImageView>(ui::Rect(5, 2, 76, 76), 2);
    title_ = std::make_shared<CCLabel>(ui::Rect(86, 5, w, 25), 1);
    title_->setTextColor(ui::Color::blackColor());
    source_ = std::make_shared<CCLabel>(ui::Rect(86, 35, w, 25), 1);
    source_->setTextColor(ui::Color::lightGrayColor());
    // This box (53 to 78) overlaps the source line's (35 to 60), so the time is aligned to the
    // bottom.
    time_ = std::make_shared<CCLabel>(ui::Rect(86, 53, w, 25), 1);
    time_->setTextColor(ui::Color::blackColor());
    time_->setVerticalAlignment(CCLabel::Bottom);
    for (const auto& v : {std::static_pointer_cast<ui::View>(thumbnail_), std::static_pointer_cast<ui::View>(title_),
                          std::static_pointer_cast<ui::View>(source_), std::static_pointer_cast<ui::View>(time_)})
        contentView().addSubview(v);
    setSelectedBackgroundView(CCUITool::getTableViewCellSelectedBackground());
}

void IndustryCell::startLoadImage(const nlohmann::json& url) { thumbnail_->startLoadNet(url); }
