/*
 * Runs the load-more footer as a small state machine and trims the table's height to its rows.
 * Taps and pulls end in setState, which stores the state and has changeFooterViewState bring
 * button and spinner in line and, for Loading, call the delegate's refresh. The owner answers with
 * reloadData(bool), resetFooterView or setNoMore; until then a new tap or drag starts no second
 * load. The drag callbacks depend on their order, because _isDragging, decided when a drag begins,
 * gates the other two.
 */
#include "controls/CCTableView.h"

#include "controls/CCUITool.h"
#include "controls/UIButtonCCButton.h"
#include "ui/Image.h"

#include <algorithm>

CCTableView::CCTableView(const ui::Rect& frame, ui::TableView::Style style)
    : ui::TableView(frame, style), _originalRect(frame) {
    setBackgroundColor(ui::Color::clearColor());
    _enableFooterView = true;
    loadFooterView();
}

void CCTableView::loadFooterView() {
    if (_footerView) return;
    _footerView = std::make_shared<ui::View>(ui::Rect(0, 0, frame().width(), kFooterHeight));
    // Assigned directly rather than through setState, so building the table sends no refresh and
    // leaves the spinner still.
    _ccState = Loading;
    _hasMore = true;
    auto normal = ui::Image::imageNamed("footer_view_normal");
    _buttonToast = UIButtonCCButton::createWithNormalImageAndHighLighted(normal,
                                                                        ui::Image::imageNamed("footer_view_highlighted"),
                                                                        _footerView->bounds());
    // changeFooterViewState disables the button in every state but Idle, so the disabled look
    // needs a picture too.
    _buttonToast->setBackgroundImage(normal, ui::ControlState::Disabled);
    // The footer pictures fill the button and the text lies over them,
    // centred across the whole width.
    _buttonToast->setContentHorizontalAlignment(ui::Button::HorizontalAlignment::Fill);
    if (normal) _buttonToast->setImageEdgeInsets({0, 0, 0, -normal->size().width});
    _buttonToast->setTitle(_buttonToastArray[Loading], ui::ControlState::Normal);
    _buttonToast->setTitleColor(ui::Color::blackColor(), ui::ControlState::Normal);
    _buttonToast->titleLabel().setFont(CCUITool::getDefaultFont(14));
    _buttonToast->addTarget(this, [this](ui::Control*) { click(); }, ui::ControlEvent::TouchUpInside);
    _footerView->addSubview(_buttonToast);
    _indicatorView = std::make_shared<ui::ActivityIndicatorView>(ui::Rect(55, 5, 25, 25),
                                                                 ui::ActivityIndicatorView::Style::Gray);
    _indicatorView->setHidesWhenStopped(true);
    _footerView->addSubview(_indicatorView);
    setTableFooterView(_footerView);
}

// Takes the smaller of the original height and that of section 0: with an original of 400, rows of
// 120 give 120 and rows of 900 give 400. Measuring against _originalRect, not the current frame,
// lets a shrunken table grow again.
void CCTableView::fitHeight() {
    double rows = rectForSection(0).height();
    setFrame(ui::Rect(_originalRect.x(), _originalRect.y(), _originalRect.width(),
                      std::min(_originalRect.height(), rows)));
}

void CCTableView::reloadData(bool hasMore) {
    ui::TableView::reloadData();
    fitHeight();
    _hasMore = hasMore;
    if (hasMore) {
        // The no-more mark outlives this reload; only resetFooterView(true) clears it.
        setState(_noMore ? NoMore : Idle);
    } else {
        _indicatorView->stopAnimating();
        setTableFooterView(nullptr);
    }
}

void CCTableView::resetFooterView(bool loadNow) {
    ui::TableView::reloadData();
    if (tableFooterView() != _footerView) setTableFooterView(_footerView);
    if (loadNow) _noMore = false;
    setState(loadNow ? Loading : _noMore ? NoMore : Idle);
}

void CCTableView::setNoMore() {
    _noMore = true;
    if (tableFooterView() != _footerView) setTableFooterView(_footerView);
    setState(NoMore);
}

void CCTableView::resetFrame(const ui::Rect& frame) {
    if (rectForSection(0).height() == 0) return;
    _originalRect = frame;
    fitHeight();
}

void CCTableView::setState(int state) {
    _ccState = state;
    changeFooterViewState();
}

void CCTableView::changeFooterViewState() {
    int s = std::clamp(_ccState, 0, 3);
    _buttonToast->setTitle(_buttonToastArray[s], ui::ControlState::Normal);
    if (s == Loading)
        _indicatorView->startAnimating();
    else
        _indicatorView->stopAnimating();
    _buttonToast->setEnabled(s == Idle);
    // Comes last, so a delegate that reloads inside refresh keeps the state it sets. Each further
    // call made in Loading asks again.
    if (s == Loading && _ccdelegate) _ccdelegate->refresh();
}

void CCTableView::click() {
    if (_ccState == Idle) resetFooterView(true);
}

void CCTableView::scrollViewWillBeginDragging(ui::ScrollView* scrollView) {
    if (!scrollView) return;
    double offset = scrollView->contentOffset().y;
    // The offset at which the content's end meets the table's lower edge: content of 600 in a
    // frame of 400 gives 200.
    double end = scrollView->contentSize().height - scrollView->frame().height();
    _isDragging = tableFooterView() != nullptr && _ccState != Loading && _ccState != NoMore && offset >= end;
}

void CCTableView::scrollViewDidScroll(ui::ScrollView* scrollView) {
    if (!_isDragging || !scrollView) return;
    double offset = scrollView->contentOffset().y;
    double end = scrollView->contentSize().height - scrollView->frame().height();
    // With the end at 200, an offset of 225 is still Idle and anything beyond it is Armed. Sliding
    // back before letting go disarms the pull.
    setState(offset > end + kPullDistance ? Armed : Idle);
}

void CCTableView::scrollViewDidEndDragging(ui::ScrollView*, bool) {
    if (!_isDragging) return;
    _isDragging = false;
    if (_ccState == Armed) setState(Loading);
}
