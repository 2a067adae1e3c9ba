/*
 * Holds the layout helpers for inspection forms: ruled lines, headings, captions, folding group
 * panels and the block of legal documents. The larger helpers are built from the smaller ones, and
 * the views are placed by fixed frames. Folding groups are made by groupPanel and then arranged by
 * stackPanels, which also sets the height of the area around them.
 */
#include "supervision/SuperiseLayout.h"

#include <algorithm>

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "ui/Image.h"

void SuperiseLayout::addLine(ui::View& into, double y, double w) {
    auto line = std::make_shared<ui::View>(ui::Rect(0, y, w, 1));
    line->setBackgroundColor(ui::Color::fromRGB255(220, 220, 220));
    into.addSubview(line);
}

// Takes 23 points in height: 22 for the text and one for the line under it.
void SuperiseLayout::addHeading(ui::View& into, const std::string& text, double y, double w) {
    auto heading = addCaption(into, text, ui::Rect(5, y, w - 10, 22), 15);
    addLine(into, y + 22, w);
}

std::shared_ptr<CCLabel> SuperiseLayout::addCaption(ui::View& into, const std::string& text, const ui::Rect& frame,
                                                    unsigned size) {
    auto label = std::make_shared<CCLabel>(frame, 1);
    // Size 0 leaves the label with the font it was created with.
    if (size) label->setFont(CCUITool::getDefaultFont(size));
    label->setText(text);
    into.addSubview(label);
    return label;
}

std::shared_ptr<CCToggleView> SuperiseLayout::groupPanel(const std::string& title, std::shared_ptr<ui::View> container,
                                                         double w, CCToggleViewDelegate* delegate) {
    auto panel = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, kPanelBar), std::move(container), false);
    panel->setToggleTitle(title, unsigned(ui::ControlState::Normal));
    panel->setToggleTitleColor(ui::Color::blueColor(), unsigned(ui::ControlState::Normal));
    panel->setToggleBackgroundImage(ui::Image::imageNamed("toggle_bg_other"), unsigned(ui::ControlState::Normal));
    panel->setToggleBackgroundImage(ui::Image::imageNamed("toggle_bg_other_selected"),
                                    unsigned(ui::ControlState::Selected));
    panel->setDelegate(delegate);
    return panel;
}

// Places the panels by their present heights, so it has to run again after one folds or unfolds.
// Panels 32 and 100 high get y values of kGap and 2 * kGap + 32, and the area becomes 3 * kGap +
// 132 high.
void SuperiseLayout::stackPanels(const std::vector<std::shared_ptr<CCToggleView>>& panels, ui::View& area) {
    double y = kGap;
    for (const auto& panel : panels) {
        setY(*panel, y);
        y += panel->frame().height() + kGap;
    }
    setHeight(area, y);
}

void SuperiseLayout::setHeight(ui::View& view, double h) {
    ui::Rect f = view.frame();
    view.setFrame(ui::Rect(f.x(), f.y(), f.width(), h));
}

void SuperiseLayout::setY(ui::View& view, double y) {
    ui::Rect f = view.frame();
    view.setFrame(ui::Rect(f.x(), y, f.width(), f.height()));
}

// Fixes captions and positions but leaves the controls to the caller: field receives a frame and
// the key of its value, note just a frame. hazardKey is a parameter, while the six counter keys
// are fixed here.
std::shared_ptr<ui::View> SuperiseLayout::legalBlock(double w, const std::string& hazardKey, const FieldMaker& field,
                                                     const std::function<void(ui::View&, const ui::Rect&)>& note) {
    auto block = std::make_shared<ui::View>(ui::Rect(0, 25, w, kLegalHeight));
    addCaption(*block, "发现隐患：", ui::Rect(5, 0, 80, 25));
    field(*block, ui::Rect(85, 0, w - 95, 25), hazardKey);
    addCaption(*block, "其他情况：", ui::Rect(5, 30, 80, 25));
    note(*block, ui::Rect(5, 55, w - 10, 60));
    addCaption(*block, "下发法律文书数：", ui::Rect(5, 120, 150, 25));
    struct Counter {
        const char* caption;
        const char* key;
    };
    const Counter rows[2][3] = {{{"当场：", "Dangchang"}, {"期限：", "Qixian2"}, {"检查意见书：", "Yijian"}},
                                {{"复查：", "Fucha"}, {"重大：", "Zhongda"}, {"处罚决定书：", "Chufa"}}};
    // The widths add up to 300, and three gaps of 2 make 306. At full scale the fields of a row
    // span 40 to 100, 137 to 197 and 269 to 309.
    const double captionW[3] = {35, 35, 70}, fieldW[3] = {60, 60, 40};
    // The three counters of a row take 306 points; a narrower block narrows them alike.
    const double scale = std::min(1.0, (w - 11) / 306);
    for (int r = 0; r < 2; ++r) {
        double x = 5, y = 150 + 30 * r;
        for (int c = 0; c < 3; ++c) {
            addCaption(*block, rows[r][c].caption, ui::Rect(x, y, captionW[c] * scale, 25), 11);
            x += captionW[c] * scale;
            field(*block, ui::Rect(x, y, fieldW[c] * scale, 25), rows[r][c].key);
            // The gap of 2 is not scaled, so neighbouring counters stay apart in a narrow block
            // too.
            x += fieldW[c] * scale + 2;
        }
    }
    return block;
}
