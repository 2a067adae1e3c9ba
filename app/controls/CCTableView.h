#pragma once
#include <array>
#include <memory>
#include <string>

#include "controls/CCTableViewDelegate.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/TableView.h"

// A table with its own load-more footer: a tap on the footer, or pulling
// the list up more than 25 points past its end and letting go, asks the
// load-more delegate for the next page. A short list shrinks the table to
// its rows. The screen stays the table's data source and delegate and
// forwards its three drag callbacks to the table. A list told that a load
// found nothing new (setNoMore) keeps a footer that says "没有更多数据" and
// asks for nothing until the footer is reset to load again.
class CCTableView : public ui::TableView {
public:
    enum FooterState { Idle = 0, Armed = 1, Loading = 2, NoMore = 3 };
    static constexpr double kFooterHeight = 35;
    static constexpr double kPullDistance = 25;

    CCTableView(const ui::Rect& frame, ui::TableView::Style style);

    void loadFooterView();
    // Reloads, fits the height; more pages: the footer idles, else it goes.
    void reloadData(bool hasMore);
    using ui::TableView::reloadData;
    // Reloads, brings the footer back and loads now (YES, which ends the
    // no-more state) or idles (NO; a list with no more keeps saying so).
    void resetFooterView(bool loadNow);
    // The last load found nothing new: the footer says so and loads no more.
    void setNoMore();
    void resetFrame(const ui::Rect& frame);
    void changeFooterViewState();
    // The footer's action: starts loading when idle.
    void click();

    void scrollViewWillBeginDragging(ui::ScrollView* scrollView);
    void scrollViewDidScroll(ui::ScrollView* scrollView);
    void scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate);

    bool enableFooterView() const { return _enableFooterView; }
    void setEnableFooterView(bool e) { _enableFooterView = e; }
    bool enableHeaderView() const { return _enableHeaderView; }
    void setEnableHeaderView(bool e) { _enableHeaderView = e; }
    CCTableViewDelegate* ccdelegate() const { return _ccdelegate; }
    void setCcdelegate(CCTableViewDelegate* d) { _ccdelegate = d; }

    int ccState() const { return _ccState; }
    bool hasMore() const { return _hasMore; }
    ui::View* footerView() const { return _footerView.get(); }
    ui::Button* footerButton() const { return _buttonToast.get(); }
    ui::ActivityIndicatorView* indicatorView() const { return _indicatorView.get(); }
    ui::Rect originalRect() const { return _originalRect; }

private:
    void fitHeight();
    void setState(int state);

    std::array<std::string, 4> _buttonToastArray{"点击或滑动获取数据", "松开获取数据", "获取数据中，请稍候......",
                                                 "没有更多数据"};
    std::shared_ptr<ui::Button> _buttonToast;
    std::shared_ptr<ui::ActivityIndicatorView> _indicatorView;
    std::shared_ptr<ui::View> _footerView;
    int _ccState = Idle;
    ui::Rect _originalRect;
    bool _hasMore = true;
    bool _noMore = false;
    bool _isDragging = false;
    bool _enableFooterView = true;
    bool _enableHeaderView = false;
    CCTableViewDelegate* _ccdelegate = nullptr;
};
