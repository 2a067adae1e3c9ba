#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"

class CCButton;
class CCComboBox;
class CCLabel;
class CCToggleView;
class CCToggleViewDelegate;
namespace ui {
class Control;
class View;
}  // namespace ui

// The top of the inspection lists: a folding filter panel of three caption
// and drop-down rows (and what a list adds: keyword field, buttons), then a
// strip of counters over the table's area.
class SuperiseFilterPanel {
public:
    std::shared_ptr<ui::View> panel;
    std::vector<std::shared_ptr<CCComboBox>> boxes;
    std::shared_ptr<CCToggleView> toggle;
    std::vector<std::shared_ptr<CCLabel>> labels;
    std::shared_ptr<ui::View> allwaysShowView, tableArea;

    // The panel with its three rows; the last drop-down `lastCut` points
    // narrower. The drop-downs join the panel in `fold`, over everything.
    SuperiseFilterPanel(double w, double height, const std::vector<std::string>& captions, const std::string& all,
                        double lastCut = 0);
    // A blue button of the panel reporting to `action`.
    void addButton(const ui::Rect& frame, const std::string& title, int tag, const void* owner,
                   std::function<void(ui::Control*)> action);
    // Folds the panel under its bar, adds the counters (each `width` wide,
    // `pitch` apart) and the table's area, and puts both into `host`.
    void fold(ui::View& host, CCToggleViewDelegate* delegate, int counters, double pitch, double width);
};
