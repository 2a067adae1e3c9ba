/*
 * Shows a floor plan's picture below a heading bar and opens the plan's component list from a
 * button. The plan's row must be set with setMDict before the view loads, since viewDidLoad reads
 * "Planeurl" from it to start the picture. The same row goes on to ComponentListController when
 * the button is pressed.
 */
#include "units/PlanPicDetailController.h"

#include "controls/CCButton.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "kit/ServerReply.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "units/CaptionRecordView.h"
#include "units/ComponentListController.h"

namespace {
constexpr double kHeadingInset = 10;
}  // namespace

void PlanPicDetailController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("平面图详情");
    const ui::Rect page = view()->bounds();
    auto heading = CaptionRecordView::addHeading(*view(), "平面图浏览");
    // Left-aligned, the heading keeps a margin from the screen's edge; its band stays full width.
    auto band = std::make_shared<ui::View>(heading->frame());
    // The band has taken the heading's frame before that is inset below, and it goes behind the
    // heading so as not to cover the text.
    band->setBackgroundColor(heading->backgroundColor());
    view()->insertSubviewBelow(band, heading.get());
    heading->setTextAlignment(ui::TextAlignment::Left);
    heading->setFrame(ui::Rect(kHeadingInset, 0, heading->frame().width() - kHeadingInset, heading->frame().height()));
    // On a page 320 wide the button runs from 215 to 315, within the heading's bar.
    auto components = std::make_shared<CCButton>(ui::Rect(page.width() - 105, 2, 100, 26), CCButton::Orange, "查看部件列表");
    components->setTag(Components);
    components->addTarget(this, [this](ui::Control* sender) { clickAction2(sender); }, ui::ControlEvent::TouchUpInside);
    view()->addSubview(components);
    _mImageView = std::make_shared<CCImageView>(ui::Rect(0, 32, page.width(), page.height() - 32), 3);
    _mImageView->setAutoresizingMask(ui::View::FlexibleHeight);
    view()->addSubview(_mImageView);
    _mImageView->startLoadNet(ServerReply::text(mDict_, "Planeurl"));
}

void PlanPicDetailController::clickAction2(ui::View*) {
    auto list = std::make_shared<ComponentListController>();
    list->setMDict(mDict_);
    // Without a navigation controller the new screen is dropped and nothing happens.
    if (auto* nav = navigationController()) nav->pushViewController(list, true);
}
