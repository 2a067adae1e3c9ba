/*
 * Shows the account's fire-disaster records and filters them on the device. Arriving rows have
 * their times normalised first; a query then combines the period and the keyword from the folding
 * panel and shows the matches. The panel's controls live in `rows_`, which buildPanel creates, so
 * the query and the accessors depend on it having run.
 */
#include "monitoring/FireDisastorController.h"

#include <algorithm>
#include <cstdlib>

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"
#include "controls/CCUITool.h"
#include "controls/CCRadioGroup.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "kit/ServerReply.h"
#include "Model/ScreenSession.h"
#include "kit/PeriodKeywordRows.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"
#include "units/CommonDetailShowController.h"

namespace {

constexpr double kFirePanelHeight = 56;

}  // namespace

FireDisastorController::FireDisastorController()
    : WholeListController(TabBar::Show, "成灾记录",
                          {{"火灾单位", 116, "Fireunit"}, {"起火建筑", 116, "Firebuilding"}, {"起火时间", 86, "Firetime"}},
                          "port/management/FireDisaster") {}

// Defined here, where the classes that the header merely forward-declares are complete, as the
// unique_ptr members need to delete them.
FireDisastorController::~FireDisastorController() = default;

// The request carries the account alone; period and keyword never go to the server from here.
BNetworkHelper::Parameters FireDisastorController::parameters() const { return {{"name", ScreenSession::account()}}; }

double FireDisastorController::buildPanel() {
    const double w = view()->bounds().width();
    auto panel = std::make_shared<ui::View>(ui::Rect(0, 0, w, kFirePanelHeight));
    panel->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    rows_ = std::make_unique<PeriodKeywordRows>(*panel, ui::Rect(5, 2, w - 10, 25), 29, Query);
    // Capturing `this` is fine for lifetime as long as `rows_` stays owned by this controller. The
    // query button then takes the same route as other buttons, through clickAction.
    rows_->query = [this](ui::View* sender) { clickAction(sender); };

    _toggleView = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, 32), panel, false);
    _toggleView->setDelegate(this);
    view()->addSubview(_toggleView);
    // This is the height of the toggle's own frame; the panel's 56 comes into play in
    // toggleAction.
    return 32;
}

// Turns "2020/1/5 10:30" into "2020-1-5 10:30" in place; digits are not padded. A record that is
// no object, or whose "Firetime" is missing, null or not a string, is left as it is, and a second
// pass changes nothing.
void FireDisastorController::normalizeFiretime(nlohmann::json& record) {
    if (!record.is_object()) return;
    auto it = record.find("Firetime");
    if (it == record.end() || !it->is_string()) return;
    std::string time = it->get<std::string>();
    std::replace(time.begin(), time.end(), '/', '-');
    *it = time;
}

void FireDisastorController::rowsArrived(nlohmann::json& rows) {
    // Normalised on arrival, so queries and the detail see every record alike.
    for (auto& r : rows) normalizeFiretime(r);
}

void FireDisastorController::clickAction(ui::View* sender) {
    // A null sender and tags other than Query go to the base class.
    if (!sender || sender->tag() != Query) {
        WholeListController::clickAction(sender);
        return;
    }
    view()->endEditing(true);
    // Both helpers are created together on the first query, so testing one covers the other; later
    // queries reuse them.
    if (!_ddict) {
        _ddict = std::make_unique<CCMutableDDictionary>();
        _localQuery = std::make_unique<CCLocalQuery>();
    }
    _ddict->setValue(rows_->window(), "between", "Firetime");
    _ddict->setValue(rows_->keyword(), "normal", "Fireunit");
    // Filtering starts from allRows(), not from the rows on show, so a new query can bring back
    // records that the previous one hid.
    showRows(_localQuery->LocalQuery(allRows(), *_ddict));
}

void FireDisastorController::toggleAction(CCToggleView* toggleView) {
    ListTable::followPanel(*listArea(), *tableView(), *_toggleView, _toggleView->isSubViewHidden(), kFirePanelHeight);
}

void FireDisastorController::onCheckedChanged(CCRadioGroup* group, unsigned index) { rows_->onCheckedChanged(group, index); }

// `rows_` is null until buildPanel has run, so this and the two accessors below must not be called
// earlier.
std::array<std::string, 2> FireDisastorController::searchArray() const { return {rows_->window(), rows_->keyword()}; }
CCRadioGroup* FireDisastorController::periodGroup() const { return rows_->group(); }
TextField* FireDisastorController::keyWords() const { return rows_->keyWords(); }

void FireDisastorController::touchesBegan(const ui::TouchSet& touches, ui::Event* event) { view()->endEditing(true); }

void FireDisastorController::willDisplayCell(ui::TableView*, ui::TableViewCell* cell, const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    // The bound is checked against the filtered rows, which a query can make fewer; a negative
    // index becomes a huge unsigned value and is rejected too.
    if (!cell || row >= shownRows().size()) return;
    ListTable::tintLifeCycle(*cell, shownRows()[row]);
}

// The host receives the whole list row as its record, so no further request is made here.
std::shared_ptr<ui::ViewController> FireDisastorController::recordScreenFor(const nlohmann::json& row) {
    auto host = std::make_shared<CommonDetailShowController>();
    host->setMDict(row);
    host->setDetailView(5);
    return host;
}
