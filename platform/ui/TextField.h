/*
 * Declares an editable text control that keeps its own text, look and keyboard settings and puts
 * changes to a delegate. Keyboard input enters through the responder overrides, while programs set
 * the same state directly through setters. The inline setters only store their value, so none of
 * them asks the delegate, posts the notification or requests a redraw. The rectangle functions are
 * virtual, which lets a subclass move the text, placeholder or clear button without replacing the
 * drawing code.
 */
#pragma once
#include <memory>
#include <string>

#include "ui/Control.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/TextFieldDelegate.h"
#include "ui/TextLayout.h"

namespace ui {

// One line of editable text. A tap makes it the first responder (the
// keyboard shows); typing asks the delegate before every change.
class TextField : public Control {
public:
    // Posted on the default centre after every change by typing (object: the TextField*).
    static constexpr const char* TextDidChangeNotification = "TextFieldTextDidChangeNotification";

    enum class BorderStyle { None, Line, Bezel, RoundedRect };
    // Shared by the clear button and the left view, each with its own mode; both modes start at
    // Never.
    enum class ViewMode { Never, WhileEditing, UnlessEditing, Always };
    enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad,
                              EmailAddress, DecimalPad };
    enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
    enum class VerticalAlignment { Center, Top, Bottom, Fill };

    explicit TextField(const Rect& frame = {});

    // Refers to the stored string itself, so a caller comparing old and new text must copy it
    // before a change.
    const std::string& text() const { return text_; }
    // Bypasses replace(), so the delegate cannot refuse this text and no change notification is
    // posted from here.
    void setText(const std::string& t) { text_ = t; }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p) { placeholder_ = p; }
    const Font& font() const { return font_; }
    void setFont(const Font& f) { font_ = f; }
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    BorderStyle borderStyle() const { return border_; }
    void setBorderStyle(BorderStyle b);
    const std::shared_ptr<Image>& background() const { return background_; }
    void setBackground(std::shared_ptr<Image> image) { background_ = std::move(image); }
    bool isSecureTextEntry() const { return secure_; }
    // Sets a flag only: text() still returns the real characters, so callers must not log or show
    // that result as if it were masked.
    void setSecureTextEntry(bool s) { secure_ = s; }
    ViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(ViewMode m) { clearMode_ = m; }
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType k) { keyboard_ = k; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    VerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(VerticalAlignment v) { vAlign_ = v; }
    bool autocorrection() const { return autocorrection_; }
    void setAutocorrection(bool a) { autocorrection_ = a; }
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    ViewMode leftViewMode() const { return leftMode_; }
    void setLeftViewMode(ViewMode m) { leftMode_ = m; }
    TextFieldDelegate* delegate() const { return delegate_; }
    // The field does not own the delegate. It must outlive the field or be reset to nullptr first.
    void setDelegate(TextFieldDelegate* d) { delegate_ = d; }
    bool isEditing() const { return editing_; }

    virtual Rect textRectForBounds(const Rect& bounds) const;
    virtual Rect editingRectForBounds(const Rect& bounds) const;
    // Goes through the virtual text rectangle, so an override of that one moves the placeholder
    // too, unless this is overridden as well.
    virtual Rect placeholderRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
    virtual Rect clearButtonRectForBounds(const Rect& bounds) const;
    bool isClearButtonShown() const;
    // How far the text is moved left so that the caret (after the text)
    // stays in view while editing a text wider than the field; 0 otherwise.
    double textScrollOffset() const;
    // What the clear button does (asks the delegate first).
    void clear();

    // Read afresh at each call, so a disabled field refuses focus and can take it again once
    // enabled.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void returnKey() override;

    void layoutSubviews() override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    void touchTapped(Point local) override;

private:
    // Replaces range (UTF-16 units) when the delegate allows it.
    bool replace(Range range, const std::string& replacement);
    std::string displayText() const;

    // Delegate ranges count UTF-16 units but a std::string is indexed in bytes. In UTF-8 a common
    // Chinese character is three bytes and one unit, so offsets need converting before they touch
    // text_.
    std::string text_, placeholder_;
    // At 17 points, TextLayout::lineHeight gives a line box of 1.4 * 17 = 23.8 points.
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Left;
    BorderStyle border_ = BorderStyle::None;
    std::shared_ptr<Image> background_;
    bool secure_ = false;
    ViewMode clearMode_ = ViewMode::Never;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    VerticalAlignment vAlign_ = VerticalAlignment::Center;
    bool autocorrection_ = true;
    std::shared_ptr<View> leftView_;
    ViewMode leftMode_ = ViewMode::Never;
    TextFieldDelegate* delegate_ = nullptr;
    bool editing_ = false;
};

}  // namespace ui
