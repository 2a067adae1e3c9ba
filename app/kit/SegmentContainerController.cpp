/*
 * Switches between pages that are built on demand and held in pages_, one entry per segment. A
 * change of the control reaches valueChanged, which clears the view, lets go of the page being
 * left if its mode asks for it, and calls show for the new one.
 */
#include "kit/SegmentContainerController.h"

#include "controls/CCUITool.h"
#include "ui/Screen.h"
#include "ui/SegmentedControl.h"

// pages_ takes its size from the member segments_, which must stay declared before it.
SegmentContainerController::SegmentContainerController(std::vector<Segment> segments, TabBar tabBar)
    : ScreenFrameController(tabBar), segments_(std::move(segments)), pages_(segments_.size()) {}

// Drops pages already made. The control's titles are read once in viewDidLoad, so call this before
// that.
void SegmentContainerController::setSegments(std::vector<Segment> segments) {
    segments_ = std::move(segments);
    pages_.assign(segments_.size(), nullptr);
}

void SegmentContainerController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    std::vector<std::string> titles;
    for (const auto& s : segments_) titles.push_back(s.title);
    _segmentedControl = CCUITool::getThemeSegmented(titles, true);
    _segmentedControl->addTarget(
        this, [this](ui::Control* sender) { valueChanged(dynamic_cast<ui::SegmentedControl*>(sender)); },
        ui::ControlEvent::ValueChanged);
    setTitleView(_segmentedControl);
    if (!segments_.empty()) show(0);
}

ui::View* SegmentContainerController::pageView(int index) const {
    return index >= 0 && index < segmentCount() ? pages_[static_cast<std::size_t>(index)].get() : nullptr;
}

void SegmentContainerController::valueChanged(ui::SegmentedControl* control) {
    if (!control) return;
    int index = control->selectedSegmentIndex();
    if (index < 0 || index >= segmentCount()) return;
    // The pages survive leaving the view because pages_ owns them.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>(view()->subviews())) v->removeFromSuperview();
    // A page made anew at each switch goes when another is chosen.
    if (shown_ >= 0 && shown_ != index) {
        const auto& left = segments_[static_cast<std::size_t>(shown_)];
        auto& page = pages_[static_cast<std::size_t>(shown_)];
        if (left.mode == Mode::Renewed && !(page && keepsLeftPage(shown_, *page))) page.reset();
    }
    show(index);
}

void SegmentContainerController::show(int index) {
    auto i = static_cast<std::size_t>(index);
    const Segment& segment = segments_[i];
    auto& page = pages_[i];
    // Read before make runs and before shown_ changes, so neither a page just made nor the current
    // segment chosen again counts as a return. Going 0, 1, 0 makes it true at the last step.
    bool again = page != nullptr && index != shown_;
    const ui::Rect frame(0, 0, view()->bounds().width(), pageHeight());
    if (!page && segment.make) page = segment.make(frame);
    // Set even when no page comes back; make is then tried again at the next choice.
    shown_ = index;
    if (!page) return;
    // The room the view has now; it follows the view while shown.
    page->setFrame(frame);
    page->setAutoresizingMask(ui::View::FlexibleHeight);
    view()->addSubview(page);
    // Runs last, so the page reloads at its new size and already in the view.
    if (again && segment.mode == Mode::Reloaded && segment.reload) segment.reload(*page);
}
