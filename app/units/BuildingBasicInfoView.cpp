/*
 * Shows a building's basic fields as caption and value rows, with a button below them that opens
 * its elevation pictures. The constructor reads the fields once and lets the base class lay them
 * out, then adds the button to the scroll view that layout has just made. The record is kept in
 * mDict_ because clickAction() looks up the pictures only on a tap.
 */
#include "units/BuildingBasicInfoView.h"

#include "controls/CCButton.h"
#include "controls/CommonScanPicController.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/Json.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

BuildingBasicInfoView::BuildingBasicInfoView(const ui::Rect& frame, const nlohmann::json& data)
    : CaptionRecordView(frame), mDict_(data) {
    static const std::pair<const char*, const char*> fields[] = {
        {"建筑物类别：", "Constructionstype"}, {"使用性质：", "Usenatrue"},
        {"地上层数：", "Groundflores"},        {"地下层数：", "Underground"},
        {"占地面积(㎡)：", "Constructionarea"}, {"火灾危险性：", "Firerisk"},
        {"结构类型：", "Structuretype"},       {"耐火等级：", "Fireresistancerating"},
        {"消防电梯数量(部)：", "Lifts"},        {"消防电梯容纳总重量(kg)：", "Elevatorload"},
    };
    std::vector<CaptionRows::Row> rows;
    for (const auto& [caption, key] : fields) rows.push_back({caption, ServerReply::text(data, key)});
    // The rows end 15 points below the last; the button sits 10 below that.
    const double end = showRows(ServerReply::text(data, "Constructionsname") + "基本信息", rows, 10, 15) - 15;
    auto button = std::make_shared<CCButton>(ui::Rect(5, end + 10, frame.width() - 10, 25), CCButton::Orange, "建（构）筑物立面图");
    button->setTag(Elevation);
    button->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    scrollView()->addSubview(button);
    // Replaces the size showRows() set, to take in the button: if the rows end at 300, the button
    // runs from 310 to 335 and the content is 340 high.
    scrollView()->setContentSize(ui::Size{frame.width(), end + 40});
}

void BuildingBasicInfoView::clickAction(ui::View* sender) {
    if (!sender || sender->tag() != Elevation) return;
    const auto& value = os::Json::value(mDict_, "pmturl");
    // Only an empty string counts as having no pictures here; a value that is not a string goes on
    // to the viewer.
    if (value.is_string() && value.get<std::string>().empty()) {
        ScreenSession::toast("暂无立面图");
        return;
    }
    // A row without the key opens the viewer with no picture.
    std::vector<std::string> urls = ServerReply::split(mDict_, "pmturl");
    auto viewer = std::make_shared<CommonScanPicController>();
    // An empty list goes through setUrls too, so urls[0] is read only when it exists.
    if (urls.size() == 1) viewer->setUrl(urls[0]);
    else viewer->setUrls(urls);
    viewer->setTitleLabel("建筑物立面图");
    // controller_ is a plain pointer, null until setController(); without it or its navigation the
    // tap opens nothing.
    if (auto* nav = controller_ ? controller_->navigationController() : nullptr) nav->pushViewController(viewer, true);
}
