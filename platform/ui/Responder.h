#pragma once
#include <string>

#include "ui/Touch.h"

namespace ui {

// Receives touches and typing. Touches a responder does not handle go up the
// responder chain (view → its controller → its superview ...).
class Responder {
public:
    virtual ~Responder();

    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const { return first_ == this; }
    static Responder* firstResponder() { return first_; }
    // True while the first responder is handed from one responder to another.
    static bool isTransferring() { return transferring_; }

    virtual void touchesBegan(const TouchSet& touches, Event* event);
    virtual void touchesMoved(const TouchSet& touches, Event* event);
    virtual void touchesEnded(const TouchSet& touches, Event* event);
    virtual void touchesCancelled(const TouchSet& touches, Event* event);

    // Keyboard input, sent to the first responder.
    virtual void insertText(const std::string& text) {}
    virtual void deleteBackward() {}
    virtual void returnKey() {}

private:
    static Responder* first_;
    static bool transferring_;
};

}  // namespace ui
