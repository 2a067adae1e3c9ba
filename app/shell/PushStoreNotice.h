#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "ui/View.h"

namespace ui {
class Label;
class Window;
}  // namespace ui

// What the app says, standing, while the push store cannot save: a thin
// strip under the navigation bar on every screen but the inbox (the screen
// moves down under it while it shows, so it covers no control; touches pass
// through it) and a note at the top of the inbox. Both follow
// PushOffline's backlog: shown while the store cannot save or the app
// takes no more messages, gone when it saves again.
class PushStoreNotice : public ui::View {
public:
    static constexpr double kHeight = 20;
    static constexpr const char* kIdentifier = "push-store-notice";

    // The strip's line and the inbox's note for the store's state now ("" when all is saved).
    static std::string shortText();
    static std::string longText();
    // The same for the store blocked or full, with `kept` alarms and `marks`
    // read marks or deletes of stored messages waiting on this device: each
    // named only when some wait.
    static std::string shortText(bool blocked, bool full, std::size_t kept, std::size_t marks = 0);
    static std::string longText(bool blocked, bool full, std::size_t kept, std::size_t marks = 0);

    // Shows, updates or takes away the strip of the window.
    static void update(ui::Window& window);
    // The same with the text given ("": takes it away).
    static void show(ui::Window& window, const std::string& text);
    static PushStoreNotice* shownIn(const ui::Window& window);

    std::string text() const;
    void layoutSubviews() override;

private:
    PushStoreNotice();
    std::shared_ptr<ui::Label> label_;
};
