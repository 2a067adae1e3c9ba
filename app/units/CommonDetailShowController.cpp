#include "units/CommonDetailShowController.h"

#include <array>

#include "Common/CCUITool.h"
#include "controls/CCLabel.h"
#include "monitoring/DisastorDetailView.h"
#include "shell/CCTabBarController.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace {

// A plain white view holding the record, for a number whose view is not built in.
std::shared_ptr<ui::View> plainView(const ui::Rect& frame, const nlohmann::json&) {
    auto v = std::make_shared<ui::View>(frame);
    v->setBackgroundColor(ui::Color::whiteColor());
    return v;
}

}  // namespace

CommonDetailShowController::CommonDetailShowController() { setHidesBottomBarWhenPushed(true); }

std::map<int, CommonDetailShowController::Factory>& CommonDetailShowController::factories() {
    static std::map<int, Factory> table{
        {5, [](const ui::Rect& frame, const nlohmann::json& data) -> std::shared_ptr<ui::View> {
             return std::make_shared<DisastorDetailView>(frame, data);
         }},
    };
    return table;
}

void CommonDetailShowController::registerDetailView(int number, Factory factory) {
    factories()[number] = std::move(factory);
}

std::string CommonDetailShowController::titleFor(int number) {
    static const std::array<const char*, 8> titles{"防火部位详情", "从业人员详情", "网关详情", "消防设施详情",
                                                   "部件详情",     "成灾详情",     "申请记录详情", "单位预案详情"};
    return number >= 0 && number < static_cast<int>(titles.size()) ? titles[static_cast<std::size_t>(number)] : "";
}

void CommonDetailShowController::loadView() {
    ui::Rect screen = ui::Screen::mainBounds();
    ui::Rect frame(0, 0, screen.width(), screen.height() - 44);
    auto it = factories().find(detailView_);
    setView(it != factories().end() ? it->second(frame, mDict_) : plainView(frame, mDict_));
}

void CommonDetailShowController::viewDidLoad() {
    back_ = CCUITool::getThemeBack(navigationItem());
    back_->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    titleLabel_ = CCUITool::getThemeTitle(titleFor(detailView_));
}

void CommonDetailShowController::viewWillAppear(bool animated) {
    view();
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false);
        nav->navigationBar().setNeedsLayout();
        nav->navigationBar().addSubview(back_);
        nav->navigationBar().addSubview(titleLabel_);
    }
    if (detailView_ == 5 || detailView_ == 6)
        if (auto* tabs = CCTabBarController::of(this)) tabs->hideCCTabBar();
}

void CommonDetailShowController::viewWillDisappear(bool animated) {
    if (back_) back_->removeFromSuperview();
    if (titleLabel_) titleLabel_->removeFromSuperview();
}

void CommonDetailShowController::clickAction(ui::View* sender) {
    if (auto* nav = navigationController()) nav->popViewController(true);
}
