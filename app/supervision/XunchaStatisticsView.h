#pragma once
#include <memory>

#include "supervision/DuchaStatisticsView.h"

// The patrol tasks ("消防巡查"): the supervision list asking the patrol query,
// the patrol inspectors (pairs without a name kept), details of type 2.
class XunchaStatisticsView : public DuchaStatisticsView {
public:
    static std::shared_ptr<XunchaStatisticsView> create(const ui::Rect& frame) {
        return std::shared_ptr<XunchaStatisticsView>(new XunchaStatisticsView(frame));
    }

private:
    explicit XunchaStatisticsView(const ui::Rect& frame) : DuchaStatisticsView(frame, patrol()) {}
};
