#pragma once
#include <string>

#include "ui/Color.h"

// The row colour of an inspection by its result (and the "待提交" state of a
// result saved on the device): one table for every list that shows results.
class SuperiseResultColor {
public:
    static ui::Color colorFor(const std::string& result, const std::string& status = "");
};
