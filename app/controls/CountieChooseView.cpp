/*
 * Shows a card with three dependent drop-down lists and reports the chosen names to a delegate.
 * build creates the views once and keeps them; fadeIn puts them on the key window and fadeOut
 * takes them off, so one picker can be shown repeatedly. A choice in one box arrives at selected,
 * which refills the box below it through the area cascade.
 */
#include "controls/CountieChooseView.h"

#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CountieChooseViewDelegate.h"
#include "ui/Control.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {
// Alpha 0.1: the window stays visible behind the card, and the backdrop still takes the taps
// beside it.
constexpr ui::Color kCountyBackdrop{0.16, 0.17, 0.21, 0.1};
}  // namespace

std::shared_ptr<CountieChooseView> CountieChooseView::initWithData(const nlohmann::json& tree) {
    // The constructor is private, which rules out std::make_shared here.
    auto picker = std::shared_ptr<CountieChooseView>(new CountieChooseView());
    picker->build(tree);
    return picker;
}

CountieChooseView::~CountieChooseView() {
    // While shown, the views hang on the window, and their handlers hold a plain this. They are
    // taken off so that no tap reaches a picker that is gone.
    if (_contentView) _contentView->removeFromSuperview();
    if (_overlayView) _overlayView->removeFromSuperview();
}

void CountieChooseView::build(const nlohmann::json& tree) {
    // Anything but an array counts as an empty tree.
    _all_countie = tree.is_array() ? tree : nlohmann::json::array();
    area_ = AreaCascade::fromTree(_all_countie);
    ui::Rect screen = ui::Screen::mainBounds();
    double SW = screen.width(), SH = screen.height();

    _overlayView = std::make_shared<ui::Control>(screen);
    _overlayView->setBackgroundColor(kCountyBackdrop);
    // A tap beside the card closes it like the cancel button, without a report to the delegate.
    _overlayView->addTarget(this, [this](ui::Control*) { fadeOut(); }, ui::ControlEvent::TouchUpInside);

    _contentView = std::make_shared<ui::View>(ui::Rect((SW - 280) / 2, (SH - 260) / 2, 280, 260));
    _contentView->layer().setCornerRadius(8);
    _contentView->setBackgroundColor(ui::Color{0.97, 0.97, 0.98, 1});

    const char* captions[] = {"区县选择：", "街道选择：", "社区选择："};
    for (int i = 0; i < 3; ++i) {
        // Rows are 35 points apart, at y 10, 45 and 80, the same values the three boxes use below.
        auto label = std::make_shared<CCLabel>(ui::Rect(5, 10 + 35.0 * i, 80, 25));
        label->setText(captions[i]);
        _contentView->addSubview(label);
    }
    _countieBox = std::make_shared<CCComboBox>(ui::Rect(85, 10, 180, 25));
    _countieBox->setTag(0);
    _countieBox->setDataArray(area_.counties());
    _countieBox->setDelegate(this);
    _streetBox = std::make_shared<CCComboBox>(ui::Rect(85, 45, 180, 25));
    _streetBox->setTag(1);
    // A placeholder until a county is chosen and updateStreet replaces the list.
    _streetBox->setDataArray({"全部"});
    _streetBox->setDelegate(this);
    _communityBox = std::make_shared<CCComboBox>(ui::Rect(85, 80, 180, 25));
    _communityBox->setTag(2);
    // This box gets no delegate: it is the last level, and no other list depends on it.
    _communityBox->setDataArray({"全部"});
    _contentView->addSubview(_countieBox);
    _contentView->addSubview(_streetBox);
    _contentView->addSubview(_communityBox);

    auto cancel = std::make_shared<CCButton>(ui::Rect(5, 115, 130, 30), 0, "取消");
    cancel->addTarget(this, [this](ui::Control*) { fadeOut(); }, ui::ControlEvent::TouchUpInside);
    auto ok = std::make_shared<CCButton>(ui::Rect(145, 115, 130, 30), 1, "确定");
    ok->addTarget(this, [this](ui::Control*) { confirm(); }, ui::ControlEvent::TouchUpInside);
    _contentView->addSubview(cancel);
    _contentView->addSubview(ok);

    // The card shrinks from 260 to 155 points and is centred again. The buttons end at 115 + 30 =
    // 145, which leaves 10 below them.
    ui::Rect f = _contentView->frame();
    _contentView->setFrame({f.x(), (SH - 155) / 2, f.width(), 155});
    // Comes last because a choice reported to selected() works on the other boxes and the cascade,
    // which must all exist by then.
    _countieBox->setComboBoxSelected(0, true);
}

bool CountieChooseView::isShown() const { return _contentView->superview() != nullptr; }

void CountieChooseView::fadeIn() {
    ui::Window* window = ui::Window::keyWindow();
    if (!window) return;
    // The backdrop goes in first so that the card lies above it and keeps its own taps.
    window->addSubview(_overlayView);
    window->addSubview(_contentView);
    // The large, transparent starting state is set outside the animation, which then runs from it
    // to normal size and full opacity.
    _contentView->setTransform(ui::AffineTransform::scale(1.3, 1.3));
    _contentView->setAlpha(0);
    auto content = _contentView;
    ui::View::animate(0.35, [content] {
        content->setAlpha(1);
        content->setTransform(ui::AffineTransform::identity());
    });
}

void CountieChooseView::fadeOut() {
    // The blocks hold the views themselves and not this, so the animation can finish even if the
    // picker is released meanwhile.
    auto content = _contentView;
    auto overlay = _overlayView;
    ui::View::animate(
        0.15,
        [content] {
            content->setTransform(ui::AffineTransform::scale(1.3, 1.3));
            content->setAlpha(0);
        },
        [content, overlay](bool) {
            // The scale is undone before the card leaves the window, so the hidden card has its
            // plain geometry; alpha stays 0 until the next fadeIn.
            content->setTransform(ui::AffineTransform::identity());
            content->removeFromSuperview();
            overlay->removeFromSuperview();
        });
}

std::string CountieChooseView::selectedText() const {
    return _countieBox->getComboBoxSelectedItem() + "," + _streetBox->getComboBoxSelectedItem() + "," +
           _communityBox->getComboBoxSelectedItem();
}

void CountieChooseView::confirm() {
    // The delegate hears the result before the fade begins, so isShown() is still true during its
    // call if the card was up.
    if (_delegate) _delegate->countieChooseView(this, selectedText());
    fadeOut();
}

void CountieChooseView::selected(CCComboBox* comboBox, unsigned) {
    if (comboBox == _countieBox.get()) {
        // The new list has to be in place before row 0 is chosen, or the choice would name a
        // street of the previous county.
        updateStreet();
        _streetBox->setComboBoxSelected(0, true);
    } else if (comboBox == _streetBox.get()) {
        updateCommunity();
    }
}

void CountieChooseView::updateStreet() {
    // The cascade is looked up by the shown text, not by row number, so the box texts must match
    // the names in the tree.
    _streetBox->setDataArray(area_.streets(_countieBox->getComboBoxSelectedItem()));
}

void CountieChooseView::updateCommunity() {
    // Both names are passed, so a street name that occurs in two counties can be told apart.
    _communityBox->setDataArray(
        area_.communities(_countieBox->getComboBoxSelectedItem(), _streetBox->getComboBoxSelectedItem()));
}
