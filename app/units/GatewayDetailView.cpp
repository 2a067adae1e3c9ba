/*
 * Shows a gateway's row as captions and values, choosing between two fixed sets of rows by the
 * gateway's type. The values come from the row alone, and the base view draws them.
 */
#include "units/GatewayDetailView.h"

#include "kit/ServerReply.h"

GatewayDetailView::GatewayDetailView(const ui::Rect& frame, const nlohmann::json& data) : CaptionRecordView(frame) {
    using Field = std::pair<const char*, const char*>;
    static const std::vector<Field> longRows{
        {"建(构)筑物名称：", "Building"},       {"网关类型：", "Gatewaytype"},
        {"网关地址：", "Gatewayaddress"},       {"网关状态：", "GateStatus"},
        {"传输设备类型：", "Transmissionequipment"}, {"传输设备型号：", "Transmissionequipmenttype"},
        {"版本号：", "Version"},                {"生产厂家：", "Manufacturer"},
        {"安装日期：", "Productiondate"},       {"记录日期：", "Productiondate"},
        {"备注：", "Remarks"},
    };
    static const std::vector<Field> shortRows{
        {"建(构)筑物名称：", "Building"}, {"网关类型：", "Gatewaytype"}, {"网关地址：", "Gatewayaddress"},
        {"网关状态：", "GateStatus"},     {"记录日期：", "Productiondate"}, {"备注：", "Remarks"},
    };
    // Just the exact text 联网网关 gets the eleven long rows; another type falls to the six short
    // ones. Both tables are static, so the reference stays valid.
    const auto& fields = ServerReply::text(data, "Gatewaytype") == "联网网关" ? longRows : shortRows;
    std::vector<CaptionRows::Row> rows;
    for (const auto& [caption, key] : fields) rows.push_back({caption, ServerReply::text(data, key)});
    showRows("网关详细信息", rows);
}
