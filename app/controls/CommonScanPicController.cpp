/*
 * Shows either one picture over the whole page or a scrolling two-column grid of thumbnails.
 * viewDidLoad chooses between the two from the addresses set beforehand, so the setters have to
 * run before the view loads. A tapped thumbnail comes back through imageViewAction, which pushes a
 * second controller of the same class holding just that address.
 */
#include "controls/CommonScanPicController.h"

#include "controls/CCUITool.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

CommonScanPicController::CommonScanPicController() = default;

CommonScanPicController::~CommonScanPicController() {
    // The loads are stopped while the vector still reaches the thumbnails, and only then are the
    // references dropped.
    for (auto& v : imageViews_) v->stopLoad();
    imageViews_.clear();
}

void CommonScanPicController::viewDidLoad() {
    const ui::Rect page = view()->bounds();
    double SW = page.width(), SH = page.height();
    view()->setBackgroundColor(ui::Color::whiteColor());
    // A single address wins when both kinds are set; with neither, the page stays blank under its
    // title.
    if (url_) {
        imageView_ = std::make_shared<CCImageView>(ui::Rect(0, 0, SW, SH), 3);
        imageView_->setAutoresizingMask(ui::View::FlexibleHeight);
        view()->addSubview(imageView_);
        imageView_->startLoadNet(*url_);
    } else if (urls_) {
        scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, SW, SH));
        scrollView_->setAutoresizingMask(ui::View::FlexibleHeight);
        scrollView_->setBackgroundColor(ui::Color::fromRGB255(221, 225, 232));
        double top = 10;
        for (std::size_t i = 0; i < urls_->size(); ++i) {
            const std::string& entry = (*urls_)[i];
            if (!entry.empty()) {
                // Two to a row, each half the width less 20 points (140 of 320).
                const double thumbWidth = SW / 2 - 20;
                // On a 320-point page the thumbnails are 140 wide, at x 10 for even and x 170 for
                // odd positions.
                auto thumb = std::make_shared<CCImageView>(ui::Rect(i % 2 == 0 ? 10 : SW / 2 + 10, top, thumbWidth, 133), 2);
                // The tag is the position in urls_ plus one, not the position in imageViews_,
                // which skips empty entries. imageViewAction relies on this.
                thumb->setTag(int(i) + 1);
                thumb->setDelegate(this);
                imageViews_.push_back(thumb);
                scrollView_->addSubview(thumb);
                thumb->startLoadNet(entry);
            }
            // The row moves on after each odd position, even when its entry is empty, which is
            // what keeps the gaps in place.
            if (i % 2 == 1) top += 143;
        }
        scrollView_->setContentSize({SW, top + 143});
        view()->addSubview(scrollView_);
    }
    back_ = CCUITool::getThemeBack(navigationItem());
    back_->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    title_ = CCUITool::getThemeTitle(titleLabel_ ? *titleLabel_ : "位置详情");
}

void CommonScanPicController::viewWillAppear(bool) {
    // Makes sure the view is loaded, since viewDidLoad creates the back button and title added
    // below.
    view();
    if (auto* nav = navigationController()) {
        nav->navigationBar().setNeedsLayout();
        nav->navigationBar().addSubview(back_);
        nav->navigationBar().addSubview(title_);
    }
}

void CommonScanPicController::viewWillDisappear(bool) {
    if (back_) back_->removeFromSuperview();
    if (title_) title_->removeFromSuperview();
}

void CommonScanPicController::clickAction(ui::View*) {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void CommonScanPicController::imageViewAction(CCImageView* imageView) {
    if (!urls_) return;
    // A tag of 0 becomes -1 and wraps to a huge unsigned index, which the range check below turns
    // away.
    std::size_t index = std::size_t(imageView->tag() - 1);
    if (index >= urls_->size()) return;
    auto single = std::make_shared<CommonScanPicController>();
    single->setUrl((*urls_)[index]);
    if (auto* nav = navigationController()) nav->pushViewController(single, true);
}
