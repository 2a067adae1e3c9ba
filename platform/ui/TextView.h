/*
 * Declares a scrolling text view that stores its text, style and keyboard settings and overrides
 * the responder calls to edit. Input is appended or removed at the end of the text, as there is no
 * cursor or selection here. Setting the text or font recomputes the content size, while colour and
 * alignment are just stored for the next draw.
 */
#pragma once
#include <string>

#include "ui/Font.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/TextLayout.h"
#include "ui/TextViewDelegate.h"

namespace ui {

// Several lines of text, editable or not, scrolling when longer than the view.
class TextView : public ScrollView {
public:
    explicit TextView(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    TextField::KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(TextField::KeyboardType k) { keyboard_ = k; }
    TextField::ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(TextField::ReturnKeyType r) { returnKey_ = r; }
    TextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TextViewDelegate* d);
    bool isEditing() const { return editing_; }

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // Goes through insertText, so the delegate can refuse a line break like any other edit.
    void returnKey() override { insertText("\n"); }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    void tapped(Point local) override;

private:
    // Returns false, with the text unchanged, when the delegate refuses; range counts UTF-16
    // units.
    bool replace(Range range, const std::string& replacement);
    void updateContentSize();

    std::string text_;
    Font font_ = Font::systemFontOfSize(12);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Left;
    bool editable_ = true;
    // True between a successful becomeFirstResponder and the matching resign; insertText and
    // deleteBackward do nothing while it is false.
    bool editing_ = false;
    TextField::KeyboardType keyboard_ = TextField::KeyboardType::Default;
    TextField::ReturnKeyType returnKey_ = TextField::ReturnKeyType::Default;
    // Not owned; while it is null, no edit is refused.
    TextViewDelegate* delegate_ = nullptr;
};

}  // namespace ui
