/*
 * Keeps a choice of units across page loads and shows it in the rows. The choice itself is
 * _choosedArray; the "status" written into loaded rows mirrors it for display and decides what a
 * tap does. When rows change, forChoosedUnit() writes the marks again from the array, while a tap
 * and the two bar buttons update array and marks together, then the count and the table.
 * didBuild() makes the bar and the counter, which fitTable() and showCount() need.
 */
#include "office/NotificationChooseView.h"

#include "controls/CCUITool.h"
#include "controls/CCToggleView.h"
#include "kit/ListTable.h"
#include "kit/ServerReply.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "office/NotificationChooseCell.h"

namespace {
// A chosen row shows what a tap would do to it (cancel), not its state. Both texts are also stored
// in the rows, and isChosen() depends on the second.
constexpr const char* kChosen = "取消";
constexpr const char* kNotChosen = "未选择";

FilterListConfig chooseConfig() {
    FilterListConfig c = AreaUnitListView::unitListConfig();
    c.filters = {{"区县：", "--全部区县--", ""}, {"街道：", "--全部街道--", ""}, {"社区：", "--全部社区--", ""}};
    c.captionWidth = 47;
    c.boxX = 52;
    // Three columns of 106 points take 318, within the 320 the bottom bar is laid out for.
    c.columns = {{"单位名称", NotificationChooseCell::kColumnWidth, "Unitname"},
                 {"所属片区", NotificationChooseCell::kColumnWidth, "Community"},
                 {"选择状态", NotificationChooseCell::kColumnWidth, "status"}};
    // An empty page keeps its number: the next pull-up asks for the page after it.
    c.emptyPageStepsBack = false;
    c.pageTimeout = 25;
    return c;
}

// A row without "status" counts as not chosen; a text other than 未选择 counts as chosen.
bool isChosen(const nlohmann::json& unit) {
    std::string status = ServerReply::text(unit, "status");
    return !status.empty() && status != kNotChosen;
}
}  // namespace

NotificationChooseView::NotificationChooseView(const ui::Rect& frame) : AreaUnitListView(frame, chooseConfig()) {
    // Every page (and the emptied list) is matched against the choice.
    pages().rowsChanged = [this] { forChoosedUnit(); };
}

void NotificationChooseView::didBuild() {
    AreaUnitListView::didBuild();
    const double w = listArea()->frame().width();
    _bottomView = std::make_shared<ui::View>(ui::Rect(0, 0, w, kBottomBar));
    _bottomView->setBackgroundColor(ui::Color(0.9, 0.9, 0.9, 1));
    _bottomView->setAutoresizingMask(ui::View::FlexibleTopMargin);
    auto line = std::make_shared<ui::View>(ui::Rect(0, 0, w, 1));
    line->setBackgroundColor(ui::Color::lightGrayColor());
    _bottomView->addSubview(line);
    const struct {
        std::shared_ptr<ui::Button>* button;
        double x, width;
        int tag;
        const char* title;
    } buttons[] = {{&_choosedBtn, 0, 118, -1, ""}, {&_allChooseBtn, 119, 100, 0, "全部选择"},
                   {&_allCancelBtn, 220, 100, 1, "全部取消"}};
    // Laid out for 320 points; a view of another width has them in proportion.
    const double scale = w / 320;
    // The one-point gaps at 118 and 219 let the grey bar show between the buttons. In a view 480
    // points wide the scale is 1.5, so the counter is 177 wide and the next button starts at
    // 178.5.
    for (const auto& b : buttons) {
        auto button = std::make_shared<ui::Button>(ui::Rect(b.x * scale, 1, b.width * scale, kBottomBar - 1));
        button->setBackgroundColor(ui::Color::whiteColor());
        button->setTitle(b.title);
        button->setTitleColor(ui::Color::blueColor());
        button->setTitleColor(ui::Color::lightGrayColor(), ui::ControlState::Highlighted);
        button->titleLabel().setFont(ui::Font::systemFontOfSize(17));
        // The counter's tag of -1 leaves it without a target: it only shows text. Tags 0 and 1
        // tell the handler which of the other two was pressed.
        if (b.tag >= 0) {
            button->setTag(b.tag);
            button->addTarget(
                this, [this](ui::Control* sender) { sender->tag() == 0 ? chooseAll() : cancelAll(); },
                ui::ControlEvent::TouchUpInside);
        }
        _bottomView->addSubview(button);
        *b.button = button;
    }
    listArea()->addSubview(_bottomView);
    fitTable();
    showCount();
}

// Only the table's height changes, not its top. With a list area 400 high the table gets 400 - 22
// - 35 = 343, and the bar starts at 365, just where 22 + 343 ends.
void NotificationChooseView::fitTable() {
    ui::Rect area = listArea()->frame();
    ui::Rect t = tableView()->frame();
    t.size.height = area.height() - 22 - kBottomBar;
    tableView()->setFrame(t);
    _bottomView->setFrame(ui::Rect(0, area.height() - kBottomBar, area.width(), kBottomBar));
}

void NotificationChooseView::toggleAction(CCToggleView* toggleView) {
    // The base class goes first, so that fitTable() measures the list area as the toggle left it.
    FilterListView::toggleAction(toggleView);
    fitTable();
}

void NotificationChooseView::setChoosedArray(nlohmann::json units) {
    _choosedArray = units.is_array() ? std::move(units) : nlohmann::json::array();
    // The choice may be set before didBuild() has made the counter; didBuild() then shows the
    // count itself.
    if (_choosedBtn) showCount();
    forChoosedUnit();
}

void NotificationChooseView::showCount() {
    _choosedBtn->setTitle("已选择数：" + std::to_string(_choosedArray.size()));
}

// Marks are only set here; clearing them is up to the code that drops a unit, as a tap and
// cancelAll() do.
void NotificationChooseView::forChoosedUnit() {
    auto& rows = pages().rows();
    for (const auto& chosen : _choosedArray) {
        std::string name = ServerReply::text(chosen, "Unitname");
        for (auto& row : rows)
            if (row.is_object() && ServerReply::text(row, "Unitname") == name) {
                row["status"] = kChosen;
                // Each chosen record marks one row at most: of two rows with the same name, the
                // first gets it.
                break;
            }
    }
    if (tableView()) tableView()->reloadData();
}

// Does not look for duplicates; the tap handler calls it only for a row not yet marked, and
// refreshes count and table itself.
void NotificationChooseView::addChoose(const nlohmann::json& unit) { _choosedArray.push_back(unit); }

void NotificationChooseView::cancelChoose(const std::string& unitName) {
    for (auto it = _choosedArray.begin(); it != _choosedArray.end(); ++it)
        if (ServerReply::text(*it, "Unitname") == unitName) {
            _choosedArray.erase(it);
            // erase() invalidates the iterator, so the loop must end here. A name that is not in
            // the choice changes nothing.
            return;
        }
}

void NotificationChooseView::chooseAll() {
    endEditing(true);
    // Starts from empty, so units chosen earlier that are not among the loaded rows drop out: with
    // 3 such units and 20 loaded rows, the count becomes 20.
    _choosedArray = nlohmann::json::array();
    for (auto& row : pages().rows()) {
        if (!row.is_object()) continue;
        row["status"] = kChosen;
        _choosedArray.push_back(row);
    }
    showCount();
    tableView()->reloadData();
}

void NotificationChooseView::cancelAll() {
    endEditing(true);
    // Drops chosen units whose rows are not loaded as well.
    _choosedArray = nlohmann::json::array();
    for (auto& row : pages().rows())
        if (row.is_object()) row["status"] = kNotChosen;
    showCount();
    tableView()->reloadData();
}

std::shared_ptr<ui::TableViewCell> NotificationChooseView::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                                 const ui::IndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier("cellIdentifier");
    NotificationChooseCell* content = nullptr;
    if (cell && !cell->contentView().subviews().empty())
        content = dynamic_cast<NotificationChooseCell*>(cell->contentView().subviews().front().get());
    if (!content) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "cellIdentifier");
        auto made = std::make_shared<NotificationChooseCell>(
            ui::Rect(0, 0, tableView->frame().width(), ListTable::kRowHeight));
        // The raw pointer stays valid after this block because the content view holds the row
        // view.
        content = made.get();
        cell->contentView().addSubview(made);
        cell->setBackgroundView(std::make_shared<ui::View>());
        cell->setSelectedBackgroundView(CCUITool::getTableViewCellSelectedBackground());
    }
    auto row = static_cast<std::size_t>(indexPath.row);
    // An index past the loaded rows gets an empty record, which shows as not chosen, instead of
    // reading out of range.
    content->reset(row < rows().size() ? rows()[row] : nlohmann::json::object());
    return cell;
}

void NotificationChooseView::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto index = static_cast<std::size_t>(indexPath.row);
    auto& rows = pages().rows();
    if (index >= rows.size() || !rows[index].is_object()) return;
    auto& unit = rows[index];
    // The row's mark decides, not a search of the array, so the two must stay in step.
    if (isChosen(unit)) {
        unit["status"] = kNotChosen;
        cancelChoose(ServerReply::text(unit, "Unitname"));
    } else {
        // Marked before it is copied, so the record in the choice carries the same "status" as its
        // row, as in chooseAll().
        unit["status"] = kChosen;
        addChoose(unit);
    }
    showCount();
    tableView->reloadData();
}
