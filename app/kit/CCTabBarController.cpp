#include "kit/CCTabBarController.h"

#include <algorithm>

#include "controls/UINavigationBarCusttom.h"
#include "controls/UIButtonCCButton.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace {

// Drops, from a copy of `list`, every element equal to an element of the
// input whose competence entry is exactly "0" (entries past the end of the
// competence list keep their element).
template <class T>
std::vector<T> filtered(const std::vector<T>& list, const std::optional<std::vector<std::string>>& competence) {
    std::vector<T> out = list;
    if (!competence) return out;
    for (std::size_t i = 0; i < list.size() && i < competence->size(); ++i) {
        if ((*competence)[i] != "0") continue;
        const T& gone = list[i];
        out.erase(std::remove(out.begin(), out.end(), gone), out.end());
    }
    return out;
}

}  // namespace

CCTabBarController::CCTabBarController(const std::vector<std::shared_ptr<ui::ViewController>>& controllers,
                                       const std::vector<std::string>& tabbarNormalImageNames,
                                       const std::vector<std::string>& tabbarSelectedImageNames,
                                       const std::optional<std::vector<std::string>>& competence) {
    setTabBarHidden(true);
    auto pages = filtered(controllers, competence);
    normalNames_ = filtered(tabbarNormalImageNames, competence);
    selectedNames_ = filtered(tabbarSelectedImageNames, competence);

    // At the foot of the room the container will have under the navigation
    // bar; once loaded, at the foot of its view, which it follows.
    const ui::Rect screen = ui::Screen::mainBounds();
    _tarbarImageView = std::make_shared<ui::ImageView>(ui::Rect(
        0, screen.height() - ui::NavigationBar::kHeight - kStripHeight, screen.width(), kStripHeight));
    _tarbarImageView->setAutoresizingMask(ui::View::FlexibleTopMargin);
    _tarbarImageView->setImage(ui::Image::imageNamed("tabbar_bg.jpg"));
    _tarbarImageView->setUserInteractionEnabled(true);

    // One button per tab that has both of its images named.
    std::size_t tabs = std::min(normalNames_.size(), selectedNames_.size());
    for (std::size_t i = 0; i < tabs; ++i) {
        auto button = UIButtonCCButton::createWithNormalImageAndSlected(
            ui::Image::imageNamed(normalNames_[i]), ui::Image::imageNamed(selectedNames_[i]),
            ui::Rect(kButtonWidth * i, 0, kButtonWidth, kStripHeight));
        button->setTag(static_cast<int>(i));
        button->addTarget(this, [this](ui::Control* sender) { tarbarChanged(sender); },
                          ui::ControlEvent::TouchUpInside);
        _tarbarImageView->addSubview(button);
        if (i == 0) _selectedButton = button;
    }
    if (_selectedButton) _selectedButton->setSelected(true);

    _selectedIndicatroView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kButtonWidth, kStripHeight));
    _selectedIndicatroView->setImage(ui::Image::imageNamed("tarbar_indicator.png"));
    _selectedIndicatroView->setUserInteractionEnabled(false);
    _tarbarImageView->addSubview(_selectedIndicatroView);

    _isShow = true;
    setViewControllers(std::move(pages), true);
}

void CCTabBarController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    view()->addSubview(_tarbarImageView);
    viewDidLayoutSubviews();
}

void CCTabBarController::viewDidLayoutSubviews() {
    // At the view's foot, however much room the view has (a strip above the
    // screens, the push store's, takes some), so that it stays whole in the window.
    // As wide as the view, its tabs sharing it when it is narrower than they are.
    const double w = view()->bounds().width();
    ui::Rect f = _tarbarImageView->frame();
    f.origin.y = view()->bounds().height() - kStripHeight;
    if (f.width() != w) {
        f.size.width = w;
        if (!_isShow) f.origin.x = -w;
    }
    _tarbarImageView->setFrame(f);
    const double tw = tabWidth();
    for (const auto& v : _tarbarImageView->subviews())
        if (auto* b = dynamic_cast<ui::Button*>(v.get())) b->setFrame(ui::Rect(tw * b->tag(), 0, tw, kStripHeight));
    const int chosen = _selectedButton ? _selectedButton->tag() : 0;
    _selectedIndicatroView->setFrame(ui::Rect(tw * chosen, 0, tw, kStripHeight));
}

double CCTabBarController::tabWidth() {
    const std::size_t tabs = std::min(normalNames_.size(), selectedNames_.size());
    const double w = isViewLoaded() ? view()->bounds().width() : ui::Screen::mainBounds().width();
    return tabs > 0 ? std::min(kButtonWidth, w / static_cast<double>(tabs)) : kButtonWidth;
}

CCTabBarController* CCTabBarController::of(const ui::ViewController* page) {
    return page ? dynamic_cast<CCTabBarController*>(page->tabBarController()) : nullptr;
}

void CCTabBarController::tarbarChanged(ui::Control* sender) {
    auto* tapped = dynamic_cast<ui::Button*>(sender);
    if (!tapped || tapped->tag() == selectedIndex()) return;
    if (_selectedButton) _selectedButton->setSelected(false);
    _selectedButton = std::static_pointer_cast<ui::Button>(tapped->sharedFromThis());
    int tag = tapped->tag();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::View::animate(
        kChangeDuration,
        [&] { _selectedIndicatroView->setFrame(ui::Rect(tabWidth() * tag, 0, tabWidth(), kStripHeight)); },
        [weak, tag](bool) {
            auto self = std::static_pointer_cast<CCTabBarController>(weak.lock());
            if (!self) return;
            self->setSelectedIndex(tag);
            if (self->_selectedButton) self->_selectedButton->setSelected(true);
        });
}

void CCTabBarController::hideCCTabBar() {
    if (!_isShow) return;
    ui::Rect f = _tarbarImageView->frame();
    ui::View::animate(kSlideDuration, [&] { _tarbarImageView->setFrame(ui::Rect(-f.width(), f.y(), f.width(), f.height())); });
    _isShow = false;
}

void CCTabBarController::showCCTabBar() {
    if (_isShow) return;
    ui::Rect f = _tarbarImageView->frame();
    ui::View::animate(kSlideDuration, [&] { _tarbarImageView->setFrame(ui::Rect(0, f.y(), f.width(), f.height())); });
    _isShow = true;
}

void CCTabBarController::setCCTabBarBackgroundImage(std::shared_ptr<ui::Image> image) {
    _tarbarImageView->setImage(std::move(image));
}

void CCTabBarController::setCCSelectedIndicatorImage(std::shared_ptr<ui::Image> image) {
    _selectedIndicatroView->setImage(std::move(image));
}

void CCTabBarController::viewWillAppear(bool animated) {
    ui::TabBarController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false);
        UINavigationBarCusttom::apply(nav->navigationBar());
    }
    navigationItem().setHidesBackButton(true);
    // The bar laid its items out when the container was pushed.
    if (auto* nav = navigationController()) nav->navigationBar().setNeedsLayout();
    ui::Application::shared().setStatusBarHidden(true);
}

void CCTabBarController::viewDidAppear(bool animated) {
    ui::TabBarController::viewDidAppear(animated);
    // The navigation controller sized this view before the bar was shown or
    // hidden in viewWillAppear; lay it out again for the bar as it is now.
    if (auto* nav = navigationController()) nav->viewWillLayoutSubviews();
}
