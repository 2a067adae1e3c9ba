/*
 * Lays out a fire record once, in the constructor, from the row passed in and without a request of
 * its own. The title bar and its line stay fixed, while the rows go into a scroll view as tall as
 * their heights add up to.
 */
#include "units/DisastorDetailView.h"

#include <algorithm>
#include <array>
#include <utility>

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "kit/ServerReply.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

DisastorDetailView::DisastorDetailView(const ui::Rect& frame, const nlohmann::json& data)
    : ui::View(frame), _mDict(data) {
    static const std::array<std::pair<const char*, const char*>, 12> pairs{{
        {"火灾单位：", "Fireunit"},
        {"火灾时间：", "Firetime"},
        {"起火建筑：", "Firebuilding"},
        {"起火部位：", "Firesite"},
        {"报警方式：", "Alarmmode"},
        {"过火面积(㎡)：", "Burnedarea"},
        {"死亡人数(人)：", "Deathno"},
        {"受伤人数(人)：", "Injuredno"},
        {"经济损失(万元)：", "Economiclosses"},
        {"火灾原因分析：", "Firereason"},
        {"记录人员：", "Recordsstaff"},
        {"记录时间：", "Recordsperson"},
    }};
    setBackgroundColor(ui::Color::whiteColor());
    const double w = bounds().width();

    auto title = std::make_shared<CCLabel>(ui::Rect(0, 0, w, 30), 1);
    title->setFont(CCUITool::getDefaultFont(16));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setText("火灾成灾详情浏览");
    title->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    addSubview(title);
    auto line = std::make_shared<ui::View>(ui::Rect(0, 30, w, 2));
    line->setBackgroundColor(CCUITool::getTableViewTitleTopColor());
    addSubview(line);

    auto scroll = std::make_shared<ui::ScrollView>(ui::Rect(0, 36, w, bounds().height() - 36));
    scroll->setAutoresizingMask(ui::View::FlexibleHeight);
    double y = 0;
    for (const auto& [caption, key] : pairs) {
        // The caption starts with no size and grows with its text, so setText has to run before
        // its width is read.
        auto c = std::make_shared<CCLabel>(ui::Rect(5, y, 0, 0), 0);
        c->setText(caption);
        double cw = c->frame().width();
        // With w 320 and a caption 80 wide, the value starts at 85 and is 235 wide, ending at the
        // right edge.
        auto v = std::make_shared<CCLabel>(ui::Rect(cw + 5, y, w - cw - 5, 0), 0);
        v->setText(ServerReply::text(_mDict, key));
        scroll->addSubview(c);
        scroll->addSubview(v);
        // The taller label sets the step: heights 20 and 60 move y on by 70, so a long value
        // doesn't run into the next row.
        y += std::max(c->frame().height(), v->frame().height()) + 10;
    }
    scroll->setContentSize(ui::Size{w, y});
    addSubview(scroll);
}
