#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "controls/CCLabelDelegate.h"
#include "ui/Label.h"

namespace ui {
class TextLayer;
}

// The label of every screen: server nulls show as empty text, text wraps,
// style 0 sizes the label to its text, the text aligns vertically, and an
// optional blue link text reports taps to the delegate.
class CCLabel : public ui::Label {
public:
    enum VerticalAlignment { Top = 0, Middle = 1, Bottom = 2 };

    explicit CCLabel(const ui::Rect& frame = {});
    // Style 1 keeps the frame as set; any other style resizes it to the text.
    CCLabel(const ui::Rect& frame, int style);

    // "<null>" shows as empty text.
    void setText(const std::string& text) override;
    // The null object: empty text.
    void setText(std::nullptr_t);
    // A value of a server record: null as empty text, a text as itself,
    // anything else (number, boolean) as its JSON text.
    void setTextValue(const nlohmann::json& value);

    int style() const { return _style; }
    int verticalAlignment() const { return _mVerticalAlignment; }
    void setVerticalAlignment(int alignment);

    ui::Rect textRectForBounds(const ui::Rect& bounds, int numberOfLines) const override;
    void drawTextInRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

    // The link text; the label takes its size and starts accepting touches.
    void setLinkText(const std::string& text, unsigned fontSize = 14);
    const std::string& getLinkText() const { return mLinkText; }
    // The layer that draws the link (nullptr before the first link text).
    ui::TextLayer* linkTextLayer() const { return _linkTextLayer.get(); }

    CCLabelDelegate* delegate() const { return _delegate; }
    void setDelegate(CCLabelDelegate* delegate) { _delegate = delegate; }

    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, ui::Event* event) override;

    // Highlight of a pressed link.
    static constexpr ui::Color kLinkHighlight{0, 0.807843, 0.819608, 1};

private:
    void setHighlightOn(bool on);

    int _mVerticalAlignment = Middle;
    int _style = 1;
    std::shared_ptr<ui::TextLayer> _linkTextLayer;
    std::string mLinkText;
    CCLabelDelegate* _delegate = nullptr;
};
