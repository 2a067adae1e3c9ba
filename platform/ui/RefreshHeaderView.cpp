/*
 * Gives the header its text for each state, or an empty string for other values.
 */
#include "ui/RefreshHeaderView.h"

namespace ui {

std::string RefreshHeaderView::textForState(State s) const {
    switch (s) {
        case State::Normal: return "下拉刷新";
        case State::Pulling: return "松手刷新";
        case State::Refreshing: return "正在刷新…";
    }
    return {};
}

}  // namespace ui
