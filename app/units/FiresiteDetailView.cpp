/*
 * Turns a list row into caption and value rows for the base view, with no request, so it shows
 * just what the row already holds.
 */
#include "units/FiresiteDetailView.h"

#include "kit/ServerReply.h"

FiresiteDetailView::FiresiteDetailView(const ui::Rect& frame, const nlohmann::json& data) : CaptionRecordView(frame) {
    static const std::pair<const char*, const char*> fields[] = {
        {"重点部位名称：", "Keypositions"},      {"建筑面积(㎡)：", "Constructionarea"},
        {"耐火等级：", "Fireresistancerating"},   {"使用性质：", "Usenature"},
        {"责任人：", "Personsresponsible"},       {"责任人电话：", "Personsresponsibletelno"},
        {"所属建筑：", "Whichbuilding"},          {"所属平面：", "Whichflat"},
        {"所在位置：", "Location"},               {"消防设施情况：", "Firefighting"},
        {"原因：", "Keyreasons"},                 {"防火标志设立情况：", "Markestablishment"},
        {"危险源情况：", "Sourcesdanger"},        {"消防安全管理措施：", "Firesafetymeasures"},
    };
    std::vector<CaptionRows::Row> rows;
    // The order of the table is the order on screen, and a new field needs just one more pair, its
    // key spelled as in the row.
    for (const auto& [caption, key] : fields) rows.push_back({caption, ServerReply::text(data, key)});
    showRows("重点防火部位基本信息", rows);
}
