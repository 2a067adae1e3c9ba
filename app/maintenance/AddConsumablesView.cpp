/*
 * A form of four text fields that hands its contents to a delegate as one JSON record.
 * loadSubView() builds the fields, getContents() pairs them with keys() by position, and the three
 * buttons all arrive at clinck(), which tells them apart by tag. Confirm sends the record with
 * false; close and cancel send a null record with true.
 */
#include "maintenance/AddConsumablesView.h"

#include "controls/CCButton.h"
#include "maintenance/AddConsumablesViewDelegate.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/TextView.h"

// The order must match the captions in loadSubView(): field i is stored under key i, so reordering
// one list alone would file values under the wrong key.
const std::vector<std::string>& AddConsumablesView::keys() {
    static const std::vector<std::string> k = {"haocai", "xinghao", "danwei", "shuliang"};
    return k;
}

AddConsumablesView::AddConsumablesView(const ui::Rect& frame) : ui::View(frame) {
    loadSubView();
    layer().setBorderWidth(1);
    layer().setBorderColor(ui::Color::clearColor());
    layer().setCornerRadius(10);
}

void AddConsumablesView::loadSubView() {
    const double w = frame().width();
    auto close = std::make_shared<ui::Button>(ui::Rect(w - 17, -5, 20, 20));
    close->setImage(ui::Image::imageNamed("close"));
    close->setTag(Close);
    close->addTarget(this, [this](ui::Control* s) { clinck(s); }, ui::ControlEvent::TouchUpInside);

    auto title = std::make_shared<ui::Label>(ui::Rect(10, 10, 260, 50));
    title->setText("添加故障耗材");
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setTextColor(ui::Color::blackColor());
    title->setFont(ui::Font::systemFontOfSize(20));
    addSubview(title);

    const char* captions[] = {"耗  材：", "型  号：", "单  位：", "数  量："};
    for (int i = 0; i < 4; ++i) {
        // Rows start at 60 and lie 30 apart: the last, i = 3, stands at 150 and its field ends at
        // 175, above the buttons at 200.
        const double y = 60 + 30 * i;
        auto caption = std::make_shared<ui::Label>(ui::Rect(10, y, 60, 20));
        caption->setText(captions[i]);
        caption->setTextColor(ui::Color::blackColor());
        caption->setFont(ui::Font::systemFontOfSize(15));
        addSubview(caption);
        auto input = std::make_shared<ui::TextView>(ui::Rect(80, y, 150, 25));
        input->setTextAlignment(ui::TextAlignment::Left);
        input->layer().setBorderWidth(1);
        input->layer().setBorderColor(ui::Color::grayColor());
        input->layer().setCornerRadius(5);
        input->setDelegate(this);
        addSubview(input);
        inputViewArray_.push_back(input);
    }
    for (const auto& [frame, style, text, tag] : {std::tuple{ui::Rect(75, 200, 50, 25), 1, "确定", int(Confirm)},
                                                 std::tuple{ui::Rect(155, 200, 50, 25), 0, "取消", int(Cancel)}}) {
        auto b = std::make_shared<CCButton>(frame, style, text);
        b->setTag(tag);
        b->addTarget(this, [this](ui::Control* s) { clinck(s); }, ui::ControlEvent::TouchUpInside);
        addSubview(b);
    }
    // This button reaches past the form's top and right edges (y is -5, and w - 17 + 20 = w + 3);
    // added last, it lies above the other subviews.
    addSubview(close);
}

void AddConsumablesView::appear() {
    // The enlarged, invisible state is set outside the animation, so that it is the starting point
    // and not part of the movement.
    setTransform(ui::AffineTransform::scale(1.5, 1.5));
    setAlpha(0);
    ui::View::animate(0.55, [this] {
        setTransform(ui::AffineTransform::identity());
        setAlpha(1);
    });
}

nlohmann::json AddConsumablesView::getContents() const {
    nlohmann::json record = nlohmann::json::object();
    for (std::size_t i = 0; i < keys().size() && i < inputViewArray_.size(); ++i)
        record[keys()[i]] = inputViewArray_[i]->text();
    return record;
}

void AddConsumablesView::clinck(ui::View* sender) {
    if (!sender || !consumablesdelegate_) return;
    // The delegate may close this view: it stays alive for the call.
    auto keep = sharedFromThis();
    switch (sender->tag()) {
        case Close:
        case Cancel: consumablesdelegate_->returnConsumablesContents(nullptr, true); break;
        case Confirm: consumablesdelegate_->returnConsumablesContents(getContents(), false); break;
        default: break;
    }
}

bool AddConsumablesView::textViewShouldChangeTextInRange(ui::TextView* textView, ui::Range, const std::string& text) {
    // A lone newline ends the editing and is not inserted; longer text that contains a line break
    // is let through.
    if (text != "\n") return true;
    if (textView) textView->resignFirstResponder();
    return false;
}

void AddConsumablesView::textViewDidEndEditing(ui::TextView*) {
    // The form moves to (20, 50) wherever it stood before; only its size is kept.
    ui::Rect f = frame();
    setFrame(ui::Rect(20, 50, f.width(), f.height()));
}
