#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/Font.h"

namespace ui {

// Segments side by side; a tap on another segment selects it and sends ValueChanged.
class SegmentedControl : public Control {
public:
    static constexpr int NoSegment = -1;

    explicit SegmentedControl(std::vector<std::string> items = {});
    SegmentedControl(const Rect& frame, std::vector<std::string> items);

    int numberOfSegments() const { return static_cast<int>(items_.size()); }
    int selectedSegmentIndex() const { return selected_; }
    // Programmatic: no action is sent.
    void setSelectedSegmentIndex(int index);
    std::string titleForSegmentAtIndex(int index) const;
    void setTitle(const std::string& title, int index);
    void insertSegmentWithTitle(const std::string& title, int index, bool animated = false);
    void removeSegmentAtIndex(int index, bool animated = false);
    void removeAllSegments();
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    Color tintColor() const { return tint_; }
    void setTintColor(const Color& c) { tint_ = c; }
    void setTitleTextAttributes(const Font& font, const Color& color, unsigned state);
    // The fill of the segments: unchosen (white unless set) and chosen (the tint unless set).
    void setSegmentFillColors(const Color& normal, const Color& selected) {
        normalFill_ = normal;
        selectedFill_ = selected;
    }
    // The segment under a local point.
    int segmentAtPoint(Point local) const;

    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    void touchTapped(Point local) override;

private:
    std::vector<std::string> items_;
    int selected_ = NoSegment;
    bool momentary_ = false;
    Color tint_{0, 0.48, 1, 1};
    Font font_ = Font::systemFontOfSize(13);
    Font selectedFont_ = Font::systemFontOfSize(13);
    std::optional<Color> normalColor_, selectedColor_;
    std::optional<Color> normalFill_, selectedFill_;
};

}  // namespace ui
