/*
 * Stacks label pairs down a view, carrying y from row to row. Each label gets its text before its
 * frame is read, since the measured sizes place the value and the next row. With no rows, y comes
 * back unchanged.
 */
#include "controls/CaptionRows.h"

#include <algorithm>
#include <memory>

#include "controls/CCLabel.h"
#include "ui/Screen.h"

double CaptionRows::layout(ui::View& into, const std::vector<Row>& rows, double y, int narrowRows,
                           CCLabelDelegate* delegate, double gap) {
    const double w = into.bounds().width();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto caption = std::make_shared<CCLabel>(ui::Rect(5, y, 0, 0), 0);
        caption->setText(rows[i].caption);
        const double cw = caption->frame().width();
        const double margin = static_cast<int>(i) < narrowRows ? 110 : 5;  // 5 points clear of a 100-point picture at the right
        // With w 320 and cw 60, a narrow row's value runs from 65 to 215, another's from 65 to
        // 320.
        auto value = std::make_shared<CCLabel>(ui::Rect(cw + 5, y, w - cw - margin, 0), 0);
        if (rows[i].link) {
            value->setTag(static_cast<int>(i));
            value->setDelegate(delegate);
            value->setLinkText(rows[i].value);
        } else {
            value->setText(rows[i].value);
        }
        into.addSubview(caption);
        into.addSubview(value);
        y += std::max(caption->frame().height(), value->frame().height()) + gap;
    }
    return y;
}
