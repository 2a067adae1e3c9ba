#pragma once
#include <string>

#include "ui/Geometry.h"

namespace ui {

class TextField;

// Optional operations: the defaults allow everything and do nothing.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField* textField) { return true; }
    virtual void textFieldDidBeginEditing(TextField* textField) {}
    virtual bool textFieldShouldEndEditing(TextField* textField) { return true; }
    virtual void textFieldDidEndEditing(TextField* textField) {}
    // range counts UTF-16 units of the current text; false refuses the edit.
    virtual bool textFieldShouldChangeCharactersInRange(TextField* textField, Range range,
                                                        const std::string& replacement) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField* textField) { return true; }
    virtual bool textFieldShouldReturn(TextField* textField) { return true; }
};

}  // namespace ui
