/*
 * Puts a category request in front of the paged list. While the categories are missing, the
 * loader's readyForPage hook asks for them and refuses the page; categoriesArrived() then fills
 * the drop-down and starts page 1 itself. The chosen category is not stored apart: category()
 * reads it from the drop-down whenever a request needs it.
 */
#include "training/KnowledgeListView.h"

#include <algorithm>

#include "controls/CCUITool.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "kit/ListTable.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "Common/ServerText.h"
#include "os/Json.h"
#include "training/KnowledgeDetailController.h"
#include "training/RuleAndSceneCell.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"

KnowledgeListView::KnowledgeListView(const ui::Rect& frame, KnowledgeListConfig config)
    : InfoListView(frame, {.queryName = "search", .emptyPageStepsBack = false, .timeout = kTimeout}, kRowHeight),
      config_(std::move(config)) {
    // A failed category request leaves isQueryTitleSuccess_ false, so the next pull comes through
    // here and asks again.
    pages().readyForPage = [this](bool refresh) {
        if (isQueryTitleSuccess_) return true;
        requestCategories(refresh);
        return false;
    };
    pages().pageFor = [this](std::int64_t pageNo) {
        // The values stand in the order of the placeholders in pagePath: page number, then
        // account.
        return PageLoader::Page{
            ScreenSession::url(config_.pagePath, {std::to_string(pageNo), ScreenSession::account()}), {}};
    };
    // The category goes as one escaped query value, so "&", "+" or "#" in it arrive whole.
    pages().queryText = [this] { return category(); };
}

double KnowledgeListView::buildTop() {
    const double w = bounds().width();
    _textConboBox = std::make_shared<CCLabel>(ui::Rect(5, 5, 80, 25), 1);
    _textConboBox->setText(config_.caption);
    addSubview(_textConboBox);
    _comboBox = std::make_shared<CCComboBox>(ui::Rect(85, 5, w - 90, 25));
    _comboBox->setDataArray({config_.allEntry});
    _comboBox->setDelegate(this);  // after the first entry: setting it reported nothing
    addSubview(_comboBox);
    // 5 points of margin, the 25-point controls and 3 points below them: 5 + 25 + 3 = 33.
    return 33;
}

std::string KnowledgeListView::category() const {
    std::string shown = _comboBox ? _comboBox->getComboBoxSelectedItem() : std::string();
    // The first entry is a display text, so it is turned into "" for the server. The result is
    // also "" before the drop-down exists.
    return shown == config_.allEntry ? std::string() : shown;
}

void KnowledgeListView::requestCategories(bool refresh) {
    pages().send(ScreenSession::url(config_.categoryPath, {ScreenSession::account()}), {}, kTimeout,
                 [this, refresh](const std::optional<std::string>& data, bool ok, const std::string& message) {
                     categoriesArrived(refresh, data, ok, message);
                 });
}

void KnowledgeListView::categoriesArrived(bool refresh, const std::optional<std::string>& data, bool ok,
                                          const std::string& message) {
    auto reply = ok ? ServerReply::object(data) : std::nullopt;
    // Stays empty for a failed request, an unreadable reply and a reply without category text
    // alike; the branch below handles the three together.
    auto categories = reply ? categoriesOf(*reply) : std::nullopt;
    if (!categories) {
        // A failure ends the control that asked, a pull-up's footer included.
        pages().endRefreshing(refresh);
        // With ok true the request itself worked but brought no categories, hence the fixed text
        // in place of message.
        ScreenSession::toast(ok ? "暂无相关信息" : message);
        return;
    }
    // Set before requestIsRefresh() below, whose page 1 would otherwise be refused and the
    // categories asked for again.
    isQueryTitleSuccess_ = true;
    // A pull-up is answered here; a pull-down's header spins on until page 1 is in.
    if (!refresh) pages().endRefreshing(false);
    // The server's list lacks the "every category" entry, so it is put in front: "AΦB" gives three
    // entries, with A second.
    std::vector<std::string> entries{config_.allEntry};
    entries.insert(entries.end(), categories->begin(), categories->end());
    // The drop-down's own report of its first entry asks nothing: page 1 follows here.
    fillingEntries_ = true;
    _comboBox->setDataArray(entries);
    fillingEntries_ = false;
    requestIsRefresh(true);
}

std::optional<std::vector<std::string>> KnowledgeListView::categoriesOf(const nlohmann::json& reply) {
    if (!ReplyEnvelope::succeeded(reply)) return std::nullopt;
    const auto& status = os::Json::value(reply, "returnStatus");
    if (!status.is_string()) return std::nullopt;
    return ServerText::split(status.get_ref<const std::string&>(), kSeparator);
}

void KnowledgeListView::selected(CCComboBox*, unsigned) {
    // True just while categoriesArrived() fills the drop-down; a report in that time is no choice
    // by the user.
    if (fillingEntries_) return;
    pages().reloadForChoice();
}

std::shared_ptr<ui::TableViewCell> KnowledgeListView::cellFor(ui::TableView& table, const nlohmann::json& record) {
    auto [cell, row] = ListTable::rowCell<RuleAndSceneCell>(table, kRowHeight);
    row->resetData(record);
    ui::Rect f = row->frame();
    // The row view is stretched to the same height the table is told for this record, so a wrapped
    // title and its lines fit.
    f.size.height = rowHeightFor(record);
    row->setFrame(f);
    return cell;
}

double KnowledgeListView::rowHeightFor(const nlohmann::json& record) {
    // Lays out a throwaway row to learn how the title wraps. It needs the list's own width, as
    // wrapping depends on it; a title that adds 16 points gives a row of 76.
    RuleAndSceneCell measure(ui::Rect(0, 0, bounds().width(), kRowHeight));
    measure.resetData(record);
    return kRowHeight + measure.titleGrowth();
}

std::shared_ptr<ui::ViewController> KnowledgeListView::detailFor(const nlohmann::json& record) {
    auto detail = std::make_shared<KnowledgeDetailController>();
    detail->setMDict(record);
    // The row index is left at 0; the law and common knowledge views do not use it.
    detail->setDetailView(config_.detailView);
    return detail;
}
