/*
 * Adds the two counts under a courseware row's title, placing the second by the measured width of
 * the first.
 */
#include "training/TrainCouswareViewCell.h"

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "kit/ServerReply.h"

void TrainCouswareViewCell::addLines(double top) {
    const double y = top + 5;
    auto count = [&](double x, const std::string& caption, const std::string& key) {
        auto label = std::make_shared<CCLabel>(ui::Rect(x, y, 0, 0), 0);
        label->setFont(CCUITool::getDefaultFont(11));
        label->setTextColor(ui::Color::grayColor());
        label->setText(caption + ServerReply::text(dict(), key));
        addSubview(label);
        return label->frame().maxX();
    };
    // If the read count ends at 110, the download count starts at 120; a longer number pushes it
    // right.
    const double right = count(65, "阅读：", "ReadTimes");
    count(right + 10, "下载：", "DownloadTimes");
}
