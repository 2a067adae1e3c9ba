#pragma once
#include <memory>
#include <string>

#include "ui/View.h"

class CCLabel;

// One answered checklist item of the read-only details: "n. title", then
// "结果：" with the result in red and "描述：" with the remark; the row sets
// its own height. Texts longer than their line are cut.
class DetailToggleSubView : public ui::View {
public:
    DetailToggleSubView(const ui::Rect& frame, const std::string& title, const std::string& result,
                        const std::string& describe);

    CCLabel* title() const { return title_.get(); }
    CCLabel* result() const { return result_.get(); }
    CCLabel* describe() const { return describe_.get(); }

private:
    std::shared_ptr<CCLabel> title_, result_, describe_;
};

// The history details' item row: the same view.
using HDetailToggleSubView = DetailToggleSubView;
