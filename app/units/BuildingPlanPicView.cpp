/*
 * Lists a building's floor plans in a WholeList and opens a tapped one in its own picture screen.
 * The building's "No" serves twice: in the request for the list and in each plan passed on.
 */
#include "units/BuildingPlanPicView.h"

#include "kit/ServerReply.h"
#include "units/PlanPicDetailController.h"

BuildingPlanPicView::BuildingPlanPicView(const ui::Rect& frame, const nlohmann::json& data)
    : ui::View(frame),
      mDict_(data),
      // The building's number is one component of the query text.
      list_({{"平面图名称", 146, "Planearea"}, {"楼层", 86, "Planefloor"}, {"记录时间", 86, "Recordingtime"}},
            "port/management/NetworkingUnits?Plane={'Buildingno':'%@'}", {ServerReply::text(data, "No")}) {
    setBackgroundColor(ui::Color::whiteColor());
    list_.recordScreenFor = [this](const nlohmann::json& row) -> std::shared_ptr<ui::ViewController> {
        nlohmann::json plan = row;
        // Added to a copy of the row, under "BuildingNo" rather than the "No" it has in the
        // building's record.
        plan["BuildingNo"] = ServerReply::text(mDict_, "No");
        auto screen = std::make_shared<PlanPicDetailController>();
        screen->setMDict(std::move(plan));
        return screen;
    };
    list_.attach(*this);
}
