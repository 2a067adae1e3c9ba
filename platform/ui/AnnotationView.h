#pragma once
#include <memory>
#include <string>

#include "ui/Image.h"
#include "ui/View.h"

namespace ui {

class Label;
class MapAnnotation;

// The marker of an annotation: its image centred on the annotation's point
// (moved by centerOffset). With callouts allowed a tap shows the title above
// it. Map views reuse these by their reuse identifier. A marker below the
// required display priority gives way: its map hides it while it overlaps
// a marker of higher priority, or of the same priority added before it.
class AnnotationView : public View {
public:
    static constexpr double kPriorityRequired = 1000;
    static constexpr double kPriorityLow = 250;

    AnnotationView(std::shared_ptr<MapAnnotation> annotation, std::string reuseIdentifier);
    ~AnnotationView() override;

    const std::shared_ptr<MapAnnotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<MapAnnotation> annotation);
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    const std::shared_ptr<Image>& image() const { return image_; }
    // Sizes the view to the image.
    void setImage(std::shared_ptr<Image> image);
    Point centerOffset() const { return centerOffset_; }
    void setCenterOffset(Point offset) { centerOffset_ = offset; }
    double displayPriority() const { return priority_; }
    void setDisplayPriority(double p) { priority_ = p; }
    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool c) { canShowCallout_ = c; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // The view asks to be drawn anew (counted, for tests of reuse).
    void setNeedsDisplay() { ++redraws_; }
    int redrawCount() const { return redraws_; }
    // Called before the view goes back to its map's reuse queue.
    virtual void prepareForReuse();

    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;

private:
    std::shared_ptr<MapAnnotation> annotation_;
    std::string reuseIdentifier_;
    std::shared_ptr<Image> image_;
    Point centerOffset_;
    double priority_ = kPriorityRequired;
    bool canShowCallout_ = false;
    bool selected_ = false;
    int redraws_ = 0;
    std::shared_ptr<Label> callout_;
};

}  // namespace ui
