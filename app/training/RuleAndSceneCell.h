#pragma once
#include <nlohmann/json.hpp>

#include "ui/View.h"

// The row view of the law and common-knowledge lists: the placeholder
// picture, the title, and the "来源：" and "时间：" lines under it, each
// line placed after the one above has sized itself to its text. Other
// lists' rows put other lines under the picture and the title.
class RuleAndSceneCell : public ui::View {
public:
    explicit RuleAndSceneCell(const ui::Rect& frame);

    const nlohmann::json& dict() const { return dict_; }
    // Keeps the record and builds the row from it anew; a title longer than
    // a line wraps whole and the lines under it move down.
    void resetData(const nlohmann::json& record);
    // How much taller than one line the title wrapped (0 for a one-line title).
    double titleGrowth() const { return titleGrowth_; }

protected:
    // The lines under the title, from `top` down.
    virtual void addLines(double top);

private:
    nlohmann::json dict_;
    double titleGrowth_ = 0;
};
