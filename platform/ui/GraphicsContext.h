#pragma once
#include <memory>
#include <string>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/TextLayout.h"

typedef struct _cairo cairo_t;

namespace ui {

class Image;

// A drawing context in points over cairo. Views draw into the current one in
// drawRect(); a bitmap context draws into a new image.
class GraphicsContext {
public:
    explicit GraphicsContext(cairo_t* cr);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // A bitmap context of a size in points; makeImage() takes its picture.
    static std::unique_ptr<GraphicsContext> createBitmap(Size size, double scale, bool opaque = false);
    std::shared_ptr<Image> makeImage() const;
    // The context views are being drawn into (nullptr outside drawing).
    static GraphicsContext* current();

    cairo_t* cairo() const { return cr_; }
    void save();
    void restore();
    void translate(double x, double y);
    void scale(double sx, double sy);
    void clipToRect(const Rect& r);

    void setFillColor(const Color& c) { fill_ = c; }
    void setStrokeColor(const Color& c) { stroke_ = c; }
    void setLineWidth(double w) { lineWidth_ = w; }
    const Color& fillColor() const { return fill_; }

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillRoundedRect(const Rect& r, double radius);
    void strokeRoundedRect(const Rect& r, double radius);
    void fillEllipse(const Rect& r);
    void strokeLine(Point a, Point b);
    // Text in the fill colour, from the top of rect.
    void drawText(const std::string& text, const Rect& rect, const Font& font,
                  TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::WordWrap,
                  int numberOfLines = 0);
    void drawImage(const Image& image, const Rect& rect, double alpha = 1.0);

    // Makes this the current context until the returned guard goes.
    struct Scope {
        explicit Scope(GraphicsContext* c);
        ~Scope();
        GraphicsContext* previous;
    };

private:
    void roundedPath(const Rect& r, double radius);
    cairo_t* cr_;
    bool owned_ = false;
    double scale_ = 1;
    Color fill_ = Color::blackColor();
    Color stroke_ = Color::blackColor();
    double lineWidth_ = 1;
};

}  // namespace ui
