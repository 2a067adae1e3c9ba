#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/RunLoop.h"
#include "ui/View.h"

namespace ui {
class Label;
}

// The toast: white text in a dark rounded box, removed 3.0 s after the
// latest setStr(). A text that does not fit the box's one line wraps, whole,
// and the box grows upward from its bottom edge to hold it.
class MessageView : public ui::View {
public:
    static constexpr double kShowSeconds = 3.0;

    explicit MessageView(const ui::Rect& frame);
    ~MessageView() override;

    ui::Label& message() { return *message_; }
    // Sets the text and (re)starts the removal timer.
    void setStr(const std::string& text);
    void removeSelf();
    // Runs once when the toast next leaves the screen (what made room for it
    // gives the room back).
    void whenRemoved(std::function<void()> done) { whenRemoved_.push_back(std::move(done)); }

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

private:
    // Sizes the box and its label to the text, keeping the box's bottom edge.
    void fitText();

    std::shared_ptr<ui::Label> message_;
    double oneLineHeight_;
    os::RunLoop::TimerId timer_ = 0;
    std::vector<std::function<void()>> whenRemoved_;
};
