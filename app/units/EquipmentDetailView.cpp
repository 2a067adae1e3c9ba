/*
 * Sets up the product view for a fire facility from the row's "Tag" alone, and lets just the
 * location label open the floor plan.
 */
#include "units/EquipmentDetailView.h"

#include "controls/CCLabel.h"
#include "kit/ServerReply.h"

// kLocationRow counts these rows from zero, so 6 is 安装位置; a row put in above it has to move the
// constant too.
EquipmentDetailView::EquipmentDetailView(const ui::Rect& frame, const nlohmann::json& data)
    : ProductDetailView(frame, ServerReply::text(data, "Tag"),
                        {
                            {"产品名称：", "DeviceName"},
                            {"产品标签：", "Tag"},
                            {"生产厂家：", "Manufacturer"},
                            {"产品型号：", "Devicemodel"},
                            {"所属系统：", "System"},
                            {"所属建筑：", "Building"},
                            {"安装位置：", "Layoutposition"},
                            {"所属平面：", "Flat"},
                        },
                        kLocationRow) {}

bool EquipmentDetailView::opensFloorPlan(const CCLabel& label) const { return label.tag() == kLocationRow; }
