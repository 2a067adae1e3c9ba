#pragma once
#include <string>
#include <vector>

namespace ui {
class View;
}
class CCLabelDelegate;

// Caption and value rows of a record: the caption at x 5 sized to its text,
// the value beside it wrapping within the screen's width (110 points short
// for the first narrowRows, which sit beside a picture). A link row's value is
// a link tagged with the row's index. Each row starts 10 points below the
// taller label of the one before (or `gap` points).
class CaptionRows {
public:
    struct Row {
        std::string caption;
        std::string value;
        bool link = false;
    };
    static constexpr double kGap = 10;
    // Adds the rows to `into` from y; returns the y below the last (and its gap).
    static double layout(ui::View& into, const std::vector<Row>& rows, double y, int narrowRows,
                         CCLabelDelegate* delegate, double gap = kGap);
};
