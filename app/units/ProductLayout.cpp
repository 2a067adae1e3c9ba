/*
 * Turns one product record into the views that show it and keeps the scroll height in step with
 * the folding bar. The build step lays the caption rows beside and below the picture, hangs the
 * run-information rows under a bar and hands the parts back to the caller. The caller keeps those
 * parts and passes them to the follow step whenever the bar is toggled, since nothing is stored
 * here between calls.
 */
#include "units/ProductLayout.h"

#include "controls/CCImageView.h"
#include "controls/CCToggleView.h"
#include "controls/CaptionRows.h"
#include "kit/ServerReply.h"
#include "os/Json.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

const std::vector<ProductLayout::Row>& ProductLayout::runRows() {
    static const std::vector<Row> rows{
        {"运行状态：", "RunningState"},     {"最近事件：", "RecentEvents"},   {"检测类型：", "CheckType"},
        {"单       位：", "Unit"},          {"监测数据：", "MonitoringData"}, {"检测标准：", "TestingStandards"},
        {"管理状态：", "ManagementStatus"}, {"生命周期(天)：", "LifeCycle"},  {"完好程度：", "Soundness"},
    };
    return rows;
}

namespace {
// Pairs each caption with the record's text for its key, in table order. The row whose index
// equals linkRow is flagged as the link; −1 matches no index, so then no row is.
std::vector<CaptionRows::Row> shown(const nlohmann::json& record, const std::vector<ProductLayout::Row>& rows,
                                    int linkRow) {
    std::vector<CaptionRows::Row> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back({rows[i].caption, ServerReply::text(record, rows[i].key), static_cast<int>(i) == linkRow});
    return out;
}
}  // namespace

ProductLayout::Parts ProductLayout::build(ui::ScrollView& scroll, const nlohmann::json& record,
                                          const std::vector<Row>& rows, int linkRow, CCLabelDelegate* links,
                                          CCToggleViewDelegate* bar) {
    // The scroll view must already have its final width, because the picture, the bar and the
    // content size are all measured from it.
    const double w = scroll.bounds().width();
    Parts parts;
    // With a width of 320 the picture spans 215 to 315, leaving 5 at the right edge.
    parts.imageView = std::make_shared<CCImageView>(ui::Rect(w - 105, 10, 100, 100), 2);
    scroll.addSubview(parts.imageView);
    parts.imageView->startLoadNet(os::Json::value(record, "Picurl"));
    const double top = CaptionRows::layout(scroll, shown(record, rows, linkRow), 0, kNarrowRows, links);

    // The run rows are laid out before their view has a frame, since the height it needs is only
    // known from the layout's result.
    auto run = std::make_shared<ui::View>();
    const double runHeight = CaptionRows::layout(*run, shown(record, runRows(), -1), 10, 0, nullptr);
    run->setFrame(ui::Rect(0, 0, w, runHeight));

    auto toggle = std::make_shared<CCToggleView>(ui::Rect(0, top, w, kBarHeight), run, false);
    toggle->setDelegate(bar);
    for (auto state : {ui::ControlState::Normal, ui::ControlState::Selected})
        toggle->setToggleTitleColor(ui::Color::blackColor(), state);
    toggle->setToggleBackgroundImage(ui::Image::imageNamed("toggle_bg_other"), ui::ControlState::Normal);
    toggle->setToggleBackgroundImage(ui::Image::imageNamed("toggle_bg_other_selected"), ui::ControlState::Selected);
    toggle->setToggleTitle("点击查看产品运行信息", ui::ControlState::Normal);
    toggle->setToggleTitle("产品运行信息", ui::ControlState::Selected);
    scroll.addSubview(toggle);
    parts.toggleView = toggle;

    // Only the bar itself is counted here, not the rows under it, so this value stays the folded
    // height that the follow step starts from.
    parts.topHeight = top + kBarHeight;
    scroll.setContentSize(ui::Size{w, parts.topHeight});
    return parts;
}

// An open bar's frame also covers its rows, while topHeight already holds the bar's own 30. With
// topHeight 300 and an open frame of 250, the content becomes 300 + 250 − 30 = 520.
void ProductLayout::follow(ui::ScrollView& scroll, const Parts& parts) {
    double h = parts.topHeight;
    if (parts.toggleView && !parts.toggleView->isSubViewHidden()) h += parts.toggleView->frame().height() - kBarHeight;
    scroll.setContentSize(ui::Size{scroll.bounds().width(), h});
}
