#pragma once
#include <string>
#include <vector>

#include "ui/SegmentedControl.h"

// The themed segmented switch of the navigation bars: light grey tint,
// black Arial 14 titles, the first segment selected. The segments lie in
// the tint; the chosen one stands out white with its title in bold, so the
// segment that reads as chosen is the one whose page shows.
class CCSegmentedControl : public ui::SegmentedControl {
public:
    CCSegmentedControl(const ui::Rect& frame, const std::vector<std::string>& items);
};
