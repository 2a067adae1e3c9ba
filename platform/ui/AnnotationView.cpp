/*
 * Draws a map marker from an image and opens a small label with the annotation's title above it
 * when selected. A tap toggles the selection through setSelected, which creates and removes the
 * label, and prepareForReuse goes the same way. The label is a subview placed outside the marker's
 * own bounds.
 */
#include "ui/AnnotationView.h"

#include "ui/GraphicsContext.h"
#include "ui/Label.h"
#include "ui/MapAnnotation.h"

namespace ui {

AnnotationView::AnnotationView(std::shared_ptr<MapAnnotation> annotation, std::string reuseIdentifier)
    : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::clearColor());
}

AnnotationView::~AnnotationView() = default;

void AnnotationView::setAnnotation(std::shared_ptr<MapAnnotation> annotation) {
    annotation_ = std::move(annotation);
    if (callout_) callout_->setText(annotation_ ? annotation_->title() : std::string());
}

void AnnotationView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    // The centre is read before the resize so the marker stays on its point. Centre (100, 50) and
    // an image of 20 by 30 give the frame (90, 35, 20, 30); no image gives an empty frame there.
    Point c = center();
    Size s = image_ ? image_->size() : Size{};
    setFrame({c.x - s.width / 2, c.y - s.height / 2, s.width, s.height});
}

void AnnotationView::setSelected(bool selected) {
    // Selecting has no effect while callouts are not allowed.
    selected_ = selected && canShowCallout_;
    if (!selected_) {
        if (callout_) callout_->removeFromSuperview();
        callout_.reset();
        return;
    }
    std::string title = annotation_ ? annotation_->title() : std::string();
    // With no title the marker stays selected but shows no label.
    if (title.empty()) return;
    callout_ = std::make_shared<Label>();
    callout_->setFont(Font::systemFontOfSize(12));
    callout_->setText(title);
    callout_->setTextAlignment(TextAlignment::Center);
    callout_->setBackgroundColor(Color::whiteColor());
    callout_->layer().setBorderColor(Color::grayColor());
    callout_->layer().setBorderWidth(1);
    callout_->layer().setCornerRadius(4);
    callout_->sizeToFit();
    Rect f = callout_->frame();
    double w = f.width() + 12, h = f.height() + 6;
    // A label of 48 by 14 becomes 60 by 20 with its padding. Over a marker 20 wide it lies at x
    // -20 and y -22, centred and 2 above the top edge.
    callout_->setFrame({(frame().width() - w) / 2, -h - 2, w, h});
    addSubview(callout_);
}

// Takes the label away, so a reused marker does not show the title of its last annotation.
void AnnotationView::prepareForReuse() { setSelected(false); }

void AnnotationView::drawRect(GraphicsContext& ctx, const Rect& rect) {
    if (image_) ctx.drawImage(*image_, bounds());
}

void AnnotationView::touchesEnded(const TouchSet& touches, Event* event) {
    if (canShowCallout_) setSelected(!selected_);
    else View::touchesEnded(touches, event);
}

}  // namespace ui
