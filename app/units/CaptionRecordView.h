#pragma once
#include <memory>
#include <string>
#include <vector>

#include "controls/CaptionRows.h"
#include "ui/View.h"

namespace ui {
class ScrollView;
}
class CCLabel;

// A record shown as caption and value pairs under a heading: the heading
// (30 points, centred, 16-point font) and a 2-point line at its foot, then
// a scroll view from 36 points down holding the rows.
class CaptionRecordView : public ui::View {
public:
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    CCLabel* heading() const { return _heading.get(); }

    // Adds the heading and the line to a view as wide as the screen.
    static std::shared_ptr<CCLabel> addHeading(ui::View& into, const std::string& text);

protected:
    explicit CaptionRecordView(const ui::Rect& frame);
    // Shows the heading and the rows from y, `gap` points apart; returns the y below the last row.
    double showRows(const std::string& heading, const std::vector<CaptionRows::Row>& rows, double y = 0,
                    double gap = 10);

private:
    std::shared_ptr<CCLabel> _heading;
    std::shared_ptr<ui::ScrollView> _scrollView;
};
