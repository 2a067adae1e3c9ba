/*
 * Declares a control whose appearance is data: maps from state bits to titles, colours and images,
 * plus insets and an alignment. The setters write these values, the current… getters resolve them
 * against the control's state() at the moment of the call, and drawRect and sizeThatFits build on
 * those getters. No resolved value is cached, so a state change needs no update of the maps.
 */
#pragma once
#include <map>
#include <memory>
#include <string>

#include "ui/Control.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace ui {

// A push button with a title, an image and a background image per state
// (normal, highlighted, selected, disabled, and their combinations).
class Button : public Control {
public:
    enum class Type { Custom, System, RoundedRect };
    // Fill places the block at the left like Left, but stretches the title's rectangle to the
    // right end of the content.
    enum class HorizontalAlignment { Center, Left, Right, Fill };

    explicit Button(const Rect& frame = {}, Type type = Type::Custom);
    static std::shared_ptr<Button> buttonWithType(Type type) { return std::make_shared<Button>(Rect{}, type); }

    Type buttonType() const { return type_; }

    // The state is a set of ControlState bits combined with |, and each combination is a separate
    // entry. Setting a title for Normal also serves the states that find no closer one.
    void setTitle(const std::string& title, unsigned state = ControlState::Normal);
    std::string titleForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(state()); }
    void setTitleColor(const Color& c, unsigned state = ControlState::Normal);
    Color titleColorForState(unsigned state) const;
    Color currentTitleColor() const { return titleColorForState(state()); }
    void setImage(std::shared_ptr<Image> image, unsigned state = ControlState::Normal);
    std::shared_ptr<Image> imageForState(unsigned state) const;
    std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state = ControlState::Normal);
    std::shared_ptr<Image> backgroundImageForState(unsigned state) const;
    std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The label the title is drawn with (font, alignment, line count).
    Label& titleLabel() {
        // The label's text is refreshed on each call, so callers read the title of the current
        // state. Text they set on the label is not drawn; its font, alignment and line count are.
        titleLabel_->setText(currentTitle());
        return *titleLabel_;
    }
    bool adjustsImageWhenHighlighted() const { return adjustsHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsHighlighted_ = a; }
    bool adjustsImageWhenDisabled() const { return adjustsDisabled_; }
    void setAdjustsImageWhenDisabled(bool a) { adjustsDisabled_ = a; }
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets e) { contentInsets_ = e; }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets e) { titleInsets_ = e; }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets e) { imageInsets_ = e; }
    HorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(HorizontalAlignment a) { hAlign_ = a; }

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    // The one place where the fallback order between states is decided; the four …ForState getters
    // go through it.
    template <class T>
    T lookup(const std::map<unsigned, T>& m, unsigned state, T fallback) const;
    // Expects sizes already measured by the caller and writes both rectangles in the button's own
    // coordinates.
    void layoutContent(Rect& imageRect, Rect& titleRect, Size imageSize, Size titleSize) const;

    Type type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<Image>> images_, backgrounds_;
    // Created in the constructor and not replaced by the code here, so it is dereferenced without
    // a null check.
    std::shared_ptr<Label> titleLabel_;
    bool adjustsHighlighted_ = true;
    bool adjustsDisabled_ = true;
    // Content insets shrink the area for image and title together; the other two shift and pad one
    // part within it.
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    HorizontalAlignment hAlign_ = HorizontalAlignment::Center;
};

}  // namespace ui
