/*
 * Lists equipment of a unit or of a floor plan with one class, the differences being held in a
 * FilterListConfig and a Kind. Pages wait for the filter options: readyForPage sends
 * requestOptions first, whose reply fills the drop-downs, marks the options as read and starts the
 * paging. The drop-downs, the life cycle, the scanned tag and the keyword are joined by searchText
 * into one search string.
 */
#include "units/NetworkEquipmentView.h"

#include <algorithm>

#include "controls/CCComboBox.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "units/CommonDetailShowController.h"

namespace {
FilterListConfig equipmentConfig(std::vector<FilterListConfig::Filter> filters, std::vector<ListColumn> columns,
                                 double panelHeight) {
    FilterListConfig c;
    // The life cycle is added after the caller's filters, so it is the last box in both lists;
    // didBuild, selected and searchText count on that.
    filters.push_back({"生命周期：", NetworkEquipmentView::kLifeCycleAll, ""});
    c.filters = std::move(filters);
    c.panelHeight = panelHeight;
    c.firstRowY = 2;
    c.rowPitch = 27;
    c.captionWidth = 74;
    c.boxX = 80;
    c.lastBoxInset = 5;
    c.keyword = FilterListConfig::KeywordRow{"部件名称关键字", 1, true};
    c.queryTag = 2;
    c.queryName = "Search";
    c.counters = true;
    c.columns = std::move(columns);
    return c;
}
}  // namespace

std::shared_ptr<NetworkEquipmentView> NetworkEquipmentView::forUnit(const ui::Rect& frame, const std::string& id) {
    auto config = equipmentConfig({{"系统类型：", "--全部系统类型--", ""},
                                   {"部件名称：", "--全部部件名称--", ""},
                                   {"所属建筑：", "--全部所属建筑--", ""},
                                   {"所在楼层：", "--全部所属楼层--", ""}},
                                  {{"部件名称", 65, "Name"},
                                   {"所属建筑", 65, "Building"},
                                   {"楼层", 60, "Floor"},
                                   {"安装位置", 65, "Position"},
                                   {"生命周期", 61, "LifeCycle"}},
                                  164);
    // The option keys follow the order of the filters above, one each, without the life cycle: the
    // values of "Floor" go to the fourth box. 3 is the number of the detail view.
    Kind kind{"port/management/NetworkingUnits/Equipment",
              "port/management/NetworkingUnits/%i/Equipment",
              {{"Unitname", id}},
              {"SystemType", "Name", "Building", "Floor"},
              3,
              true};
    return make<NetworkEquipmentView>(frame, std::move(config), std::move(kind));
}

std::shared_ptr<NetworkEquipmentView> NetworkEquipmentView::forPlan(const ui::Rect& frame, const nlohmann::json& plan) {
    auto config = equipmentConfig({{"系统类型：", "--全部系统类型--", ""}, {"部件名称：", "--全部部件名称--", ""}},
                                  {{"部件名称", 126, "Componentname"}, {"安装位置", 126, "Location"}, {"生命周期", 66, "LifeCycle"}},
                                  112);
    // The building's number goes under "Unitname".
    Kind kind{"port/management/NetworkingUnits/FloorPlan",
              "port/management/NetworkingUnits/%i/FloorPlan",
              {{"Unitname", ServerReply::text(plan, "BuildingNo")}, {"Planeno", ServerReply::text(plan, "Planeno")}},
              {"Belongssystem", "Componentname"},
              4,
              false};
    return make<NetworkEquipmentView>(frame, std::move(config), std::move(kind));
}

NetworkEquipmentView::NetworkEquipmentView(const ui::Rect& frame, FilterListConfig config, Kind kind)
    : FilterListView(frame, 0, std::move(config)), kind_(std::move(kind)) {
    pages().pageFor = [this](std::int64_t pageNo) {
        // The page number fills the %i of the path, so page 2 of a plan asks for
        // port/management/NetworkingUnits/2/FloorPlan.
        return PageLoader::Page{ScreenSession::url(kind_.pagePath, {std::to_string(pageNo)}), kind_.parameters};
    };
    // Until the options are known a pull-up loads them too, not a page.
    pages().readyForPage = [this](bool refresh) {
        if (isCoditionSuccess()) return true;
        // A pull-up ends its spinner at once, while a pull-down keeps it until the options reply.
        if (!refresh) pages().endRefreshing(false);
        // One options request at a time: a pull-up while one is on its way
        // waits for it (a pull-down asks again, in its place).
        if (!refresh && optionsAsked_) return false;
        requestOptions();
        return false;
    };
}

void NetworkEquipmentView::didBuild() {
    // The life cycle keeps its fixed items; it reports to this list from now on.
    CCComboBox& life = *boxes().back();
    life.setDataArray({kLifeCycleAll, "即将过期", "已过期"});
    life.setDelegate(this);
}

void NetworkEquipmentView::selected(CCComboBox* comboBox, unsigned) {
    // Other boxes are ignored, as their choices are read when the search text is put together.
    if (comboBox != boxes().back().get()) return;
    const std::string shown = comboBox->getComboBoxSelectedItem();
    // The server gets a digit instead of the text: 即将过期 becomes "1", and what is neither that nor
    // the "all" item becomes "2".
    lifeCycle_ = shown == kLifeCycleAll ? "0" : shown == "即将过期" ? "1" : "2";
}

std::string NetworkEquipmentView::searchText() const {
    std::string search;
    // Stops before the life cycle box, whose digit follows. With choices A and B, digit 2, tag T7
    // and keyword pump, a plan sends "A,B,2,T7,pump". An empty part keeps its comma, so the later
    // parts stay in place.
    for (std::size_t i = 0; i + 1 < boxes().size(); ++i) search += boxChoice(i) + ",";
    return search + lifeCycle_ + "," + scannedTag() + "," + typedKeyword();
}

void NetworkEquipmentView::requestOptions() {
    optionsAsked_ = true;
    send(ScreenSession::url(kind_.optionPath, {}), kind_.parameters, kPageTimeout,
         [this](const std::optional<std::string>& data, bool ok, const std::string& message) {
             // Cleared before the result is checked, so that after a failed or empty reply the
             // next pull can ask again.
             optionsAsked_ = false;
             pages().endRefreshing(true);
             if (!ok) {
                 ScreenSession::toast(message);
                 return;
             }
             auto rows = ServerReply::rows(data);
             if (!rows) {
                 ScreenSession::toast("获取数据失败");
                 return;
             }
             if (rows->empty()) {
                 ScreenSession::toast("暂无相关数据");
                 return;
             }
             // Each drop-down: the distinct values of its key, first seen first.
             std::vector<std::vector<std::string>> values(kind_.optionKeys.size());
             for (const auto& row : *rows)
                 for (std::size_t k = 0; k < kind_.optionKeys.size(); ++k) {
                     // A row without the key adds nothing, and a repeated value is added once: A,
                     // B, A gives A, B.
                     if (!row.contains(kind_.optionKeys[k])) continue;
                     std::string v = ServerReply::text(row, kind_.optionKeys[k]);
                     if (std::find(values[k].begin(), values[k].end(), v) == values[k].end()) values[k].push_back(v);
                 }
             // Has to come before begin(): with the options still unknown, readyForPage would ask
             // for them again instead of letting a page load.
             markOptionsRead();
             updateComboBox(values);
             pages().begin();
         });
}

int NetworkEquipmentView::numberOfRowsInSection(ui::TableView* tableView, int section) {
    int n = FilterListView::numberOfRowsInSection(tableView, section);
    // Set again whenever the table asks for its row count, after the base has done its part; just
    // the plan's list hides the lines.
    if (!kind_.separators) ListTable::showSeparators(*tableView, false);
    return n;
}

void NetworkEquipmentView::willDisplayCell(ui::TableView*, ui::TableViewCell* cell, const ui::IndexPath& indexPath) {
    // A negative row turns into a huge number here, so the one comparison below rules out both
    // ends.
    auto row = static_cast<std::size_t>(indexPath.row);
    if (cell && row < rows().size()) ListTable::tintLifeCycle(*cell, rows()[row]);
}

std::shared_ptr<ui::ViewController> NetworkEquipmentView::recordScreenFor(const nlohmann::json& row) {
    // The row and the view number are set before the host is handed back, as it needs both when
    // its view loads.
    auto host = std::make_shared<CommonDetailShowController>();
    host->setMDict(row);
    host->setDetailView(kind_.detailView);
    return host;
}
