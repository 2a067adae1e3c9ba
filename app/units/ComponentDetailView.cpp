/*
 * Shows a component as a product view and completes the arriving record from the list row it was
 * opened with. The base gets the row's "ComponentTag" and the captions; completeRecord then writes
 * the values that the last three captions read.
 */
#include "units/ComponentDetailView.h"

#include "kit/ServerReply.h"

ComponentDetailView::ComponentDetailView(const ui::Rect& frame, const nlohmann::json& data)
    : ProductDetailView(frame, ServerReply::text(data, "ComponentTag"),
                        {
                            {"产品名称：", "DeviceName"},
                            {"产品标签：", "Tag"},
                            {"生产厂家：", "Manufacturer"},
                            {"产品型号：", "Devicemodel"},
                            {"所属系统：", "System"},
                            {"安装位置：", "Layoutposition"},
                            {"网关地址：", "Gateway"},
                            {"机号：", "Jihao"},
                            {"组号：", "Zuhao"},
                        },
                        kLocationRow),
      dataDict_(data) {}

void ComponentDetailView::completeRecord(nlohmann::json& record) const {
    auto row = [this](const char* key) { return ServerReply::text(dataDict_, key); };
    const std::string gap = "        ";
    record["Gateway"] = row("Gateway");
    // Four row fields share one line: 3, 1, 2 and 15 read as "3 站号：1 回路：2 地址：15", with the wider
    // gap before each caption.
    record["Jihao"] = row("Jihao") + gap + "站号：" + row("Zhanhao") + gap + "回路：" + row("Huilu") + gap + "地址：" +
                      row("Address");
    record["Zuhao"] = row("Zuhao") + gap + "部件地址：" + row("Componentaddress");
}
