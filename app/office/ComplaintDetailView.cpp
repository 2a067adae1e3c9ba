/*
 * Lays out one complaint record as a single column in a scroll view, all of it in the constructor.
 * A running y passes through the blocks: each adds its height and hands on the next free position,
 * and the last value sets the content height. The record's state text decides how far the column
 * goes. The record is read only while building, so another record needs another view.
 */
#include "office/ComplaintDetailView.h"

#include "controls/CCUITool.h"
#include "controls/CaptionRows.h"
#include "kit/ServerReply.h"
#include "office/NetPhotos.h"
#include "office/StatusAcceptView.h"
#include "ui/ScrollView.h"

const ComplaintDetailView::Rows ComplaintDetailView::kUpperRows{
    {"投诉编号：", "Num"},          {"投诉类型：", "Type"},     {"投诉标题：", "Title"},
    {"投诉对象：", "ComplaintsClass"}, {"投诉问题：", "Problem"}, {"备       注：", "Remarks"}};
const ComplaintDetailView::Rows ComplaintDetailView::kLowerRows{
    {"接收单位：", "ReceivingUnit"}, {"投  诉  人：", "Contact"},   {"申请单位：", "ComplaintUnit"},
    {"联系电话：", "Telno"},         {"投诉时间：", "Complaintstime"}, {"完成时间：", "FinishTime"},
    {"受理状态：", "Complaintsstatus"}};
const ComplaintDetailView::Rows ComplaintDetailView::kResultRows{
    {"受  理  人：", "Acceptedpeople"}, {"受理时间：", "Hours"}, {"受理说明：", "Accepteddescription"}};

// The layout reads _mDict, because data has been moved from by the time the body runs.
ComplaintDetailView::ComplaintDetailView(const ui::Rect& frame, nlohmann::json data)
    : ui::View(frame), _mDict(std::move(data)) {
    double w = frame.width();
    setBackgroundColor(ui::Color::whiteColor());
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 5, w, frame.height() - 5));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    addSubview(_scrollView);

    double y = layoutRows(kUpperRows, 0);
    // A slot is 60 high in a pitch of 65, which leaves 5 between photos. Three photos move y by
    // 195; none leave it as it was, so the lower rows follow directly.
    photos_ = NetPhotos::add(*_scrollView, _mDict, {"ImageUrl", "ImageTime", "ImageDescription"}, "Φ",
                             ui::Rect(10, y, w - 20, kPhotoHeight), kPhotoPitch);
    y += kPhotoPitch * double(photos_.size());
    y = layoutRows(kLowerRows, y);

    std::string status = ServerReply::text(_mDict, "Complaintsstatus");
    // "待受理" ends the column here, "受理中" adds the visits only, and any other text, an empty one
    // included, gets both visits and results.
    if (status != "待受理") {
        nlohmann::json deals = visits(_mDict);
        if (!deals.empty()) {
            const std::vector<double> widths{110, 100, 110};
            // The title bar and the rows below it must have the same widths, or the columns no
            // longer line up.
            visitBar_ = CCUITool::getTableViewTitleView({"回访情况", "记录人", "记录时间"}, {110, 100, 110});
            visitBar_->setFrame(ui::Rect(0, y, w, kVisitBar));
            _scrollView->addSubview(visitBar_);
            y += kVisitBar;
            for (const auto& deal : deals) {
                auto row = std::make_shared<StatusAcceptView>(
                    std::vector<std::string>{"visitCase", "recordPerson", "recordDate"}, widths, deal);
                row->setFrame(ui::Rect(0, y, w, StatusAcceptView::kHeight));
                _scrollView->addSubview(row);
                visits_.push_back(row);
                y += StatusAcceptView::kHeight;
            }
        }
        if (status != "受理中") {
            // The result rows keep the rows' pitch: straight on below the
            // rows, or a row's gap below the visits.
            resultTop_ = visits_.empty() ? y : y + CaptionRows::kGap;
            y = layoutRows(kResultRows, resultTop_);
        }
    }
    _scrollView->setContentSize(ui::Size(w, y + 10));
}

// The result is an array for any input, so the caller can test and loop over it without further
// checks; entries keep the record's order.
nlohmann::json ComplaintDetailView::visits(const nlohmann::json& record) {
    // A "dealRecord" that is no list holds no visits; an entry that is no object is no visit.
    nlohmann::json deals = nlohmann::json::array();
    if (!record.is_object()) return deals;
    if (auto it = record.find("dealRecord"); it != record.end() && it->is_array())
        for (const auto& d : *it)
            if (d.is_object()) deals.push_back(d);
    return deals;
}

// Returns the y at which the next block starts.
double ComplaintDetailView::layoutRows(const Rows& rows, double y) {
    std::vector<CaptionRows::Row> shown;
    for (const auto& [caption, key] : rows) shown.push_back({caption, ServerReply::text(_mDict, key)});
    return CaptionRows::layout(*_scrollView, shown, y, 0, nullptr);
}
