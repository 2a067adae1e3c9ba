#pragma once
#include <memory>
#include <string>

#include "ui/View.h"

namespace ui {
class ActivityIndicatorView;
class Label;
}  // namespace ui

// The busy box: a spinner over a text in a dark rounded box (150 × 80, centred).
class AddLoadView : public ui::View {
public:
    static const std::shared_ptr<AddLoadView>& sharedInstance();
    explicit AddLoadView(const ui::Rect& frame);

    ui::ActivityIndicatorView& dialog() { return *dialog_; }
    ui::Label& message() { return *message_; }
    void setMsg(const std::string& text);
    void beginLoad();
    void endLoad();

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
    // Drops the shared instance (a new screen size takes effect).
    static void resetShared();

protected:
    std::shared_ptr<ui::ActivityIndicatorView> dialog_;
    std::shared_ptr<ui::Label> message_;
};
