#pragma once
#include <string>

class CommonZBarController;

class CommonZBarControllerDelegate {
public:
    virtual ~CommonZBarControllerDelegate() = default;
    // The text read (the data of every symbol of the frame, back to back).
    // The scanner does not close itself: the delegate pops it.
    virtual void zbarController(CommonZBarController* controller, const std::string& info) = 0;
};
