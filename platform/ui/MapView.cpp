/*
 * Shows a map as a centre in map points plus a zoom level, from which every position on screen is
 * derived. Programmatic changes go through regionChanged, which places the markers again and tells
 * the delegate; touches change the same state directly and report once, when they end. Annotations
 * get subviews from the delegate, which are pooled for reuse after removal. Overlays get views
 * that are not added as subviews but drawn in drawRect, over the grid.
 */
#include "ui/MapView.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

#include "os/LocationService.h"
#include "ui/AnnotationView.h"
#include "ui/GraphicsContext.h"
#include "ui/MapAnnotation.h"
#include "ui/MapOverlay.h"
#include "ui/MapViewDelegate.h"
#include "ui/OverlayView.h"
#include "ui/UserLocationView.h"

namespace ui {

namespace {
constexpr std::size_t kMaxReusable = 32;
constexpr double kGridSpacing = 48;  // points between the thin grid lines, about
const os::Coordinate kDefaultCentre{30.6598, 104.0657};

// The world is 256 points wide at zoom 0 and doubles with each level: 2048 at zoom 3.
double worldPoints(double zoom) { return 256.0 * std::exp2(zoom); }
}  // namespace

MapView::MapView(const Rect& frame) : View(frame) {
    centre_ = os::mapPointForCoordinate(kDefaultCentre);
    setClipsToBounds(true);
    setBackgroundColor(Color(0.95, 0.94, 0.91));
}

MapView::~MapView() = default;

void MapView::setMaxZoomLevel(double z) {
    // Each limit is clamped against the other, so the minimum never passes the maximum, which
    // std::clamp requires. Setting the zoom again pulls it into the new range and reports only if
    // it changed.
    maxZoom_ = std::clamp(z, minZoom_, kMaxZoomLevel);
    setZoomLevel(zoom_);
}

void MapView::setMinZoomLevel(double z) {
    minZoom_ = std::clamp(z, kMinZoomLevel, maxZoom_);
    setZoomLevel(zoom_);
}

double MapView::clampZoom(double z) const { return std::clamp(z, minZoom_, maxZoom_); }

double MapView::pointsPerMapPoint() const { return worldPoints(zoom_) / os::kMapWorldSize; }

void MapView::setZoomLevel(double z) {
    double nz = clampZoom(z);
    if (nz == zoom_) return;
    zoom_ = nz;
    regionChanged(false);
}

bool MapView::zoomIn() {
    if (!zoomEnabled_ || zoom_ >= maxZoom_) return false;
    // Goes to the next whole level: 12.3 becomes 13 and 13 becomes 14. The setter clamps the
    // result to the maximum.
    setZoomLevel(std::floor(zoom_) + 1);
    return true;
}

bool MapView::zoomOut() {
    if (!zoomEnabled_ || zoom_ <= minZoom_) return false;
    // The mirror of zoomIn: 12.3 becomes 12 and 12 becomes 11.
    setZoomLevel(std::ceil(zoom_) - 1);
    return true;
}

os::Coordinate MapView::centerCoordinate() const { return os::coordinateForMapPoint(centre_); }

void MapView::setCenterCoordinate(os::Coordinate c, bool animated) {
    if (!os::isValidCoordinate(c)) return;
    centre_ = os::mapPointForCoordinate(c);
    regionChanged(animated);
}

// The centre falls in the middle of the bounds. At half a point per map point in a view 320 wide,
// a place 100 map points right of it lands at 160 + 50 = 210.
Point MapView::convertMapPointToPoint(os::MapPoint p) const {
    double s = pointsPerMapPoint();
    Rect b = bounds();
    return {(p.x - centre_.x) * s + b.width() / 2 + b.x(), (p.y - centre_.y) * s + b.height() / 2 + b.y()};
}

Point MapView::convertCoordinateToPoint(os::Coordinate c) const {
    return convertMapPointToPoint(os::mapPointForCoordinate(c));
}

// The inverse of convertMapPointToPoint; the two must change together, or touches and markers
// would disagree.
os::Coordinate MapView::convertPointToCoordinate(Point p) const {
    double s = pointsPerMapPoint();
    Rect b = bounds();
    os::MapPoint mp{centre_.x + (p.x - b.x() - b.width() / 2) / s, centre_.y + (p.y - b.y() - b.height() / 2) / s};
    return os::coordinateForMapPoint(mp);
}

os::CoordinateRegion MapView::region() const {
    Rect b = bounds();
    os::Coordinate tl = convertPointToCoordinate({b.x(), b.y()});
    os::Coordinate br = convertPointToCoordinate({b.maxX(), b.maxY()});
    // Latitude falls as y grows, so its span is top minus bottom, while longitude's is right minus
    // left.
    return {centerCoordinate(), {tl.latitude - br.latitude, br.longitude - tl.longitude}};
}

// Finds the zoom at which the asked region fits, then returns what the view would really show
// there, usually more than was asked on one side. Without a usable size, span or centre the
// current zoom is kept, and an invalid centre is replaced by the map's own.
os::CoordinateRegion MapView::regionThatFits(const os::CoordinateRegion& r) const {
    double w = bounds().width(), h = bounds().height();
    double z = zoom_;
    if (w > 0 && h > 0 && os::isValidCoordinate(r.center)) {
        double dlat = std::fabs(r.span.latitudeDelta), dlon = std::fabs(r.span.longitudeDelta);
        // The span's edges are held at the poles. The height is measured between projected points
        // because latitude is not evenly spaced on the map.
        os::MapPoint top = os::mapPointForCoordinate({std::min(90.0, r.center.latitude + dlat / 2), r.center.longitude});
        os::MapPoint bottom =
            os::mapPointForCoordinate({std::max(-90.0, r.center.latitude - dlat / 2), r.center.longitude});
        double mw = dlon / 360.0 * os::kMapWorldSize, mh = bottom.y - top.y;
        double s = 0;
        // The smaller scale lets both sides fit; the larger would cut one off.
        if (mw > 0 && mh > 0) s = std::min(w / mw, h / mh);
        else if (mw > 0) s = w / mw;
        else if (mh > 0) s = h / mh;
        // Turns the scale back into a level. A 90 degree span is a quarter of the world, so in a
        // view 320 wide it gives log2(320 / 64), about 2.32.
        if (s > 0) z = std::log2(s * os::kMapWorldSize / 256.0);
    }
    z = clampZoom(z);
    // The region the view shows at that zoom around the centre.
    double s = worldPoints(z) / os::kMapWorldSize;
    os::MapPoint c = os::isValidCoordinate(r.center) ? os::mapPointForCoordinate(r.center) : centre_;
    os::Coordinate tl = os::coordinateForMapPoint({c.x - w / 2 / s, c.y - h / 2 / s});
    os::Coordinate br = os::coordinateForMapPoint({c.x + w / 2 / s, c.y + h / 2 / s});
    return {os::coordinateForMapPoint(c), {tl.latitude - br.latitude, br.longitude - tl.longitude}};
}

void MapView::setRegion(const os::CoordinateRegion& r, bool animated) {
    if (!os::isValidCoordinate(r.center)) return;
    os::CoordinateRegion fitted = regionThatFits(r);
    double w = bounds().width();
    centre_ = os::mapPointForCoordinate(r.center);
    // Recovers the zoom from the fitted longitude span. It is stored directly, not through
    // setZoomLevel, so that the new centre and zoom cause a single report.
    if (w > 0 && fitted.span.longitudeDelta > 0)
        zoom_ = clampZoom(std::log2(w / (fitted.span.longitudeDelta / 360.0 * os::kMapWorldSize) *
                                    os::kMapWorldSize / 256.0));
    regionChanged(animated);
}

void MapView::regionChanged(bool animated) {
    ++regionChanges_;
    // Markers move first, so a delegate that looks at them finds them in their new places.
    placeAnnotationViews();
    if (delegate_) delegate_->regionDidChangeAnimated(this, animated);
}

void MapView::viewWillAppear() { appeared_ = true; }
void MapView::viewWillDisappear() { appeared_ = false; }

void MapView::addAnnotation(std::shared_ptr<MapAnnotation> annotation) {
    if (!annotation) return;
    if (std::find(annotations_.begin(), annotations_.end(), annotation) != annotations_.end()) return;
    annotations_.push_back(annotation);
    // An annotation added without a delegate stays in the list but gets no view, and placement
    // passes over it.
    if (!delegate_) return;
    auto view = delegate_->viewForAnnotation(this, annotation);
    if (!view) return;
    annotationViews_[annotation.get()] = view;
    if (view->superview() != this) addSubview(view);
    placeAnnotationViews();
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& list) {
    // Works on a copy, so the loop holds even if the list given is changed on the way.
    for (const auto& a : std::vector<std::shared_ptr<MapAnnotation>>(list)) addAnnotation(a);
}

void MapView::removeAnnotation(const std::shared_ptr<MapAnnotation>& annotation) {
    auto it = std::find(annotations_.begin(), annotations_.end(), annotation);
    if (it == annotations_.end()) return;
    auto keep = *it;  // the caller's reference may point into our list
    annotations_.erase(it);
    // Views are keyed by the raw annotation pointer; keep holds the object alive until its entry
    // is gone.
    auto v = annotationViews_.find(keep.get());
    if (v == annotationViews_.end()) return;
    auto view = v->second;
    annotationViews_.erase(v);
    view->removeFromSuperview();
    view->prepareForReuse();
    // Only views with an identifier can be asked for again, so others are dropped. Each
    // identifier's pool stops at kMaxReusable.
    if (!view->reuseIdentifier().empty()) {
        auto& pool = reuse_[view->reuseIdentifier()];
        if (pool.size() < kMaxReusable) pool.push_back(view);
    }
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& list) {
    for (const auto& a : std::vector<std::shared_ptr<MapAnnotation>>(list)) removeAnnotation(a);
}

AnnotationView* MapView::viewForAnnotation(const MapAnnotation* annotation) const {
    auto it = annotationViews_.find(annotation);
    return it == annotationViews_.end() ? nullptr : it->second.get();
}

// Takes the view out of the pool, so it cannot be handed out twice. Null tells the caller to make
// a new one.
std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier) {
    auto it = reuse_.find(identifier);
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    auto view = it->second.back();
    it->second.pop_back();
    return view;
}

std::size_t MapView::reusableViewCount(const std::string& identifier) const {
    auto it = reuse_.find(identifier);
    return it == reuse_.end() ? 0 : it->second.size();
}

void MapView::addOverlay(std::shared_ptr<MapOverlay> overlay) {
    if (!overlay) return;
    if (std::find(overlays_.begin(), overlays_.end(), overlay) != overlays_.end()) return;
    overlays_.push_back(overlay);
    if (!delegate_) return;
    if (auto view = delegate_->viewForOverlay(this, overlay)) overlayViews_[overlay.get()] = std::move(view);
}

void MapView::removeOverlay(const std::shared_ptr<MapOverlay>& overlay) {
    auto it = std::find(overlays_.begin(), overlays_.end(), overlay);
    if (it == overlays_.end()) return;
    // The view goes first, while the iterator still points at the overlay whose address is its
    // key.
    overlayViews_.erase(it->get());
    overlays_.erase(it);
}

void MapView::removeOverlays(const std::vector<std::shared_ptr<MapOverlay>>& list) {
    for (const auto& o : std::vector<std::shared_ptr<MapOverlay>>(list)) removeOverlay(o);
}

OverlayView* MapView::viewForOverlay(const MapOverlay* overlay) const {
    auto it = overlayViews_.find(overlay);
    return it == overlayViews_.end() ? nullptr : it->second.get();
}

void MapView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    if (userLocationView_) userLocationView_->setFrame(bounds());
    placeAnnotationViews();
}

void MapView::layoutSubviews() { placeAnnotationViews(); }

// Puts each marker at its coordinate plus its own offset, then decides which ones give way. It
// must run after any change of centre, zoom or bounds, since marker positions are stored on the
// views.
void MapView::placeAnnotationViews() {
    std::vector<AnnotationView*> placed;
    for (const auto& a : annotations_) {
        auto it = annotationViews_.find(a.get());
        if (it == annotationViews_.end()) continue;
        Point p = convertCoordinateToPoint(a->coordinate());
        Point off = it->second->centerOffset();
        it->second->setCenter({p.x + off.x, p.y + off.y});
        placed.push_back(it->second.get());
    }
    // Highest priority first, in the order added: a marker that gives way
    // hides while it overlaps one shown before it.
    std::stable_sort(placed.begin(), placed.end(),
                     [](AnnotationView* a, AnnotationView* b) { return a->displayPriority() > b->displayPriority(); });
    std::vector<Rect> shown;
    for (AnnotationView* v : placed) {
        // Markers of required priority are never hidden here, but they do take up room that others
        // must avoid.
        if (v->displayPriority() < AnnotationView::kPriorityRequired) {
            Rect f = v->frame();
            bool covered = std::any_of(shown.begin(), shown.end(), [&](const Rect& r) {
                return r.intersects(f);
            });
            v->setHidden(covered);
            // A hidden marker takes no room. If A covers B and B overlaps C but A does not, B
            // hides and C stays.
            if (covered) continue;
        }
        shown.push_back(v->frame());
    }
    // Markers added later would lie over the user's location, so it is raised again, but only when
    // it is not already last.
    if (userLocationView_ && (subviews().empty() || subviews().back() != userLocationView_))
        bringSubviewToFront(userLocationView_.get());
}

void MapView::setShowsUserLocation(bool s) {
    showsUserLocation_ = s;
    if (s && !userLocationView_) {
        userLocationView_ = std::make_shared<UserLocationView>(bounds());
        userLocationView_->setUserInteractionEnabled(false);
        addSubview(userLocationView_);
    } else if (!s && userLocationView_) {
        userLocationView_->removeFromSuperview();
        userLocationView_.reset();
    }
}

void MapView::drawRect(GraphicsContext& ctx, const Rect& rect) {
    Rect b = bounds();
    double s = pointsPerMapPoint();
    cairo_t* cr = ctx.cairo();
    // The grid: thin lines about every kGridSpacing points, every fourth darker.
    double step = std::exp2(std::round(std::log2(kGridSpacing / s)));
    double x0 = centre_.x - (b.width() / 2) / s, y0 = centre_.y - (b.height() / 2) / s;
    double x1 = centre_.x + (b.width() / 2) / s, y1 = centre_.y + (b.height() / 2) / s;
    cairo_save(cr);
    // The second pass draws the wider white lines over the thin ones, at four times the step.
    for (int major = 0; major < 2; ++major) {
        double gap = major ? step * 4 : step;
        cairo_set_line_width(cr, major ? 2.0 : 1.0);
        if (major) cairo_set_source_rgba(cr, 1, 1, 1, 1);
        else cairo_set_source_rgba(cr, 0.86, 0.85, 0.81, 1);
        // Starting from a multiple of the gap ties the lines to the map, so they move with it when
        // dragged: from 300 with a gap of 128 the first is at 256, just outside the view.
        for (double x = std::floor(x0 / gap) * gap; x <= x1; x += gap) {
            double px = convertMapPointToPoint({x, 0}).x;
            cairo_move_to(cr, px, b.y());
            cairo_line_to(cr, px, b.maxY());
        }
        for (double y = std::floor(y0 / gap) * gap; y <= y1; y += gap) {
            double py = convertMapPointToPoint({0, y}).y;
            cairo_move_to(cr, b.x(), py);
            cairo_line_to(cr, b.maxX(), py);
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    // Overlays get the conversion as a function and so follow the current centre and zoom at each
    // drawing.
    auto toView = [this](os::MapPoint p) { return convertMapPointToPoint(p); };
    for (const auto& o : overlays_)
        if (auto* v = viewForOverlay(o.get())) v->draw(ctx, toView);

}

void MapView::touchesBegan(const TouchSet& touches, Event* event) {
    dragged_ = false;
    if (!touches.empty()) lastTouch_ = touches[0]->locationInView(this);
}

void MapView::touchesMoved(const TouchSet& touches, Event* event) {
    if (touches.empty()) return;
    if (touches.size() >= 2) {
        // A pinch zooms about the map's centre.
        Point a = touches[0]->locationInView(this), b = touches[1]->locationInView(this);
        Point pa = touches[0]->previousLocationInView(this), pb = touches[1]->previousLocationInView(this);
        double now = std::hypot(a.x - b.x, a.y - b.y), before = std::hypot(pa.x - pb.x, pa.y - pb.y);
        if (zoomEnabled_ && now > 0 && before > 0) {
            // Fingers moving from 100 to 200 points apart add log2(2) = 1 level, and closing to 50
            // takes one away.
            zoom_ = clampZoom(zoom_ + std::log2(now / before));
            placeAnnotationViews();
            dragged_ = true;
        }
        return;
    }
    Point p = touches[0]->locationInView(this);
    double s = pointsPerMapPoint();
    // The centre moves against the finger so that the map follows it: 10 points right at half a
    // point per map point shifts the centre 20 map points left.
    centre_.x -= (p.x - lastTouch_.x) / s;
    centre_.y -= (p.y - lastTouch_.y) / s;
    centre_.y = std::clamp(centre_.y, 0.0, os::kMapWorldSize);
    lastTouch_ = p;
    dragged_ = true;
    placeAnnotationViews();
}

void MapView::touchesEnded(const TouchSet& touches, Event* event) {
    // Moves only place the markers; the delegate hears once, at the end, and not at all after a
    // plain tap.
    if (dragged_ && delegate_) {
        ++regionChanges_;
        delegate_->regionDidChangeAnimated(this, false);
    }
    dragged_ = false;
}

}  // namespace ui
