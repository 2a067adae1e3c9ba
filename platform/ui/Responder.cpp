/*
 * Keeps the one first responder of the process and passes unhandled touches up the chain until a
 * responder handles them or nextResponder() is null.
 */
#include "ui/Responder.h"

namespace ui {

Responder* Responder::first_ = nullptr;
bool Responder::transferring_ = false;

Responder::~Responder() {
    // Leaves no pointer to a destroyed responder behind.
    if (first_ == this) first_ = nullptr;
}

bool Responder::becomeFirstResponder() {
    if (first_ == this) return true;
    if (!canBecomeFirstResponder()) return false;
    if (first_) {
        // Set during the resign call so that an override can tell a handover from a plain resign.
        // If the old responder refuses, it stays first.
        transferring_ = true;
        bool resigned = first_->resignFirstResponder();
        transferring_ = false;
        if (!resigned) return false;
    }
    first_ = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (first_ == this) first_ = nullptr;
    return true;
}

void Responder::touchesBegan(const TouchSet& t, Event* e) {
    if (auto* n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, Event* e) {
    if (auto* n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, Event* e) {
    if (auto* n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, Event* e) {
    if (auto* n = nextResponder()) n->touchesCancelled(t, e);
}

}  // namespace ui
