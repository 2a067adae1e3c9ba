#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/View.h"

class CCBarView;

// The rows of a work statistic as a bar chart: per row a red bar of the
// first counted field and an orange one of the second over the row's time,
// under a legend of the two field names.
class SuperviseDetailBar : public ui::View {
public:
    SuperviseDetailBar(const ui::Rect& frame, const nlohmann::json& data, const std::string& filde1,
                       const std::string& field2);

    CCBarView* barView() const { return bar_.get(); }
    // What the chart was given: the two series (field 1 first) and the captions.
    const std::vector<std::vector<nlohmann::json>>& series() const { return series_; }
    const std::vector<std::string>& captions() const { return captions_; }

private:
    std::shared_ptr<CCBarView> bar_;
    std::vector<std::vector<nlohmann::json>> series_;
    std::vector<std::string> captions_;
};
