#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/SegmentedControl.h"

namespace ui {
class Image;
}

// A segmented control variant kept in the kit; no screen makes one.
class SegementView : public ui::SegmentedControl {
public:
    explicit SegementView(const ui::Rect& frame);
    // Like the themed switch, with titles at 12 and no segment selected.
    SegementView(const ui::Rect& frame, const std::vector<std::string>& items);

    // Adds a view with that frame holding a plain 20 × 20 button at its top
    // left; the image and the title are not used.
    SegementView* initButton(const ui::Rect& frame, const std::shared_ptr<ui::Image>& image, const std::string& title);
};
