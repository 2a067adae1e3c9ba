/*
 * Gives the footer its text for each state, or an empty string for other values.
 */
#include "ui/RefreshFooterView.h"

namespace ui {

std::string RefreshFooterView::textForState(State s) const {
    switch (s) {
        case State::Normal: return "上拉加载更多";
        case State::Pulling: return "松手加载更多";
        case State::Refreshing: return "正在加载…";
    }
    return {};
}

}  // namespace ui
