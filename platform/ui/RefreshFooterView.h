#pragma once
#include <memory>

#include "ui/RefreshView.h"

namespace ui {

// The pull-to-refresh control at the bottom (pull up) of a scroll view.
class RefreshFooterView : public RefreshView {
public:
    static std::shared_ptr<RefreshFooterView> create() { return std::shared_ptr<RefreshFooterView>(new RefreshFooterView()); }

protected:
    bool isHeader() const override { return false; }
    std::string textForState(State s) const override;
};

}  // namespace ui
