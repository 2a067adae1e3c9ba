#pragma once
#include <memory>
#include <string>

#include "kit/FilterListView.h"

class AreaBoxes;

// The networked units of the user's grid, page by page: three linked area
// drop-downs (county, street, community; filled from the area rows page 1
// brings), a name keyword or a scanned unit tag. The unit list and the
// notification's recipient chooser are made from it; each says what a row
// opens.
class AreaUnitListView : public FilterListView {
public:
    static constexpr const char* kAll = "--全部--";

    ~AreaUnitListView() override;

    // The unit list's panel, columns and paging.
    static FilterListConfig unitListConfig();

    // county, street, community, keyword or tag, input kind ("0" typed, "1" scanned).
    std::string searchText() const override;
    AreaBoxes& area() { return *area_; }

protected:
    AreaUnitListView(const ui::Rect& frame, FilterListConfig config);
    void didBuild() override;
    void pageReplied(const nlohmann::json& reply, bool refresh) override;

private:
    std::unique_ptr<AreaBoxes> area_;
};
