#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"

class CCLabel;
class CCToggleView;
class CCToggleViewDelegate;
namespace ui {
class View;
}

// The building blocks the inspection form and the details share.
class SuperiseLayout {
public:
    static constexpr double kPanelBar = 37.5;
    static constexpr double kGap = 5;

    // A 1-point light-grey line across the width.
    static void addLine(ui::View& into, double y, double w);
    // A section heading (15 pt, 22 high) with its line under it.
    static void addHeading(ui::View& into, const std::string& text, double y, double w);
    // A fixed caption (style 1), in `size` pt when given.
    static std::shared_ptr<CCLabel> addCaption(ui::View& into, const std::string& text, const ui::Rect& frame,
                                               unsigned size = 0);
    // A checklist group's folded panel over the rows' container.
    static std::shared_ptr<CCToggleView> groupPanel(const std::string& title, std::shared_ptr<ui::View> container,
                                                    double w, CCToggleViewDelegate* delegate);
    // Stacks the panels from y 5, 5 apart, and sizes their area to the stack.
    static void stackPanels(const std::vector<std::shared_ptr<CCToggleView>>& panels, ui::View& area);
    // The legal block (210 high): "发现隐患：" with its field, "其他情况："
    // with its note, "下发法律文书数：" and two lines of three counters.
    // `field` makes the field of a key in a frame, `note` the note view.
    using FieldMaker = std::function<void(ui::View& into, const ui::Rect& frame, const std::string& key)>;
    static constexpr double kLegalHeight = 210;
    static std::shared_ptr<ui::View> legalBlock(double w, const std::string& hazardKey, const FieldMaker& field,
                                                const std::function<void(ui::View& into, const ui::Rect& frame)>& note);
    static void setHeight(ui::View& view, double h);
    static void setY(ui::View& view, double y);
};
