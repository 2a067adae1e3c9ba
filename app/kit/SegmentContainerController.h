#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ScreenFrameController.h"

namespace ui {
class SegmentedControl;
}

// Pages under a segmented switch of the navigation bar. Each page is made
// the first time its segment is chosen (segment 0 when the screen loads)
// and then, by its mode, kept as it is, kept and reloaded each time it is
// shown again, or dropped when another segment is chosen and made anew
// (unless keepsLeftPage holds on to it just then).
class SegmentContainerController : public ScreenFrameController {
public:
    enum class Mode { Kept, Reloaded, Renewed };
    struct Segment {
        std::string title;
        Mode mode = Mode::Kept;
        // Makes the page for the frame (the area under the navigation bar).
        std::function<std::shared_ptr<ui::View>(const ui::Rect& frame)> make;
        // A Reloaded page shown again.
        std::function<void(ui::View& page)> reload = {};
    };

    void viewDidLoad() override;
    void valueChanged(ui::SegmentedControl* control);

    ui::SegmentedControl* segmentedControl() const { return _segmentedControl.get(); }
    int segmentCount() const { return static_cast<int>(segments_.size()); }
    // The segment shown (-1 before the view loaded).
    int shownIndex() const { return shown_; }
    // The page of a segment (nullptr while it has none).
    ui::View* pageView(int index) const;

protected:
    explicit SegmentContainerController(std::vector<Segment> segments, TabBar tabBar = TabBar::Show);
    // The segments, before the view loads (for pages that need the subclass).
    void setSegments(std::vector<Segment> segments);
    // A Renewed page being left: true keeps it as it is for the next time.
    virtual bool keepsLeftPage(int index, ui::View& page) const { return false; }

private:
    void show(int index);

    std::vector<Segment> segments_;
    std::vector<std::shared_ptr<ui::View>> pages_;
    std::shared_ptr<ui::SegmentedControl> _segmentedControl;
    int shown_ = -1;
};
