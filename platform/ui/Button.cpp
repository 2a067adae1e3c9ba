/*
 * Resolves what a button shows from its per-state maps and paints it through cairo. A drawing pass
 * looks up background, image, title and colour for the current control state, measures image and
 * title, has layoutContent place them, then paints background, image and title in that order.
 * sizeThatFits measures with the same font and insets, so a button sized by it has the width its
 * content needs. The label supplies font, alignment and line count, while the drawn text comes
 * from the title map.
 */
#include "ui/Button.h"

#include "ui/GraphicsContext.h"

#include <cairo.h>

#include <cmath>

namespace ui {

namespace {
constexpr Color kSystemBlue{0, 122 / 255.0, 1, 1};
}

Button::Button(const Rect& frame, Type type) : Control(frame), type_(type), titleLabel_(std::make_shared<Label>()) {
    titleLabel_->setFont(Font::systemFontOfSize(type == Type::Custom ? 15 : 15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    // Custom buttons get no colour entries, so their titles use the white fallback of
    // titleColorForState until one is set.
    if (type != Type::Custom) {
        titleColors_[ControlState::Normal] = kSystemBlue;
        titleColors_[ControlState::Highlighted] = kSystemBlue.withAlpha(0.3);
        titleColors_[ControlState::Disabled] = Color(0.55, 0.55, 0.55, 1);
    }
    if (type == Type::RoundedRect) {
        setBackgroundColor(Color::whiteColor());
        layer().setCornerRadius(6);
        layer().setBorderWidth(1);
        layer().setBorderColor(Color(0.75, 0.75, 0.75, 1));
    }
}

// An exact match of the state bits wins. Otherwise selected plus highlighted tries Selected, any
// state with the disabled bit tries Disabled, then Normal and last the fallback. Highlighted alone
// therefore shows the Normal entry when it has none of its own.
template <class T>
T Button::lookup(const std::map<unsigned, T>& m, unsigned s, T fallback) const {
    if (auto it = m.find(s); it != m.end()) return it->second;
    if ((s & ControlState::Selected) && (s & ControlState::Highlighted)) {
        if (auto it = m.find(ControlState::Selected); it != m.end()) return it->second;
    }
    if (s & ControlState::Disabled) {
        if (auto it = m.find(ControlState::Disabled); it != m.end()) return it->second;
    }
    if (auto it = m.find(ControlState::Normal); it != m.end()) return it->second;
    return fallback;
}

void Button::setTitle(const std::string& t, unsigned s) { titles_[s] = t; }
std::string Button::titleForState(unsigned s) const { return lookup(titles_, s, std::string()); }
void Button::setTitleColor(const Color& c, unsigned s) { titleColors_[s] = c; }
Color Button::titleColorForState(unsigned s) const { return lookup(titleColors_, s, Color::whiteColor()); }
void Button::setImage(std::shared_ptr<Image> i, unsigned s) {
    // A null image removes the entry instead of storing it: a stored null would count as an exact
    // match and stop the search before Normal.
    if (i) images_[s] = std::move(i);
    else images_.erase(s);
}
std::shared_ptr<Image> Button::imageForState(unsigned s) const { return lookup(images_, s, std::shared_ptr<Image>()); }
void Button::setBackgroundImage(std::shared_ptr<Image> i, unsigned s) {
    if (i) backgrounds_[s] = std::move(i);
    else backgrounds_.erase(s);
}
std::shared_ptr<Image> Button::backgroundImageForState(unsigned s) const {
    return lookup(backgrounds_, s, std::shared_ptr<Image>());
}

// Puts the image left of the title and aligns the pair as one block. With no insets, content 100
// wide from 0, an image of 20 and a title of 50, centring gives x = 50 - 35 = 15, so the title
// starts at 35.
void Button::layoutContent(Rect& ir, Rect& tr, Size is, Size ts) const {
    Rect content = contentInsets_.inset(bounds());
    double iw = is.width + imageInsets_.left + imageInsets_.right;
    double tw = ts.width + titleInsets_.left + titleInsets_.right;
    double total = iw + tw;
    double x = content.x();
    if (hAlign_ == HorizontalAlignment::Center) x = content.midX() - total / 2;
    else if (hAlign_ == HorizontalAlignment::Right) x = content.maxX() - total;
    // Content that is too wide starts at the left edge and the title gives up the width: in 60
    // units the same pair starts at 0 and the title keeps 40 of its 50. Right alignment overflows
    // to the left instead.
    if (total > content.width() && hAlign_ != HorizontalAlignment::Right) x = std::max(x, content.x());
    ir = Rect(x + imageInsets_.left, content.midY() - is.height / 2 + (imageInsets_.top - imageInsets_.bottom) / 2,
              is.width, is.height);
    double titleX = x + iw + titleInsets_.left;
    double titleW = std::min(ts.width, content.maxX() - titleX - titleInsets_.right);
    if (hAlign_ == HorizontalAlignment::Fill) titleW = content.maxX() - titleX - titleInsets_.right;
    tr = Rect(titleX, content.midY() - ts.height / 2 + (titleInsets_.top - titleInsets_.bottom) / 2,
              std::max(0.0, titleW), ts.height);
}

// The proposed size is ignored. Image and title insets widen the result but do not add height, and
// a background image acts as a minimum size.
Size Button::sizeThatFits(Size) const {
    auto img = currentImage();
    Size is = img ? img->size() : Size{};
    std::string t = currentTitle();
    Size ts = TextLayout::measure(t, titleLabel_->font(), 0, 1, LineBreakMode::Clip);
    Size s{is.width + ts.width + contentInsets_.left + contentInsets_.right + imageInsets_.left + imageInsets_.right +
               titleInsets_.left + titleInsets_.right,
           std::max(is.height, ts.height) + contentInsets_.top + contentInsets_.bottom};
    if (auto bg = currentBackgroundImage()) {
        s.width = std::max(s.width, bg->size().width);
        s.height = std::max(s.height, bg->size().height);
    }
    return {std::ceil(s.width), std::ceil(s.height)};
}

void Button::drawRect(GraphicsContext& ctx, const Rect&) {
    cairo_t* cr = ctx.cairo();
    bool darken = isHighlighted() && adjustsHighlighted_;
    bool dim = !isEnabled() && adjustsDisabled_;
    auto drawDarkened = [&](const Image& img, const Rect& r, ContentMode mode) {
        if (!darken) {
            ImageView::drawImage(ctx, img, r, mode, dim ? 0.5 : 1.0);
            return;
        }
        // The group isolates the image so that ATOP lays the 30% black only where the image has
        // coverage. Transparent parts stay transparent, and an opaque pixel keeps 70% of its
        // colour.
        cairo_push_group(cr);
        ImageView::drawImage(ctx, img, r, mode);
        cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
        cairo_paint(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    };
    if (auto bg = currentBackgroundImage()) drawDarkened(*bg, bounds(), ContentMode::ScaleToFill);
    auto img = currentImage();
    std::string title = currentTitle();
    Size is = img ? img->size() : Size{};
    Size ts = title.empty() ? Size{} : TextLayout::measure(title, titleLabel_->font(), 0, 1, LineBreakMode::Clip);
    Rect ir, tr;
    layoutContent(ir, tr, is, ts);
    if (img) drawDarkened(*img, ir, ContentMode::ScaleToFill);
    if (!title.empty()) {
        Color c = currentTitleColor();
        // Halved only when no colour was registered for Disabled, so an explicit disabled colour
        // is drawn exactly as given.
        if (dim && titleColors_.count(ControlState::Disabled) == 0) c = c.withAlpha(c.alpha() * 0.5);
        ctx.setFillColor(c);
        ctx.drawText(title, tr, titleLabel_->font(), titleLabel_->textAlignment(), LineBreakMode::TruncateMiddle,
                     titleLabel_->numberOfLines() == 0 ? 0 : titleLabel_->numberOfLines());
    }
}

}  // namespace ui
