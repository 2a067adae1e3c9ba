#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/ScrollViewDelegate.h"
#include "ui/View.h"

namespace ui {

// Shows a part of a larger content: the content offset is the bounds'
// origin. A finger drags the content; past the ends it stretches by half
// (bounce) and springs back when released.
class ScrollView : public View {
public:
    enum class ScrollEvent { DidScroll, WillBeginDragging, DidEndDragging, ContentSizeChanged };
    using Observer = std::function<void(ScrollView*, ScrollEvent)>;

    explicit ScrollView(const Rect& frame = {});

    Size contentSize() const { return contentSize_; }
    virtual void setContentSize(Size s);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point p, bool animated = false);
    // Scrolls the least needed to show the rectangle (content coordinates).
    void scrollRectToVisible(const Rect& r, bool animated);
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets e);
    // The offsets the content rests within.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return bounceV_; }
    void setAlwaysBounceVertical(bool b) { bounceV_ = b; }
    bool alwaysBounceHorizontal() const { return bounceH_; }
    void setAlwaysBounceHorizontal(bool b) { bounceH_ = b; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    // Drags come to rest on whole pages (multiples of the bounds' size).
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double s) { minZoom_ = s; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double s) { maxZoom_ = s; }
    double zoomScale() const { return zoom_; }
    void setZoomScale(double scale, bool animated = false);

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* d) { delegate_ = d; }
    // Extra listeners (pull-to-refresh controls), keyed by owner.
    void addScrollObserver(const void* owner, Observer observer);
    void removeScrollObserver(const void* owner);

    // The mouse wheel. Moves the content by `delta` points (positive: what
    // lies below or to the right comes into view) the way a dragging finger
    // does, ends included: the first notch begins a drag and the drag ends
    // once no notch came for kWheelSettle seconds, so the content springs
    // back and a pull-to-refresh control pulled far enough starts. Past an
    // end the wheel moves a whole notch (a finger moves half), at most a
    // third of the view's height. Notches that come slowly add up as quick
    // ones do: while the content rests at the end it was pulled past and the
    // wheel goes on that way, the next notch starts from that stretch.
    static constexpr double kWheelSettle = 0.2;
    void scrollByWheel(Point delta);
    // Whether the content can move along that axis (wheel or finger).
    bool canScrollAlong(bool vertical) const { return vertical ? canScrollVertically() : canScrollHorizontally(); }
    bool isWheeling() const { return wheelTimer_ != 0; }

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

protected:
    virtual void didScroll();
    void notify(ScrollEvent e);
    // A touch that did not drag ended at a point (local coordinates).
    virtual void tapped(Point local) {}
    // Cancels a pending tap (the finger began dragging).
    virtual void dragStarted() {}
    bool canScrollVertically() const;
    bool canScrollHorizontally() const;
    void endDrag();

private:
    // The offset a drag that moved the finger by `travel` from offsetStart_ gives.
    Point draggedOffset(Point travel, bool wheel) const;
    void endWheel();
    Size contentSize_;
    EdgeInsets inset_;
    bool bounces_ = true, bounceV_ = false, bounceH_ = false;
    bool scrollEnabled_ = true, paging_ = false, showsV_ = true, showsH_ = true;
    bool dragging_ = false, decelerating_ = false, tracking_ = false;
    Point touchStart_, offsetStart_;
    double minZoom_ = 1, maxZoom_ = 1, zoom_ = 1;
    ScrollViewDelegate* delegate_ = nullptr;
    std::vector<std::pair<const void*, Observer>> observers_;
    std::uint64_t wheelTimer_ = 0;
    Point wheelTravel_;
    Point wheelPast_;  // how far past an end the last wheel drag left the content (negative: before the start)
};

}  // namespace ui
