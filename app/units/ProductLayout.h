#pragma once
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace ui {
class ScrollView;
}
class CCImageView;
class CCLabelDelegate;
class CCToggleView;
class CCToggleViewDelegate;

// How one fire-safety product is shown: its picture at the right, the
// product rows from the top (the first four left of the picture, the link
// row's value a link tagged with its index), and right below them a folding
// bar over the run-information rows.
class ProductLayout {
public:
    struct Row {
        const char* caption;
        const char* key;
    };
    struct Parts {
        std::shared_ptr<CCImageView> imageView;
        std::shared_ptr<CCToggleView> toggleView;
        double topHeight = 0;  // the content height with the bar folded
    };
    static constexpr int kNarrowRows = 4;
    static constexpr double kBarHeight = 30;

    // The run-information rows, the same for every product.
    static const std::vector<Row>& runRows();
    // Fills the scroll view from the record (linkRow −1: no link).
    static Parts build(ui::ScrollView& scroll, const nlohmann::json& record, const std::vector<Row>& rows, int linkRow,
                       CCLabelDelegate* links, CCToggleViewDelegate* bar);
    // The content height after the bar was folded or opened.
    static void follow(ui::ScrollView& scroll, const Parts& parts);
};
