#pragma once
#include <memory>

#include "ui/Control.h"
#include "ui/ScrollView.h"

// Shows a view over the whole window on a faintly dimmed backdrop, in a
// scroll view of the dialog's frame; a tap on the backdrop closes it. The
// dialog object itself is never on screen: it puts the backdrop and the
// scroll view into the key window.
class CCDialogView : public ui::View {
public:
    explicit CCDialogView(const ui::Rect& frame);
    ~CCDialogView() override;

    void showWithSubview(std::shared_ptr<ui::View> view);
    // Fades out and lets the shown view go at once.
    void hide();
    void fadeIn();
    void fadeOut();

    ui::Control* overlayView() const { return _overlayView.get(); }
    ui::ScrollView* scrollView() const { return _scroolView.get(); }
    ui::View* subView() const { return _subView.get(); }
    bool isShown() const { return _scroolView->superview() != nullptr; }

private:
    std::shared_ptr<ui::Control> _overlayView;
    std::shared_ptr<ui::ScrollView> _scroolView;
    std::shared_ptr<ui::View> _subView;
};
