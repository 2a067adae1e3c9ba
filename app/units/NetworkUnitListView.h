#pragma once
#include <memory>
#include <string>

#include "kit/FilterListView.h"

class AreaBoxes;

// The networked units of the user's grid, page by page: three linked area
// drop-downs (county, street, community; filled from the area rows page 1
// brings), a name keyword or a scanned unit tag. A row opens the unit record.
class NetworkUnitListView : public FilterListView {
public:
    static constexpr const char* kAll = "--全部--";

    explicit NetworkUnitListView(const ui::Rect& frame);
    ~NetworkUnitListView() override;

    // The unit list's panel, columns and paging.
    static FilterListConfig unitListConfig();

    // county, street, community, keyword or tag, input kind ("0" typed, "1" scanned).
    std::string searchText() const override;
    AreaBoxes& area() { return *area_; }

protected:
    // A list of the units with its own panel texts, columns or paging.
    NetworkUnitListView(const ui::Rect& frame, FilterListConfig config);
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;
    void didBuild() override;
    void pageReplied(const nlohmann::json& reply, bool refresh) override;

private:
    std::unique_ptr<AreaBoxes> area_;
};
