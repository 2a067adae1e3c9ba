/*
 * Shows a unit's inspection history and filters it on the device. build wires the filter panel to
 * a WholeList, and requestIsRefresh makes that list load. When rows arrive, updateLabelAndComboBox
 * recounts the four results and rebuilds the drop-down choices from the values found in the rows.
 * The query button runs clickAction, which puts the three choices to CCLocalQuery and hands the
 * outcome back to the list for display.
 */
#include "supervision/SuperiseFromMyAreaHistoryView.h"

#include <algorithm>

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"
#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "kit/ListTable.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "kit/WholeList.h"
#include "supervision/SuperiseFilterPanel.h"
#include "supervision/SuperviseHistoryDetailController.h"
#include "ui/TableView.h"

namespace {

const std::vector<ListColumn> kAreaColumns = {{"检查时间", 99.25, "CheckTime"},
                                          {"检查类型", 69.25, "CheckType"},
                                          {"检查结果", 69.25, "InspectionResults"},
                                          {"检查人", 79.25, "CheckContact"}};
const char* const kAreaCaptions[] = {"检查类型：", "检查结果：", "检  查  人："};
// Index i links a caption, this key, boxes_[i] and items[i], so the two arrays must stay in the
// same order.
const char* const kKeys[] = {"CheckType", "InspectionResults", "CheckContact"};
const char* const kAreaAll = "--全部--";

}  // namespace

std::shared_ptr<SuperiseFromMyAreaHistoryView> SuperiseFromMyAreaHistoryView::create(const ui::Rect& frame,
                                                                                     const std::string& unitID,
                                                                                     ui::ViewController* controller) {
    auto view = std::shared_ptr<SuperiseFromMyAreaHistoryView>(new SuperiseFromMyAreaHistoryView(frame, unitID, controller));
    view->build();
    return view;
}

SuperiseFromMyAreaHistoryView::SuperiseFromMyAreaHistoryView(const ui::Rect& frame, std::string unitID,
                                                             ui::ViewController* controller)
    : ui::View(frame), unitID_(std::move(unitID)), controller_(controller) {}

// Defined here because the unique_ptr members need the full WholeList and CCLocalQuery types to
// delete them, and the header only declares those.
SuperiseFromMyAreaHistoryView::~SuperiseFromMyAreaHistoryView() = default;

void SuperiseFromMyAreaHistoryView::build() {
    const double w = frame().width();
    setBackgroundColor(ui::Color::whiteColor());
    // The cut of 60 makes room for the query button in the third row. With w 320 that box spans 85
    // to 255 and the button 260 to 315; both start at y 59, which is 3 + 28 * 2.
    SuperiseFilterPanel filters(w, kPanelHeight, {std::begin(kAreaCaptions), std::end(kAreaCaptions)}, kAreaAll, 60);
    filters.addButton(ui::Rect(w - 60, 59, 55, 25), "查询", Query, this, [this](ui::Control* sender) { clickAction(sender); });
    filters.fold(*this, this, 4, 79.725, 78.725);
    // The filter panel object is a local helper and ends with build; the shared pointers copied
    // here keep its parts reachable for later updates.
    boxes_ = filters.boxes;
    _toggleView = filters.toggle;
    labels_ = filters.labels;
    allwaysShowView_ = filters.allwaysShowView;
    tableArea_ = filters.tableArea;

    list_ = std::make_unique<WholeList>(kAreaColumns, "port/mytask/getworkdata/%@/%@",
                                        std::vector<std::string>{ScreenSession::account(), unitID_});
    list_->setController(controller_);
    list_->recordScreenFor = [](const nlohmann::json& row) -> std::shared_ptr<ui::ViewController> {
        auto detail = std::make_shared<SuperviseHistoryDetailController>();
        detail->setTaskId(ServerReply::text(row, "TaskId"));
        return detail;
    };
    list_->rowsArrived = [this](nlohmann::json& rows) { updateLabelAndComboBox(rows); };
    list_->attach(*tableArea_);
    // An empty array sets the counters to 0 and leaves just the \"--全部--\" choice in the boxes
    // until rows arrive.
    updateLabelAndComboBox(nlohmann::json::array());
}

// The flag is ignored: the history has no pages to continue, so either value loads the list again.
void SuperiseFromMyAreaHistoryView::requestIsRefresh(bool) { list_->load(); }

void SuperiseFromMyAreaHistoryView::updateLabelAndComboBox(const nlohmann::json& rows) {
    int counts[4] = {0, 0, 0, 0};
    std::vector<std::string> items[3] = {{kAreaAll}, {kAreaAll}, {kAreaAll}};
    for (const auto& row : rows) {
        std::string res = ServerReply::text(row, "InspectionResults");
        // Each comparison adds 0 or 1. Rows with 检查合格, 改正后合格 and 过期未复查 give the counts 2, 0, 0, 1;
        // a result outside the six named here is counted nowhere.
        counts[0] += res == "检查合格" || res == "改正后合格";
        counts[1] += res == "责令当场改正";
        counts[2] += res == "依法实施处罚";
        counts[3] += res == "过期未作业" || res == "过期未复查";
        for (int i = 0; i < 3; ++i) {
            std::string v = ServerReply::text(row, kKeys[i]);
            // Keeps choices unique and in the order the rows first show them, after the \"--全部--\"
            // entry.
            if (std::find(items[i].begin(), items[i].end(), v) == items[i].end()) items[i].push_back(v);
        }
    }
    const char* names[] = {"合格数：", "整改数：", "处罚数：", "过期数："};
    for (int i = 0; i < 4; ++i) labels_[i]->setText(names[i] + std::to_string(counts[i]));
    for (int i = 0; i < 3; ++i) boxes_[i]->setDataArray(items[i]);
}

void SuperiseFromMyAreaHistoryView::clickAction(ui::View* sender) {
    if (!sender || sender->tag() != Query) return;
    endEditing(true);
    if (!_localQuery) _localQuery = std::make_unique<CCLocalQuery>();
    CCMutableDDictionary conditions;
    for (int i = 0; i < 3; ++i) conditions.setValue(boxes_[i]->getComboBoxSelectedItem(), "normal", kKeys[i]);
    // Filtering starts from allRows and not from the rows on display, so a second query replaces
    // the first and does not narrow it further.
    list_->showRows(_localQuery->LocalQuery(list_->allRows(), conditions));
}

void SuperiseFromMyAreaHistoryView::toggleAction(CCToggleView*) {
    // followPanel comes first because the next two frames are derived from the height of
    // allwaysShowView_. A height of 368 gives 346 for tableArea_ and 324 for the table, which
    // starts another 22 points down.
    ListTable::followPanel(*allwaysShowView_, *list_->tableView(), *_toggleView, _toggleView->isSubViewHidden(),
                           kPanelHeight);
    tableArea_->setFrame(ui::Rect(0, 22, frame().width(), allwaysShowView_->frame().height() - 22));
    list_->tableView()->setFrame(ui::Rect(0, 22, frame().width(), tableArea_->frame().height() - 22));
}
