#pragma once
#include <memory>

#include "ui/RefreshView.h"

namespace ui {

// The pull-to-refresh control at the top (pull down) of a scroll view.
class RefreshHeaderView : public RefreshView {
public:
    static std::shared_ptr<RefreshHeaderView> create() { return std::shared_ptr<RefreshHeaderView>(new RefreshHeaderView()); }

protected:
    bool isHeader() const override { return true; }
    std::string textForState(State s) const override;
};

}  // namespace ui
