#pragma once
#include <memory>

#include "ui/View.h"

namespace ui {
class ActivityIndicatorView;
class Label;
}  // namespace ui

// The login-wait box: as the busy box, with the fixed text "正在登录，请稍后...".
class LoadingView : public ui::View {
public:
    explicit LoadingView(const ui::Rect& frame);

    ui::ActivityIndicatorView& activityView() { return *activityView_; }
    ui::Label& message() { return *message_; }
    void beginLoad();
    void endLoad();

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

private:
    std::shared_ptr<ui::ActivityIndicatorView> activityView_;
    std::shared_ptr<ui::Label> message_;
};
