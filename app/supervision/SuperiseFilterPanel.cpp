/*
 * Builds the upper part shared by inspection lists in two stages. The constructor lays out caption
 * rows but only collects the drop-downs in boxes; the caller then adds its own controls, and fold
 * finishes the panel and puts it into the host. fold adds the drop-downs in reverse, so an upper
 * one lies in front of those below it. A drop-down is not on the panel until fold has run.
 */
#include "supervision/SuperiseFilterPanel.h"

#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"

SuperiseFilterPanel::SuperiseFilterPanel(double w, double height, const std::vector<std::string>& captions,
                                         const std::string& all, double lastCut)
    : panel(std::make_shared<ui::View>(ui::Rect(0, 0, w, height))) {
    panel->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    for (std::size_t i = 0; i < captions.size(); ++i) {
        auto caption = std::make_shared<CCLabel>(ui::Rect(5, 3 + 28.0 * double(i), 80, 25), 1);
        caption->setText(captions[i]);
        panel->addSubview(caption);
        // Only the last row is shortened, to leave room for a control beside it: with w 320 and
        // lastCut 60 its box is 170 wide and the others 230.
        double cut = i + 1 == captions.size() ? lastCut : 0;
        auto box = std::make_shared<CCComboBox>(ui::Rect(85, 3 + 28.0 * double(i), w - 90 - cut, 25));
        box->setTag(int(i));
        box->setDataArray({all});
        boxes.push_back(box);
    }
}

void SuperiseFilterPanel::addButton(const ui::Rect& frame, const std::string& title, int tag, const void* owner,
                                    std::function<void(ui::Control*)> action) {
    auto button = std::make_shared<CCButton>(frame, CCButton::Blue, title);
    button->setTag(tag);
    button->addTarget(owner, std::move(action), ui::ControlEvent::TouchUpInside);
    panel->addSubview(button);
}

void SuperiseFilterPanel::fold(ui::View& host, CCToggleViewDelegate* delegate, int counters, double pitch,
                               double width) {
    const double w = host.frame().width();
    // The drop-downs open downwards over the rows below: added last.
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) panel->addSubview(*it);
    toggle = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, 32), panel, false);
    toggle->setDelegate(delegate);

    // Everything below the 32-point bar: a host 400 high gives 368 here, and 346 for tableArea
    // under the 22-point strip.
    allwaysShowView = std::make_shared<ui::View>(ui::Rect(0, 32, w, host.frame().height() - 32));
    auto strip = std::make_shared<ui::View>(ui::Rect(0, 0, w, 22));
    strip->setBackgroundColor(CCUITool::getTableViewTitleTopColor());
    for (int i = 0; i < counters; ++i) {
        // A pitch one point larger than the width leaves a one-point gap between counters.
        auto label = std::make_shared<CCLabel>(ui::Rect(1 + pitch * i, 1, width, 20), 1);
        label->setBackgroundColor(ui::Color::fromRGB255(255, 255, 241));
        strip->addSubview(label);
        labels.push_back(label);
    }
    allwaysShowView->addSubview(strip);
    tableArea = std::make_shared<ui::View>(ui::Rect(0, 22, w, allwaysShowView->frame().height() - 22));
    allwaysShowView->addSubview(tableArea);
    host.addSubview(allwaysShowView);
    // Added after allwaysShowView, so the toggle is in front where the two overlap.
    host.addSubview(toggle);
}
