/*
 * Builds and arranges the views that make up a table row. Labels, image view, delete button and
 * separator are created only when needed, and most changes just ask for a layout, after which
 * layoutSubviews() works out all frames from the cell's bounds. Selection takes another path:
 * setSelected() and setHighlighted() store their flag and let updateSelectionViews() insert or
 * remove the background at once. From back to front the order is background view, selection
 * background, content, then accessory, separator and delete button.
 */
#include "ui/TableViewCell.h"

#include "ui/Button.h"
#include "ui/GraphicsContext.h"

#include <cairo.h>

namespace ui {

namespace {
constexpr double kMargin = 15;

// Draws each picture once and keeps it in a static slot, so all cells share it. Types other than
// Checkmark use the chevron slot. The 12 by 14 size must match the frame given in
// layoutSubviews().
std::shared_ptr<Image> accessoryImage(TableViewCell::AccessoryType type) {
    static std::shared_ptr<Image> chevron, check;
    auto& slot = type == TableViewCell::AccessoryType::Checkmark ? check : chevron;
    if (slot) return slot;
    auto ctx = GraphicsContext::createBitmap({12, 14}, 2);
    cairo_t* cr = ctx->cairo();
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (type == TableViewCell::AccessoryType::Checkmark) {
        cairo_set_source_rgb(cr, 0, 0.48, 1);
        cairo_move_to(cr, 1.5, 7.5);
        cairo_line_to(cr, 5, 11);
        cairo_line_to(cr, 11, 2.5);
    } else {
        cairo_set_source_rgb(cr, 0.72, 0.72, 0.75);
        cairo_move_to(cr, 3.5, 2);
        cairo_line_to(cr, 8.5, 7);
        cairo_line_to(cr, 3.5, 12);
    }
    cairo_stroke(cr);
    slot = ctx->makeImage();
    return slot;
}
}  // namespace

// The 320 by 44 frame is only a start; layout follows the real bounds later. The default selection
// view is made here but joins the cell only when a selection has to show.
TableViewCell::TableViewCell(Style style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
    content_ = std::make_shared<View>(bounds());
    addSubview(content_);
    defaultSelected_ = std::make_shared<View>();
    defaultSelected_->setBackgroundColor(Color(0.85, 0.85, 0.85, 1));
}

// Even a call that only reads creates the label. In the Subtitle style that matters, since layout
// stacks the two lines only once both labels exist.
Label& TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(Font::boldSystemFontOfSize(style_ == Style::Default ? 18 : 16));
        content_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return *textLabel_;
}

Label* TableViewCell::detailTextLabel() {
    if (style_ == Style::Default) return nullptr;
    if (!detailLabel_) {
        detailLabel_ = std::make_shared<Label>();
        detailLabel_->setFont(Font::systemFontOfSize(style_ == Style::Subtitle ? 13 : 16));
        detailLabel_->setTextColor(style_ == Style::Value1 ? Color(0.5, 0.5, 0.5, 1) : Color::blackColor());
        if (style_ == Style::Value1) detailLabel_->setTextAlignment(TextAlignment::Right);
        content_->addSubview(detailLabel_);
        setNeedsLayout();
    }
    return detailLabel_.get();
}

// An image view without an image takes no room: layoutSubviews() shifts the text only when an
// image is set.
ImageView& TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setContentMode(ContentMode::Center);
        content_->addSubview(imageView_);
        setNeedsLayout();
    }
    return *imageView_;
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // Index 0 puts it behind everything else, including a selection background that is already
    // showing.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

// Whichever selection view is in the cell is taken out before the swap, or the old one would stay
// behind with nothing left to remove it. Passing null falls back to the default grey. If the old
// view was just fading out, no new one is inserted, as showsSelection() is false by then.
void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    bool shown = false;
    for (auto* s : {selectedBackgroundView_.get(), defaultSelected_.get()})
        if (s && s->superview() == this) {
            s->removeFromSuperview();
            shown = true;
        }
    selectedBackgroundView_ = std::move(v);
    if (shown) updateSelectionViews(false);
}

void TableViewCell::setSelected(bool selected, bool animated) {
    selected_ = selected;
    updateSelectionViews(animated);
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
    highlighted_ = highlighted;
    updateSelectionViews(animated);
}

void TableViewCell::updateSelectionViews(bool animated) {
    auto sel = selectedBackgroundView_ ? selectedBackgroundView_ : defaultSelected_;
    if (showsSelection()) {
        sel->setFrame(bounds());
        // An earlier fade may have left the alpha at 0, so it is reset before the view shows
        // again.
        sel->setAlpha(1);
        if (sel->superview() != this) insertSubviewBelow(sel, content_.get());
        return;
    }
    if (sel->superview() != this) return;
    if (!animated) {
        sel->removeFromSuperview();
        return;
    }
    // The fade outlives this call and perhaps the cell, so the completion holds the cell weakly.
    std::weak_ptr<View> weakCell = weak_from_this();
    View::animate(0.3, [&] { sel->setAlpha(0); }, [weakCell, sel](bool) {
        auto cell = std::static_pointer_cast<TableViewCell>(weakCell.lock());
        // The row may have been selected again within the 0.3 seconds, or the view replaced; the
        // checks keep the completion from removing a background that is in use.
        if (cell && !cell->showsSelection() && sel->superview() == cell.get()) sel->removeFromSuperview();
    });
}

void TableViewCell::showDeleteButton(const std::string& title, std::function<void()> onDelete) {
    if (!deleteButton_) {
        deleteButton_ = std::make_shared<Button>();
        deleteButton_->setBackgroundColor(Color(0.9, 0.2, 0.2, 1));
        deleteButton_->setTitleColor(Color::whiteColor());
    }
    // The button is kept after hideDeleteButton(), so the target of an earlier row must go before
    // the new one is added, or one tap could delete twice.
    deleteButton_->removeTarget(nullptr);
    deleteButton_->setTitle(title);
    deleteButton_->addTarget(this, [onDelete = std::move(onDelete)](Control*) {
        if (onDelete) onDelete();
    }, ControlEvent::TouchUpInside);
    // A title that fits in 40 gives 60 and is raised to 70; one that needs 80 gives 100.
    double w = std::max(70.0, deleteButton_->sizeThatFits({}).width + 20);
    deleteButton_->setFrame(Rect(bounds().width() - w, 0, w, bounds().height()));
    addSubview(deleteButton_);
}

void TableViewCell::hideDeleteButton() {
    if (deleteButton_) deleteButton_->removeFromSuperview();
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    if (backgroundView_) backgroundView_->setFrame(b);
    for (auto* s : {selectedBackgroundView_.get(), defaultSelected_.get()})
        if (s && s->superview() == this) s->setFrame(b);
    double accessoryWidth = 0;
    if (accessoryView_) {
        Rect f = accessoryView_->frame();
        // A custom accessory ends 10 from the right edge, and the content stops 5 before it. With
        // a width of 20 in a 320 cell, it starts at 290 and the content is 285 wide.
        accessoryView_->setFrame(Rect(b.width() - f.width() - 10, (b.height() - f.height()) / 2, f.width(), f.height()));
        accessoryWidth = f.width() + 15;
    } else if (accessory_ != AccessoryType::None) {
        if (!standardAccessory_) standardAccessory_ = std::make_shared<ImageView>();
        standardAccessory_->setImage(accessoryImage(accessory_));
        // The picture ends 13 from the right edge. In a 320 by 44 cell it sits at 295, 15, and the
        // content ends at 287, which leaves a gap of 8.
        standardAccessory_->setFrame(Rect(b.width() - 12 - 13, (b.height() - 14) / 2, 12, 14));
        if (standardAccessory_->superview() != this) addSubview(standardAccessory_);
        accessoryWidth = 33;
    }
    // A custom view wins over the type, so the standard picture is taken out when one is set as
    // well as when the type is None.
    if (standardAccessory_ && (accessory_ == AccessoryType::None || accessoryView_)) standardAccessory_->removeFromSuperview();
    content_->setFrame(Rect(0, 0, b.width() - accessoryWidth, b.height()));
    double x = kMargin;
    double cw = content_->bounds().width();
    if (imageView_ && imageView_->image()) {
        Size is = imageView_->image()->size();
        imageView_->setFrame(Rect(kMargin, (b.height() - is.height) / 2, is.width, is.height));
        x += is.width + kMargin;
    }
    // Next to an accessory the gap is already in accessoryWidth, so the margin is dropped. A plain
    // 320 cell gives text from 15 to 305; with a chevron it runs to 287.
    double right = cw - (accessoryWidth > 0 ? 0 : kMargin);
    if (style_ == Style::Subtitle && textLabel_ && detailLabel_) {
        double th = textLabel_->font().lineHeight(), dh = detailLabel_->font().lineHeight();
        // Centres the two lines as one block: line heights of 20 and 16 in a 44 row start at 4,
        // with the detail at 24.
        double top = (b.height() - th - dh) / 2;
        textLabel_->setFrame(Rect(x, top, right - x, th));
        detailLabel_->setFrame(Rect(x, top + th, right - x, dh));
    } else {
        if (textLabel_) textLabel_->setFrame(Rect(x, 0, right - x, b.height()));
        // In the Value1 style both labels share this frame, and the detail's right alignment sets
        // it at the far end.
        if (detailLabel_) detailLabel_->setFrame(Rect(x, 0, right - x, b.height()));
    }
    if (separator_) {
        if (!separatorView_) separatorView_ = std::make_shared<View>();
        separatorView_->setBackgroundColor(separatorColor_);
        separatorView_->setUserInteractionEnabled(false);
        // Starts at the text margin and runs to the right edge. In a 320 by 44 cell it is 305 wide
        // and lies at 43.5.
        separatorView_->setFrame(Rect(kMargin, b.height() - 0.5, b.width() - kMargin, 0.5));
        if (separatorView_->superview() != this) addSubview(separatorView_);
        bringSubviewToFront(separatorView_.get());
    } else if (separatorView_) {
        separatorView_->removeFromSuperview();
    }
    if (deleteButton_ && deleteButton_->superview() == this) {
        Rect f = deleteButton_->frame();
        // Keeps the width chosen from the title but follows a resized cell. It is raised after the
        // separator, so the button covers that line.
        deleteButton_->setFrame(Rect(b.width() - f.width(), 0, f.width(), b.height()));
        bringSubviewToFront(deleteButton_.get());
    }
}

void TableViewCell::drawRect(GraphicsContext& ctx, const Rect&) {}

void TableViewCell::setSeparator(bool shown, const Color& color) {
    // Setting the same values again asks for no layout, which keeps repeated calls by the table
    // cheap.
    if (shown == separator_ && color == separatorColor_) return;
    separator_ = shown;
    separatorColor_ = color;
    setNeedsLayout();
}

}  // namespace ui
