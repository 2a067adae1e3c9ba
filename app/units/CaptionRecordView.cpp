/*
 * Lays out a record as a heading above a scrolling column of caption and value rows. Subclasses
 * call showRows() with their data; each call throws away the former content and builds a new
 * heading and scroll view.
 */
#include "units/CaptionRecordView.h"

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

CaptionRecordView::CaptionRecordView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::whiteColor());
}

std::shared_ptr<CCLabel> CaptionRecordView::addHeading(ui::View& into, const std::string& text) {
    const double w = into.bounds().width();
    auto heading = std::make_shared<CCLabel>(ui::Rect(0, 0, w, 30), 1);
    heading->setFont(CCUITool::getDefaultFont(16));
    heading->setTextAlignment(ui::TextAlignment::Center);
    heading->setVerticalAlignment(1);
    heading->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    heading->setText(text);
    into.addSubview(heading);
    auto line = std::make_shared<ui::View>(ui::Rect(0, 30, w, 2));
    line->setBackgroundColor(CCUITool::getTableViewTitleTopColor());
    into.addSubview(line);
    return heading;
}

double CaptionRecordView::showRows(const std::string& heading, const std::vector<CaptionRows::Row>& rows, double y,
                                   double gap) {
    // Walks a copy of the list, since removing a view changes the list it is in. Views a subclass
    // added go too, so its extras must be added after this call.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>(subviews())) v->removeFromSuperview();
    const ui::Rect page = bounds();
    _heading = addHeading(*this, heading);
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 36, page.width(), page.height() - 36));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    double end = CaptionRows::layout(*_scrollView, rows, y, 0, nullptr, gap);
    _scrollView->setContentSize(ui::Size{page.width(), end});
    addSubview(_scrollView);
    return end;
}
