// A small screen built the way the app builds its screens (a navigation
// controller, a table of 1,000 rows with pull-to-refresh, a text field, a
// segmented control, an alert), driven through ui::testing.
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"
#include "ui/Image.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/SegmentedControl.h"
#include "ui/TabBarController.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/Utf8.h"
#include "ui/WindowHost.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"
#include "testsupport/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ui;
namespace t = ui::testing;
using Log = std::vector<std::string>;

// Appends its name and the callback's name to a log that several screens can share, so one list
// shows the order of calls across screens. A test compares it whole, so another entry in any
// callback changes what the tests expect.
class LoggingScreen : public ViewController {
public:
    LoggingScreen(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_->push_back(name_ + ".viewDidLoad"); }
    void viewWillAppear(bool) override { log_->push_back(name_ + ".viewWillAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + ".viewDidAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + ".viewWillDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + ".viewDidDisappear"); }

protected:
    std::string name_;
    // Not owned: the log has to outlive the screen, since the disappearing callbacks write to it
    // as well.
    Log* log_;
};

// The list screen is the data source and delegate of its own table, text field and alert, and
// keeps what they report in counters and in delegateCalls for the tests to read. Its widgets are
// handed a plain `this`.
class ListScreen : public LoggingScreen,
                   public TableViewDataSource,
                   public TableViewDelegate,
                   public TextFieldDelegate,
                   public AlertViewDelegate {
public:
    explicit ListScreen(Log* log) : LoggingScreen("list", log) { setTitle("推送列表"); }

    // This and the four widgets below are null until loadView has run.
    std::shared_ptr<TableView> table;
    std::shared_ptr<TextField> field;
    std::shared_ptr<SegmentedControl> segment;
    std::shared_ptr<RefreshHeaderView> header;
    std::shared_ptr<RefreshFooterView> footer;
    // What the table is told on each count; commitEditingStyle lowers it, so it must change before
    // the table reloads.
    int rows = 1000;
    // cellsBuilt counts cells constructed, displayed counts each showing of a row. With reuse the
    // first stops growing while the second goes on.
    int cellsBuilt = 0, displayed = 0, headerPulls = 0, footerPulls = 0, segmentChanges = 0;
    // Kept apart from the log of appearance calls, so a test can compare either one whole without
    // entries of the other in between.
    Log delegateCalls;

    // Lays out 436 points of height: field and segments lie between 5 and 35, and the table fills
    // the 396 points from 40 down.
    void loadView() override {
        auto v = std::make_shared<View>(Rect(0, 0, 320, 436));
        v->setBackgroundColor(Color::whiteColor());
        setView(v);
        field = std::make_shared<TextField>(Rect(10, 5, 200, 30));
        field->setBorderStyle(TextField::BorderStyle::RoundedRect);
        field->setPlaceholder("电话号码");
        field->setKeyboardType(TextField::KeyboardType::NumberPad);
        field->setDelegate(this);
        v->addSubview(field);
        segment = std::make_shared<SegmentedControl>(Rect(220, 5, 90, 30), std::vector<std::string>{"在线", "历史"});
        segment->setSelectedSegmentIndex(0);
        // Added after the first segment was selected, so segmentChanges counts from zero whether
        // or not setting the index reports a change.
        segment->addTarget(this, [this](Control*) { ++segmentChanges; }, ControlEvent::ValueChanged);
        v->addSubview(segment);
        table = std::make_shared<TableView>(Rect(0, 40, 320, 396));
        table->setRowHeight(40);
        table->setDataSource(this);
        table->setDelegate(this);
        v->addSubview(table);
        header = RefreshHeaderView::create();
        header->setScrollView(table.get());
        // Set before beginRefreshing, so the callback is in place whenever the pending refresh
        // starts.
        header->beginRefreshingCallback = [this](RefreshView*) { ++headerPulls; };
        header->beginRefreshing();  // before the screen is on screen
        footer = RefreshFooterView::create();
        footer->setScrollView(table.get());
        footer->beginRefreshingCallback = [this](RefreshView*) { ++footerPulls; };
    }

    int numberOfRowsInSection(TableView*, int) override { return rows; }
    // Asks for a waiting cell first and builds one only when there is none. The text is set on
    // both paths, because a reused cell still carries the text of the row it showed before.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* tv, const IndexPath& ip) override {
        auto cell = tv->dequeueReusableCellWithIdentifier("cellIdentifier");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "cellIdentifier");
            ++cellsBuilt;
        }
        cell->textLabel().setText("第" + std::to_string(ip.row) + "行 火警信息");
        return cell;
    }
    bool canEditRowAtIndexPath(TableView*, const IndexPath&) override { return true; }
    // The row count goes down before reloadData, so the table counts 999 after the first delete.
    // Rows have no identity of their own: the texts come from the index, so the rows below the
    // deleted one are simply renumbered.
    void commitEditingStyle(TableView* tv, TableViewCellEditingStyle, const IndexPath& ip) override {
        delegateCalls.push_back("delete " + std::to_string(ip.row));
        --rows;
        tv->reloadData();
    }
    std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView*, const IndexPath&) override {
        return "删除";
    }
    void willDisplayCell(TableView*, TableViewCell*, const IndexPath&) override { ++displayed; }
    void didSelectRowAtIndexPath(TableView* tv, const IndexPath& ip) override {
        delegateCalls.push_back("select " + std::to_string(ip.row));
        // Deselects within the callback, so a tapped row is no longer the table's selected row by
        // the time the tap returns.
        tv->deselectRowAtIndexPath(ip, true);
    }

    bool textFieldShouldBeginEditing(TextField*) override {
        delegateCalls.push_back("shouldBegin");
        return true;
    }
    void textFieldDidBeginEditing(TextField*) override { delegateCalls.push_back("didBegin"); }
    // Logs the change before answering, so a refused one is recorded too. Typed one at a time, the
    // eleventh digit goes in at location 10 and is let through, the twelfth at 11 is refused. A
    // backspace at the end of eleven digits has location 10 and passes.
    bool textFieldShouldChangeCharactersInRange(TextField*, Range r, const std::string& s) override {
        delegateCalls.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " " + s);
        return r.location < 11;  // at most eleven digits
    }
    bool textFieldShouldReturn(TextField* f) override {
        delegateCalls.push_back("return");
        // Giving up the keyboard here ends the editing, which is why "didEnd" follows "return" in
        // the log.
        f->resignFirstResponder();
        return true;
    }
    void textFieldDidEndEditing(TextField*) override { delegateCalls.push_back("didEnd"); }

    // Logs the tag before the button's index, so that alerts sharing this delegate can be told
    // apart.
    void clickedButtonAtIndex(AlertView* a, int index) override {
        delegateCalls.push_back("alert " + std::to_string(a->tag()) + " " + std::to_string(index));
    }
};

// Gives each test a fresh list screen at the root of a navigation controller in a test window,
// already loaded and shown: the log holds the list's first three appearance calls when the test
// body starts.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        list = std::make_shared<ListScreen>(&log);
        nav = std::make_shared<NavigationController>(list);
        nav->navigationBar().setBackgroundImage(Image::imageNamed("navigationbar_bg"));  // the app's bar
        w->setRootViewController(nav);
        t::pump();
    }
    // Members are destroyed in reverse order of declaration, so this has to stay the first one.
    Log log;  // outlives the window, which still reports disappearing screens
    t::TestWindow w;
    std::shared_ptr<ListScreen> list;
    std::shared_ptr<NavigationController> nav;
};

// Drops the section of each index path, which loses nothing in a table of one section.
std::vector<int> visibleRows(TableView& table) {
    std::vector<int> rows;
    for (auto& ip : table.indexPathsForVisibleRows()) rows.push_back(ip.row);
    return rows;
}

TEST_F(ScreenTest, OnlyVisibleRowsHaveCellsAndCellsAreReusedWhileScrolling) {
    TableView& table = *list->table;
    t::pump();
    // The header began at the first layout: the table rests below it.
    double top = table.contentOffset().y;
    auto rows = visibleRows(table);
    ASSERT_FALSE(rows.empty());
    // At offset 0 the 396 points show nine whole rows and 36 points of a tenth.
    EXPECT_LE(rows.size(), 10u);
    // Equal, not just close: no cell is built ahead for a row that is not showing.
    EXPECT_EQ(list->cellsBuilt, static_cast<int>(rows.size()));
    EXPECT_EQ(table.visibleCells().size(), rows.size());
    // At most this many rows of 40 points can show in 396 points at once.
    const int most = 396 / 40 + 2;

    t::scrollBy(&table, 2000);
    EXPECT_NEAR(table.contentOffset().y, top + 2000, 1e-6);
    rows = visibleRows(table);
    // The first row is the one whose 40 points contain the offset, hence the truncating division:
    // an offset of 1940 gives 48.5, so row 48.
    EXPECT_EQ(rows.front(), static_cast<int>((top + 2000) / 40));
    // The bound is 9 + 2 = 11, as the division truncates. An offset of 20 reaches it: the view
    // then spans 20 to 416 and touches rows 0 to 10.
    EXPECT_LE(list->cellsBuilt, most);
    // Checks each reused cell against the row it now stands for; a cell that kept its old text
    // would show up here.
    for (auto* cell : table.visibleCells()) {
        auto ip = table.indexPathForCell(cell);
        ASSERT_TRUE(ip);
        EXPECT_EQ(cell->textLabel().text(), "第" + std::to_string(ip->row) + "行 火警信息");
        EXPECT_EQ(cell->superview(), &table);
    }
    table.scrollToRowAtIndexPath({0, 999}, TableView::ScrollPosition::Bottom, false);
    ASSERT_NE(table.cellForRowAtIndexPath({0, 999}), nullptr);
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 999})->textLabel().text(), "第999行 火警信息");
    // A row that is not showing has no cell, so the lookup gives null rather than building one.
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0}), nullptr);
    EXPECT_LE(list->cellsBuilt, most);
    EXPECT_GE(list->displayed, 30);
    // Cells that left the view wait in the queue, not in the table.
    EXPECT_LE(table.subviews().size(), 16u);
}

TEST_F(ScreenTest, RowHeightsOfZeroHideRowsAndShiftTheOnesBelow) {
    // Even rows are 50 points high and odd ones 0, which overrides the row height of 40 set by the
    // screen.
    struct Heights : TableViewDelegate {
        std::optional<double> heightForRowAtIndexPath(TableView*, const IndexPath& ip) override {
            return ip.row % 2 ? 0.0 : 50.0;
        }
    } heights;
    TableView& table = *list->table;
    table.setDelegate(&heights);
    table.reloadData();
    // Only row 0 takes up space above row 2: 50 + 0 = 50.
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 2}).y(), 50);
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 1}).height(), 0);
    for (int r : visibleRows(table)) EXPECT_EQ(r % 2, 0);
    // Rows 1 and 2 both begin at 50, but row 1 has no height, so a point at 60 belongs to row 2.
    EXPECT_EQ(table.indexPathForRowAtPoint({5, 60})->row, 2);
    // Of the 1,000 rows 500 are even, which makes 25,000 points.
    EXPECT_EQ(table.contentSize().height, 500 * 50);
}

TEST_F(ScreenTest, TappingARowSelectsItAndTheAnimatedDeselectClearsIt) {
    ASSERT_TRUE(t::selectRow(list->table.get(), {0, 3}));
    ASSERT_EQ(list->delegateCalls, Log{"select 3"});
    // didSelectRowAtIndexPath has deselected the row already, although the animation has not run
    // yet.
    EXPECT_FALSE(list->table->indexPathForSelectedRow());
    TableViewCell* cell = list->table->cellForRowAtIndexPath({0, 3});
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->isSelected());
    t::advance(0.3);
    // A row far down is scrolled into view first.
    ASSERT_TRUE(t::selectRow(list->table.get(), {0, 500}));
    EXPECT_EQ(list->delegateCalls.back(), "select 500");
    // A drag is not a tap.
    list->delegateCalls.clear();
    // Moves the content through a touch that starts on a row, which must not be taken for a
    // selection.
    t::scrollBy(list->table.get(), 50);
    EXPECT_TRUE(list->delegateCalls.empty());
}

TEST_F(ScreenTest, SwipingARowShowsItsDeleteButtonWhichCommitsTheDelete) {
    Button* del = t::swipeToDelete(list->table.get(), {0, 2});
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->currentTitle(), "删除");
    // Swiping only uncovers the button; nothing is deleted until it is tapped.
    EXPECT_TRUE(list->delegateCalls.empty());
    ASSERT_TRUE(t::tap(del));
    EXPECT_EQ(list->delegateCalls, Log{"delete 2"});
    EXPECT_EQ(list->table->numberOfRowsInSection(0), 999);
    // A tap elsewhere only puts the button away.
    ASSERT_NE(t::swipeToDelete(list->table.get(), {0, 1}), nullptr);
    // The tap is delivered, so selectRow gives true, but it is spent on closing the button: no
    // "select 4" is logged.
    ASSERT_TRUE(t::selectRow(list->table.get(), {0, 4}));
    EXPECT_EQ(list->delegateCalls, Log{"delete 2"});
    EXPECT_FALSE(list->table->deleteConfirmationIndexPath());
}

TEST_F(ScreenTest, TypingCallsTheDelegateInOrderAndARefusedChangeKeepsTheText) {
    std::vector<double> keyboardHeights;
    auto& nc = os::NotificationCenter::defaultCenter();
    // The fourth number of frameEnd is read as the keyboard's height.
    nc.addObserver(this, Keyboard::WillShowNotification, [&](const os::Notification& n) {
        keyboardHeights.push_back(n.userInfo["frameEnd"][3].get<double>());
    });
    int hides = 0;
    nc.addObserver(this, Keyboard::WillHideNotification, [&](const os::Notification&) { ++hides; });

    ASSERT_TRUE(t::typeText(list->field.get(), "138"));
    // The delegate is asked once for each character, with the range as it is before the insertion:
    // "3" goes in at location 1 and replaces nothing.
    EXPECT_EQ(list->delegateCalls, (Log{"shouldBegin", "didBegin", "change 0,0 1", "change 1,0 3", "change 2,0 8"}));
    // One entry for three characters: the keyboard announces itself when editing begins, not at
    // each key.
    EXPECT_EQ(keyboardHeights, std::vector<double>{216});
    EXPECT_TRUE(Keyboard::shared().isVisible());

    // Typing into a field that is being edited adds to its text: 3 + 8 digits fill it to the limit
    // of eleven.
    t::typeText(list->field.get(), "00138000");
    EXPECT_EQ(list->field->text(), "13800138000");
    list->delegateCalls.clear();
    t::typeText(list->field.get(), "9");
    EXPECT_EQ(list->delegateCalls, Log{"change 11,0 9"});
    EXPECT_EQ(list->field->text(), "13800138000");

    t::pressBackspace();
    // A deletion is a change of one unit at location 10 to an empty string, so the entry ends in a
    // blank.
    EXPECT_EQ(list->delegateCalls.back(), "change 10,1 ");
    EXPECT_EQ(list->field->text(), "1380013800");
    // A word committed by an input method comes as one change; ranges count UTF-16 units.
    list->field->setText("");
    t::commitText("消防");
    t::commitText("站");
    // The two characters before it take two UTF-16 units, though six bytes in UTF-8, so the
    // location is 2.
    EXPECT_EQ(list->delegateCalls.back(), "change 2,0 站");
    EXPECT_EQ(list->field->text(), "消防站");

    list->delegateCalls.clear();
    t::pressReturn();
    EXPECT_EQ(list->delegateCalls, (Log{"return", "didEnd"}));
    EXPECT_FALSE(list->field->isEditing());
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(Keyboard::shared().isVisible());
    // The observers refer to this test's local variables and the centre is shared, so they must be
    // gone before the test returns.
    nc.removeObserver(this);
}

TEST_F(ScreenTest, AHeaderBegunBeforeTheScreenShowsStartsAtItsFirstLayoutAndPullsCallOnce) {
    // A new screen whose header begins while it is off screen.
    auto other = std::make_shared<ListScreen>(&log);
    // Asking for the view loads it, which runs loadView and its beginRefreshing while the screen
    // is in no window.
    other->view();
    EXPECT_TRUE(other->header->isBeginPending());
    EXPECT_EQ(other->headerPulls, 0);
    nav->pushViewController(other, false);
    t::pump();
    EXPECT_EQ(other->headerPulls, 1);
    EXPECT_TRUE(other->header->isRefreshing());
    // While refreshing, the table keeps room for the header through its top inset.
    EXPECT_EQ(other->table->contentInset().top, RefreshView::kHeight);

    other->header->endRefreshing();
    t::advance(0.3);
    EXPECT_FALSE(other->header->isRefreshing());
    EXPECT_EQ(other->table->contentOffset().y, 0);

    // A short pull springs back without refreshing.
    t::scrollBy(other->table.get(), -60);
    t::advance(0.3);
    EXPECT_EQ(other->headerPulls, 1);
    EXPECT_EQ(other->table->contentOffset().y, 0);

    t::pullHeader(other->table.get());
    EXPECT_EQ(other->headerPulls, 2);
    EXPECT_TRUE(other->header->isRefreshing());
    // The pull is made while the header is still refreshing from the one before, so the count
    // stays at 2.
    t::pullHeader(other->table.get());  // already refreshing: no second call
    EXPECT_EQ(other->headerPulls, 2);
    other->header->endRefreshing();

    t::pullFooter(other->table.get());
    EXPECT_EQ(other->footerPulls, 1);
    EXPECT_TRUE(other->footer->isRefreshing());
    // The pull at the bottom must not reach the header, which watches the same table.
    EXPECT_EQ(other->headerPulls, 2);
    other->footer->endRefreshing();
    t::advance(0.3);
    // After a footer refresh the table rests at its end instead of going back to the top.
    EXPECT_NEAR(other->table->contentOffset().y, other->table->maximumContentOffset().y, 1e-6);
}

TEST_F(ScreenTest, PushAndPopRunTheAppearanceCallsInOrder) {
    EXPECT_EQ(log, (Log{"list.viewDidLoad", "list.viewWillAppear", "list.viewDidAppear"}));
    log.clear();
    auto detail = std::make_shared<LoggingScreen>("detail", &log);
    detail->setTitle("详情");
    detail->setHidesBottomBarWhenPushed(true);
    // An animated push loads the new screen and makes both "will" calls before it returns; the
    // "did" calls wait for the animation. After 0.2 seconds there are still three entries, after
    // 0.4 all five.
    nav->pushViewController(detail, true);
    EXPECT_EQ(log, (Log{"detail.viewDidLoad", "list.viewWillDisappear", "detail.viewWillAppear"}));
    t::advance(0.2);
    EXPECT_EQ(log.size(), 3u);
    t::advance(0.2);
    EXPECT_EQ(log, (Log{"detail.viewDidLoad", "list.viewWillDisappear", "detail.viewWillAppear",
                        "list.viewDidDisappear", "detail.viewDidAppear"}));
    EXPECT_EQ(t::topViewController(), detail.get());
    EXPECT_EQ(detail->navigationController(), nav.get());
    EXPECT_EQ(nav->navigationBar().titleLabel()->text(), "详情");
    EXPECT_EQ(nav->navigationBar().backButton()->superview(), &nav->navigationBar());

    // Screens put their own views into the bar and take them out again.
    auto title = std::make_shared<Label>(Rect(100, 0, 120, 44));
    title->setText("自定义标题");
    nav->navigationBar().addSubview(title);
    EXPECT_NE(t::findByText("自定义标题"), nullptr);

    log.clear();
    t::tap(nav->navigationBar().backButton());  // the bar's back button pops, animated
    EXPECT_EQ(log, (Log{"detail.viewWillDisappear", "list.viewWillAppear"}));
    t::advance(0.35);
    EXPECT_EQ(log, (Log{"detail.viewWillDisappear", "list.viewWillAppear", "detail.viewDidDisappear",
                        "list.viewDidAppear"}));
    EXPECT_EQ(t::topViewController(), list.get());
    // A popped screen loses its link to the controller, though the test still holds the screen.
    EXPECT_EQ(detail->navigationController(), nullptr);
    title->removeFromSuperview();

    // Without animation everything happens at once; a second push finishes the first.
    log.clear();
    auto a = std::make_shared<LoggingScreen>("a", &log);
    auto b = std::make_shared<LoggingScreen>("b", &log);
    nav->pushViewController(a, true);
    // The push of `b` arrives while that of `a` is still animating, and needs no advance of the
    // clock to be complete.
    nav->pushViewController(b, false);
    EXPECT_EQ(t::topViewController(), b.get());
    EXPECT_EQ(log.back(), "b.viewDidAppear");
    // Takes off both screens in one step; the list is the only one left.
    nav->popToRootViewController(false);
    EXPECT_EQ(log.back(), "list.viewDidAppear");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ScreenTest, ModalScreensAndTabsRunTheirAppearanceCalls) {
    log.clear();
    auto modal = std::make_shared<LoggingScreen>("modal", &log);
    bool presented = false;
    // The completion belongs to the end of the animation: it has not run when the call returns.
    list->presentViewController(modal, true, [&] { presented = true; });
    EXPECT_FALSE(presented);
    t::advance(0.3);
    EXPECT_TRUE(presented);
    EXPECT_EQ(t::topViewController(), modal.get());
    EXPECT_EQ(log, (Log{"modal.viewDidLoad", "list.viewWillDisappear", "modal.viewWillAppear",
                        "list.viewDidDisappear", "modal.viewDidAppear"}));
    log.clear();
    // Called on the presented screen itself. Without animation all four calls are made before it
    // returns.
    modal->dismissViewController(false);
    EXPECT_EQ(log, (Log{"modal.viewWillDisappear", "list.viewWillAppear", "modal.viewDidDisappear",
                        "list.viewDidAppear"}));
    EXPECT_EQ(t::topViewController(), list.get());

    // A tab container pushed on the stack: its selected page appears, taps switch pages.
    auto tabs = std::make_shared<TabBarController>();
    auto p0 = std::make_shared<LoggingScreen>("p0", &log);
    auto p1 = std::make_shared<LoggingScreen>("p1", &log);
    p0->setTitle("火警");
    p1->setTitle("故障");
    tabs->setViewControllers({p0, p1});
    // Cleared after the tabs are set up, and again after the push, so the last comparison holds
    // only what the tap caused.
    log.clear();
    nav->pushViewController(tabs, false);
    // The top screen is looked for inside the tab container, so it is the selected page and not
    // the container.
    EXPECT_EQ(t::topViewController(), p0.get());
    EXPECT_EQ(p0->tabBarController(), tabs.get());
    // The page was never pushed itself; it finds the navigation controller through the container
    // that was.
    EXPECT_EQ(p0->navigationController(), nav.get());
    log.clear();
    ASSERT_TRUE(t::tap(t::findByText("故障")));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    // The second page is loaded when first selected, not with its container, and the switch
    // completes within the tap.
    EXPECT_EQ(log, (Log{"p1.viewDidLoad", "p0.viewWillDisappear", "p1.viewWillAppear", "p0.viewDidDisappear",
                        "p1.viewDidAppear"}));
}

TEST_F(ScreenTest, TheSegmentedControlAndTheAlertReportWhatWasTapped) {
    SegmentedControl& seg = *list->segment;
    // Two segments share the width of 90, so a tap at 67.5 falls in the second and one at 22.5 in
    // the first.
    t::tap(&seg, {seg.bounds().width() * 0.75, 15});
    EXPECT_EQ(seg.selectedSegmentIndex(), 1);
    EXPECT_EQ(list->segmentChanges, 1);
    // Tapping the segment already selected changes no value, so the count stays at 1.
    t::tap(&seg, {seg.bounds().width() * 0.75, 15});
    EXPECT_EQ(list->segmentChanges, 1);

    auto alert = std::make_shared<AlertView>("温馨提示", "确定要注销吗？", list.get(), "取消",
                                             std::vector<std::string>{"确定"});
    alert->setTag(13);
    alert->show();
    ASSERT_EQ(t::visibleAlert(), alert.get());
    // The cancel button has index 0 and the other titles follow, so the confirming button below
    // reports 1 with the tag 13.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    // The alert covers the screen: taps do not reach the list.
    t::tap(&seg, {seg.bounds().width() * 0.25, 15});
    // The tap at a quarter of the width would have selected segment 0, had it got through.
    EXPECT_EQ(seg.selectedSegmentIndex(), 1);
    ASSERT_TRUE(t::tapAlertButton("确定"));
    EXPECT_EQ(list->delegateCalls, Log{"alert 13 1"});
    EXPECT_EQ(t::visibleAlert(), nullptr);
}

TEST_F(ScreenTest, TheToastIsReadFromTheKeyWindow) {
    auto toast = std::make_shared<View>(Rect(85, 400, 150, 30));
    toast->setAccessibilityIdentifier("toast");
    auto label = std::make_shared<Label>(Rect(0, 2.5, 150, 25));
    label->setText("获取数据失败");
    toast->addSubview(label);
    EXPECT_EQ(t::toastText(), "");
    w->addSubview(toast);
    EXPECT_EQ(t::toastText(), "获取数据失败");
    // The closure holds the toast by shared pointer, so the view is still there when the timer
    // removes it.
    os::RunLoop::main().after(3.0, [toast] { toast->removeFromSuperview(); });
    EXPECT_TRUE(t::advanceUntil([] { return t::toastText().empty(); }, 5));
    // Compares the clock itself, not a difference, so it relies on the set-up having advanced it
    // by next to nothing.
    EXPECT_NEAR(os::RunLoop::main().now(), 3.0, 0.11);
}

TEST_F(ScreenTest, TheScreenDrawsToAPicture) {
    t::typeText(list->field.get(), "13800138000");
    t::selectRow(list->table.get(), {0, 5});
    t::advance(0.3);  // the header has slid in
    std::string path = t::writeShot(w.window(), "ui_screen", 2.0, testsupport::shotsDir());
    ASSERT_FALSE(path.empty());
    // A rough check that the shot has content; the size in pixels is checked after reading the
    // file back.
    EXPECT_GT(std::filesystem::file_size(path), 10000u);
    auto img = Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(img);
    // The shot is taken at 2 pixels a point: 640 by 960 pixels stand for a window of 320 by 480
    // points.
    EXPECT_EQ(img->pixelWidth(), 640);
    EXPECT_EQ(img->pixelHeight(), 960);
}

// For a person: opens the test screen in a window to click through
// (run with --gtest_also_run_disabled_tests under a display or xvfb-run).
TEST_F(ScreenTest, DISABLED_OpenInAWindowToClickThrough) {
    if (!WindowHost::displayAvailable()) GTEST_SKIP() << "no display";
    // Replaces the counting callback with one that ends each refresh after a second, as an answer
    // from a server would.
    list->header->beginRefreshingCallback = [this](RefreshView* r) {
        // Held weakly, so a timer still waiting does not keep the header alive and does nothing
        // once it is gone.
        std::weak_ptr<View> weak = r->sharedFromThis();
        os::RunLoop::main().after(1.0, [weak] {
            if (auto v = weak.lock()) static_cast<RefreshView*>(v.get())->endRefreshing();
        });
    };
    // The refresh begun during set-up ran the earlier callback, which never ends it, so it is
    // ended by hand.
    list->header->endRefreshing();
    WindowHost host(w.window());
    ASSERT_TRUE(host.open("ui screen"));
    host.run();
}

}  // namespace
