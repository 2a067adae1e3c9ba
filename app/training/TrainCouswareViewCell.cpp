#include "training/TrainCouswareViewCell.h"

#include <vector>

#include "Common/CCUITool.h"
#include "controls/CCLabel.h"
#include "kit/ServerReply.h"
#include "ui/Image.h"
#include "ui/ImageView.h"

TrainCouswareViewCell::TrainCouswareViewCell(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
}

void TrainCouswareViewCell::resetData(const nlohmann::json& record) {
    dict_ = record;
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>(subviews())) v->removeFromSuperview();
    if (!dict_.is_object()) return;
    const double w = frame().width();

    auto picture = std::make_shared<ui::ImageView>(ui::Rect(5, 5, 50, 50));
    picture->setImage(ui::Image::imageNamed("Marlox"));
    addSubview(picture);

    auto title = std::make_shared<CCLabel>(ui::Rect(65, 5, w - 70, 30), 0);
    title->setFont(CCUITool::getDefaultFont(13));
    title->setText(ServerReply::text(dict_, "Title"));
    addSubview(title);

    const double y = title->frame().maxY() + 5;
    auto read = std::make_shared<CCLabel>(ui::Rect(65, y, 0, 0), 0);
    read->setFont(CCUITool::getDefaultFont(11));
    read->setTextColor(ui::Color::grayColor());
    read->setText("阅读：" + ServerReply::text(dict_, "ReadTimes"));
    addSubview(read);
    auto download = std::make_shared<CCLabel>(ui::Rect(read->frame().maxX() + 10, y, 0, 0), 0);
    download->setFont(CCUITool::getDefaultFont(11));
    download->setTextColor(ui::Color::grayColor());
    download->setText("下载：" + ServerReply::text(dict_, "DownloadTimes"));
    addSubview(download);
}
