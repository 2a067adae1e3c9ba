/*
 * Draws shapes, text and images in points through a cairo context that is either borrowed from the
 * caller or, for a bitmap, owned along with its surface. Colours and line width are kept in
 * members and handed to cairo at each drawing call, so setting them costs nothing until something
 * is drawn. A bitmap context is created, drawn into and then copied out with makeImage. Scope
 * guards set which context is current on the running thread.
 */
#include "ui/GraphicsContext.h"

#include "ui/Image.h"

#include <cairo.h>

#include <cmath>

namespace ui {

namespace {
// One per thread, so threads can draw into their own contexts at the same time.
thread_local GraphicsContext* currentContext = nullptr;
// Sets a solid source, unless the one set is already that colour.
void source(cairo_t* cr, const Color& c) {
    if (!TextLayout::isSource(cr, c)) cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
}
}  // namespace

GraphicsContext::GraphicsContext(cairo_t* cr) : cr_(cr) {}

GraphicsContext::~GraphicsContext() {
    // A context made straight from a cairo_t leaves it to the caller. Otherwise the surface
    // pointer is only borrowed from cr_, so a reference holds it until cr_ is gone.
    if (owned_) {
        cairo_surface_t* s = cairo_get_target(cr_);
        cairo_surface_reference(s);
        cairo_destroy(cr_);
        cairo_surface_destroy(s);
    }
}

std::unique_ptr<GraphicsContext> GraphicsContext::createBitmap(Size size, double scale, bool opaque) {
    // Rounded to whole pixels and at least one: 10.4 points at scale 2 make 21 pixels, and an
    // empty size still gives a valid surface.
    int w = std::max(1, static_cast<int>(std::lround(size.width * scale)));
    int h = std::max(1, static_cast<int>(std::lround(size.height * scale)));
    cairo_surface_t* s = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    // cr keeps its own reference, so the surface now lives as long as the context.
    cairo_surface_destroy(s);
    if (opaque) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    cairo_scale(cr, scale, scale);
    auto ctx = std::make_unique<GraphicsContext>(cr);
    ctx->owned_ = true;
    ctx->scale_ = scale;
    return ctx;
}

// The pixels are copied, so later drawing leaves the image alone. The Image takes over the copy,
// and passing scale_ keeps its size in points: 200 pixels at scale 2 are 100 points.
std::shared_ptr<Image> GraphicsContext::makeImage() const {
    cairo_surface_t* target = cairo_get_target(cr_);
    cairo_surface_flush(target);
    int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* c = cairo_create(copy);
    cairo_set_source_surface(c, target, 0, 0);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
    return std::make_shared<Image>(copy, scale_);
}

GraphicsContext* GraphicsContext::current() { return currentContext; }

// Guards nest and must end in reverse order, as each puts back the context it found.
GraphicsContext::Scope::Scope(GraphicsContext* c) : previous(currentContext) { currentContext = c; }
GraphicsContext::Scope::~Scope() { currentContext = previous; }

// Covers cairo's state (matrix, clip, source) but not fill_, stroke_ or lineWidth_, which keep
// their latest values after restore().
void GraphicsContext::save() { cairo_save(cr_); }
void GraphicsContext::restore() { cairo_restore(cr_); }
void GraphicsContext::translate(double x, double y) { cairo_translate(cr_, x, y); }
void GraphicsContext::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void GraphicsContext::clipToRect(const Rect& r) {
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr_);
}

void GraphicsContext::fillRect(const Rect& r) {
    source(cr_, fill_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr_);
}

void GraphicsContext::strokeRect(const Rect& r) {
    source(cr_, stroke_);
    cairo_set_line_width(cr_, lineWidth_);
    // A stroke straddles its path, so the path moves in by half the line: at width 2 a 100-point
    // box gets a 98-point path and the ink ends on the box's edges.
    double i = lineWidth_ / 2;
    cairo_rectangle(cr_, r.x() + i, r.y() + i, r.width() - 2 * i, r.height() - 2 * i);
    cairo_stroke(cr_);
}

void GraphicsContext::roundedPath(const Rect& r, double radius) {
    // At most half the shorter side, or the corners would overlap: a 100 by 20 box asked for
    // radius 30 gets 10, with fully round ends.
    double rad = std::min({radius, r.width() / 2, r.height() / 2});
    if (rad <= 0) {
        cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
        return;
    }
    // Without this, cairo would join any current point to the first arc with a line. The arcs then
    // run clockwise from the top right, and cairo adds the straight sides between them.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr_, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr_, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr_, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void GraphicsContext::fillRoundedRect(const Rect& r, double radius) {
    source(cr_, fill_);
    roundedPath(r, radius);
    cairo_fill(cr_);
}

void GraphicsContext::strokeRoundedRect(const Rect& r, double radius) {
    source(cr_, stroke_);
    cairo_set_line_width(cr_, lineWidth_);
    double i = lineWidth_ / 2;
    // The path's radius is smaller by half the line so that the outer edge gets the one asked for:
    // radius 8 with width 2 uses 7.
    roundedPath(r.insetBy(i, i), radius - i);
    cairo_stroke(cr_);
}

void GraphicsContext::fillEllipse(const Rect& r) {
    // Scaling by zero below would put the cairo context into an error state that stops all later
    // drawing.
    if (r.isEmpty()) return;
    source(cr_, fill_);
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.width() / 2, r.height() / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    // The path survives the restore, as it is not part of the saved state, so the unit circle
    // stays stretched to the box while the matrix is back as it was.
    cairo_restore(cr_);
    cairo_fill(cr_);
}

void GraphicsContext::strokeLine(Point a, Point b) {
    source(cr_, stroke_);
    cairo_set_line_width(cr_, lineWidth_);
    // Centred on the points, with no inset: a line of width 1 at y = 10 covers 9.5 to 10.5.
    cairo_move_to(cr_, a.x, a.y);
    cairo_line_to(cr_, b.x, b.y);
    cairo_stroke(cr_);
}

void GraphicsContext::drawText(const std::string& text, const Rect& rect, const Font& font, TextAlignment alignment,
                               LineBreakMode mode, int numberOfLines) {
    // Set here, as for the other drawing: the text then finds its colour in place.
    source(cr_, fill_);
    TextLayout::draw(cr_, text, font, rect, fill_, alignment, mode, numberOfLines);
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect, double alpha) { image.drawInRect(cr_, rect, alpha); }

}  // namespace ui
