#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/Layer.h"
#include "ui/Responder.h"

namespace ui {

class GraphicsContext;
class TapGestureRecognizer;
class ViewController;
class Window;

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };

// A rectangle on screen: frame in the superview's coordinates, bounds in its
// own, subviews drawn in order (last on top). Views are owned by their
// superview through shared_ptr; make them with std::make_shared.
class View : public Responder, public std::enable_shared_from_this<View> {
public:
    explicit View(const Rect& frame = {});
    ~View() override;
    // The class of the backing layer (layerClass): a view whose layer is of
    // another kind passes its own to the protected constructor, e.g.
    // `PaintingView(f) : View(f, &layerClass)` with layerClass making a CAEAGLLayer.
    using LayerClass = std::shared_ptr<Layer> (*)();
    static std::shared_ptr<Layer> layerClass() { return std::make_shared<Layer>(); }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // --- geometry ---
    Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(Point c);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    // How the view follows a change of its superview's size: the change
    // goes to the flexible margins and sizes of each axis, in proportion to
    // them (bits of Autoresizing; none by default, the view stays as it is).
    enum Autoresizing : unsigned {
        AutoresizeNone = 0,
        FlexibleLeftMargin = 1u << 0,
        FlexibleWidth = 1u << 1,
        FlexibleRightMargin = 1u << 2,
        FlexibleTopMargin = 1u << 3,
        FlexibleHeight = 1u << 4,
        FlexibleBottomMargin = 1u << 5,
    };
    unsigned autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(unsigned mask) { autoresizing_ = mask; }
    // Whether the subviews follow this view's size by their masks (on by default).
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }

    // --- appearance ---
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    Color backgroundColor() const { return background_; }
    virtual void setBackgroundColor(const Color& c) { background_ = c; }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) { contentMode_ = m; }
    // Border, corner radius, masks and extra layers. Its frame follows the view's.
    Layer& layer() { return *layer_; }
    const Layer& layer() const { return *layer_; }
    // A name tests and tools find the view by (the toast sets "toast").
    const std::string& accessibilityIdentifier() const { return identifier_; }
    void setAccessibilityIdentifier(std::string id) { identifier_ = std::move(id); }

    // --- hierarchy ---
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view);
    // An index beyond the last subview puts the view on top.
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendantOfView(const View* view) const;
    // This view or the first descendant (depth first) with the tag.
    View* viewWithTag(int tag);
    Window* window() const;
    // The owning pointer (empty for a view not owned by a shared_ptr).
    std::shared_ptr<View> sharedFromThis() { return weak_from_this().lock(); }

    // --- coordinates: `other` nullptr means the window ---
    Point convertPointToView(Point p, const View* other) const;
    Point convertPointFromView(Point p, const View* other) const;
    Rect convertRectToView(const Rect& r, const View* other) const;
    Rect convertRectFromView(const Rect& r, const View* other) const;

    // --- touches ---
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool e) { interaction_ = e; }
    bool isExclusiveTouch() const { return exclusive_; }
    void setExclusiveTouch(bool e) { exclusive_ = e; }
    // The deepest visible, interactive view containing the point (own coordinates).
    virtual View* hitTest(Point p, Event* event);
    virtual bool pointInside(Point p, Event* event) const;
    Responder* nextResponder() const override;
    void addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer);
    void removeGestureRecognizer(const TapGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<TapGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // Ends editing of any text input inside this view.
    bool endEditing(bool force);

    // --- layout and drawing ---
    virtual void layoutSubviews() {}
    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view (if needed) and its subviews.
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const { return frame_.size; }
    void sizeToFit();
    // Asks for the window to be drawn again (the window host draws only
    // when something changed).
    void setNeedsDisplay();
    // Custom drawing, in bounds coordinates, into the current context.
    virtual void drawRect(GraphicsContext& ctx, const Rect& rect) {}

    // Hooks
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // The controller whose view this is (set by the controller).
    ViewController* viewController() const { return controller_; }
    void setViewController(ViewController* vc) { controller_ = vc; }

    // --- animation (on the main run loop's clock) ---
    // Changes made in `animations` to frame, bounds, centre, alpha or
    // transform take effect at once; drawing moves from the old values to the
    // new ones over `duration`; `completion(true)` runs when it is over.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    // The begin/commit form: changes between the two calls are animated.
    static void beginAnimations(const std::string& name);
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationDidStop(std::function<void()> callback);
    static void commitAnimations();
    static void setAnimationsEnabled(bool enabled);

    // The values drawn now (differ from the model values while animating).
    Rect presentationFrame() const;
    Rect presentationBounds() const;
    double presentationAlpha() const;
    AffineTransform presentationTransform() const;

    // Draws this view and its subviews into ctx (ctx in superview coordinates).
    void drawHierarchy(GraphicsContext& ctx);
    // Whether a background is left unfilled where opaque subviews paint
    // over it (on by default; off draws every background whole, the same
    // pixels, for comparing).
    static void setSkipsCoveredBackgrounds(bool skip);

protected:
    View(const Rect& frame, LayerClass layerClass);
    // Fills the background colour into `bounds` (the part of the bounds not
    // painted over by opaque subviews); subclasses seldom need it.
    virtual void drawBackground(GraphicsContext& ctx, const Rect& bounds);

private:
    void insertAt(std::shared_ptr<View> view, std::size_t index);
    void detachFromSuperview();
    void notifyWillMoveToWindow(Window* w);
    void notifyDidMoveToWindow();
    Point toSuperview(Point p) const;
    Point fromSuperview(Point p) const;
    void recordAnimated(int property);
    void resizeSubviews(Size old);

    Rect frame_;
    Point boundsOrigin_;
    AffineTransform transform_;
    int tag_ = 0;
    bool hidden_ = false;
    double alpha_ = 1;
    Color background_ = Color::clearColor();
    bool opaque_ = false;
    bool interaction_ = true;
    bool exclusive_ = false;
    bool needsLayout_ = true;
    unsigned autoresizing_ = AutoresizeNone;
    bool autoresizesSubviews_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::shared_ptr<Layer> layer_;
    std::string identifier_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* controller_ = nullptr;
    std::vector<std::shared_ptr<TapGestureRecognizer>> recognizers_;
};

}  // namespace ui
