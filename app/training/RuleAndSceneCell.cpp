/*
 * Shows a record as a stack of lines that resetData() tears down and builds again. The wrapped
 * title's height decides where addLines() starts, and what it adds beyond one line is kept in
 * titleGrowth_, from which the list works out the row height. The frame's width must be final
 * before resetData(), because wrapping depends on it.
 */
#include "training/RuleAndSceneCell.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "kit/ServerReply.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/TextLayout.h"

namespace {
constexpr double kTitleHeight = 25;  // one line of the title
}  // namespace

RuleAndSceneCell::RuleAndSceneCell(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
}

void RuleAndSceneCell::resetData(const nlohmann::json& record) {
    dict_ = record;
    titleGrowth_ = 0;
    // Walks a copy, since removing a view changes the list of subviews.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>(subviews())) v->removeFromSuperview();
    // A record that is no object leaves the row empty, with a growth of 0.
    if (!dict_.is_object()) return;
    const double w = frame().width();

    auto picture = std::make_shared<ui::ImageView>(ui::Rect(5, 5, 50, 50));
    picture->setImage(ui::Image::imageNamed("Marlox"));
    addSubview(picture);

    auto title = std::make_shared<CCLabel>(ui::Rect(65, 5, w - 70, 0), 0);
    title->setFont(CCUITool::getDefaultFont(13));
    title->setText(ServerReply::text(dict_, "Title"));
    addSubview(title);

    // Past one line (the 25 the title had) the row grows by what the title adds.
    const double oneLine = std::ceil(ui::TextLayout::measure("国", title->font(), w - 70, 0,
                                                             ui::LineBreakMode::WordWrap, 0).height);
    // If one line measures 16, a title 32 high adds 16; a title of up to 25 adds nothing.
    titleGrowth_ = title->frame().height() > kTitleHeight ? title->frame().height() - oneLine : 0;
    // The title starts at y 5, so this is its bottom edge.
    addLines(title->frame().height() + 5);
}

void RuleAndSceneCell::addLines(double top) {
    const double w = frame().width();
    // A caption and its value beside it, from the top y; returns the caption's bottom.
    auto line = [&](double y, const std::string& caption, const std::string& key) {
        auto label = std::make_shared<CCLabel>(ui::Rect(65, y, 0, 0), 0);
        label->setTextColor(ui::Color::lightGrayColor());
        label->setFont(CCUITool::getDefaultFont(10));
        label->setText(caption);
        addSubview(label);
        // Read after setText(), because the label starts at 0 by 0 and takes its size from the
        // text.
        const ui::Rect c = label->frame();
        auto value = std::make_shared<CCLabel>(ui::Rect(c.maxX(), y, w - 60 - c.width(), 0), 0);
        value->setFont(CCUITool::getDefaultFont(10));
        value->setText(ServerReply::text(dict_, key));
        addSubview(value);
        return c.maxY();
    };
    double below = line(top, "来源：", "Source");
    line(below + 5, "时间：", "CreatedTime");
}
