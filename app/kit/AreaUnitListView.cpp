#include "kit/AreaUnitListView.h"

#include "Common/ReplyEnvelope.h"
#include "Common/ServerText.h"
#include "controls/CCComboBox.h"
#include "kit/AreaBoxes.h"
#include "os/Json.h"

FilterListConfig AreaUnitListView::unitListConfig() {
    FilterListConfig c;
    c.filters = {{"大网格：", kAll, ""}, {"中网格：", kAll, ""}, {"小网格：", kAll, ""}};
    c.panelHeight = 110;
    c.firstRowY = 2;
    c.rowPitch = 27;
    c.captionWidth = 57;
    c.boxX = 62;
    c.lastBoxInset = 5;
    c.keyword = FilterListConfig::KeywordRow{"单位名称关键字", 4, false};
    c.queryTag = 5;
    c.pagePath = "port/management/NetworkingUnits/%i/";
    c.accountParam = "name";
    c.columns = {{"单位名称", 109, "Unitname"}, {"单位类型", 109, "UnitType"}, {"所属网格", 109, "Community"}};
    // An empty page takes the page number back; "查询" keeps the rows until page 1 arrives.
    c.emptyPageStepsBack = true;
    c.queryClearsList = false;
    c.queryWhileRefreshing = true;
    return c;
}

AreaUnitListView::AreaUnitListView(const ui::Rect& frame, FilterListConfig config)
    : FilterListView(frame, 0, std::move(config)) {
    // The area rows come with page 1: nothing to ask for first.
    markOptionsRead();
}

AreaUnitListView::~AreaUnitListView() = default;

void AreaUnitListView::didBuild() {
    const auto& f = config().filters;
    area_ = std::make_unique<AreaBoxes>(*boxes()[0], *boxes()[1], *boxes()[2],
                                        AreaBoxes::AllEntries{f[0].allEntry, f[1].allEntry, f[2].allEntry});
}

void AreaUnitListView::pageReplied(const nlohmann::json& reply, bool) {
    // Read once: later replies leave the user's choices as they are.
    if (pages().pageNo() != 1 || boxes()[0]->getDataArray().size() >= 2) return;
    // Every reply object comes here, a refused one too: only a success offers its lists.
    if (!ReplyEnvelope::succeeded(reply)) return;
    const auto& rows = os::Json::value(reply, "returnStatusQJS");
    if (!rows.is_array()) return;
    area_->setArea(AreaCascade::fromRows(rows));
}

std::string AreaUnitListView::searchText() const {
    // The five parts are joined by ",": one inside the keyword would shift the input kind.
    const std::string keyword =
        ServerText::replaceAll(scannedTag().empty() ? typedKeyword() : scannedTag(), ",", "，");
    const AreaBoxes* a = area_.get();
    return (a ? a->county() : "") + "," + (a ? a->street() : "") + "," + (a ? a->community() : "") + "," + keyword +
           "," + inputKind();
}
