#pragma once
#include <string>

#include "ui/Geometry.h"
#include "ui/ScrollViewDelegate.h"

namespace ui {

class TextView;

// Optional operations: the defaults allow everything and do nothing.
class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView* textView) { return true; }
    virtual void textViewDidBeginEditing(TextView* textView) {}
    virtual bool textViewShouldEndEditing(TextView* textView) { return true; }
    virtual void textViewDidEndEditing(TextView* textView) {}
    // range counts UTF-16 units; "\n" is the return key. false refuses the edit.
    virtual bool textViewShouldChangeTextInRange(TextView* textView, Range range, const std::string& replacement) {
        return true;
    }
    virtual void textViewDidChange(TextView* textView) {}
};

}  // namespace ui
