#pragma once
#include <memory>
#include <string>

#include "controls/CCRadioButtonDelegate.h"
#include "ui/Control.h"
#include "ui/Layer.h"

class CCLabel;

// A radio button: a 25-point state image and a title. Alignment 0 puts the
// image right of the title, any other value left of it. The button takes
// the size of its title (wrapped at the frame's width less 25) plus the image.
class CCRadioButton : public ui::Control {
public:
    CCRadioButton(const ui::Rect& frame, const std::string& text, int aligment, bool isChecked);

    bool isChecked() const { return _check; }
    void setCheck(bool check);
    const std::string& text() const { return _text; }
    // Stores the title only: the label took its title on the first layout.
    void setText(const std::string& text) { _text = text; }
    const std::shared_ptr<ui::Image>& image() const { return _image; }
    ui::Color textColor() const { return _textColor; }
    CCRadioButtonDelegate* delegate() const { return _delegate; }
    void setDelegate(CCRadioButtonDelegate* delegate) { _delegate = delegate; }
    ui::Size textSize() const { return _textSize; }

    // The touch action: an unchecked button checks itself and reports it.
    void valueChanged();

    // Where the image and the title are (after the first layout).
    ui::Rect imageFrame() const { return _imageLayer ? _imageLayer->frame() : ui::Rect(); }
    CCLabel* label() const { return _label.get(); }

    void layoutSubviews() override;
    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

private:
    void build();
    void applyState();

    int _aligment;
    ui::Size _textSize;
    std::shared_ptr<ui::Layer> _imageLayer;
    std::shared_ptr<CCLabel> _label;
    bool _check;
    std::shared_ptr<ui::Image> _image;
    ui::Color _textColor;
    CCRadioButtonDelegate* _delegate = nullptr;
    std::string _text;
};
