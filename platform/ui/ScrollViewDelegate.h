/*
 * Lets a ScrollView report scrolling, dragging, deceleration and zooming to a listener, which
 * overrides just the calls it wants.
 */
#pragma once

namespace ui {

// Forward declarations are enough for pointers, and ui/ScrollView.h includes this header, so
// including it back would be circular.
class ScrollView;
class View;

// Optional operations: the defaults do nothing.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView* scrollView) {}
    virtual void scrollViewWillBeginDragging(ScrollView* scrollView) {}
    virtual void scrollViewDidEndDragging(ScrollView* scrollView, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView* scrollView) {}
    virtual void scrollViewDidEndDecelerating(ScrollView* scrollView) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView* scrollView) {}
    // Null, the default, names no view to zoom.
    virtual View* viewForZoomingInScrollView(ScrollView* scrollView) { return nullptr; }
    virtual void scrollViewDidZoom(ScrollView* scrollView) {}
    virtual void scrollViewDidEndZooming(ScrollView* scrollView, View* view, double scale) {}
};

}  // namespace ui
