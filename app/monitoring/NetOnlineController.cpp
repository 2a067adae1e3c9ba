#include "monitoring/NetOnlineController.h"

#include "controls/CCComboBox.h"
#include "controls/CCComboBoxDelegate.h"
#include "kit/FilterListView.h"
#include "kit/ServerReply.h"
#include "kit/ScreenSession.h"
#include "monitoring/NetOnlineHistoryController.h"
#include "ui/Screen.h"

namespace {

enum Box { County = 0, Street = 1, Community = 2, State = 3 };

FilterListConfig netConfig() {
    FilterListConfig c;
    c.filters = {{"大  网  格："}, {"中  网  格："}, {"小  网  格："}, {"联网状态："}};
    c.panelHeight = 110;
    c.firstRowY = 2;
    c.rowPitch = 27;
    c.captionWidth = 74;
    c.boxX = 79;
    c.lastBoxInset = 70;
    c.buttonInset = 65;
    c.buttonWidth = 55;
    c.queryTag = 1;
    c.optionPath = "port/management/networkOnlineCondition";
    c.pagePath = "port/management/networkOnline/%i/";
    c.accountParam = "Name";
    c.columns = {{"单位编号", 80, "No"}, {"用户单位", 80, "UserUnit"}, {"网关地址", 80, "GetwayAddress"},
                 {"联网状态", 80, "NetworkStatus"}};
    c.queryClearsList = false;
    return c;
}

// The entries of a list under a key of the tree (anything else: none).
const nlohmann::json& children(const nlohmann::json& entry, const char* key) {
    static const nlohmann::json none = nlohmann::json::array();
    if (!entry.is_object()) return none;
    auto it = entry.find(key);
    return it != entry.end() && it->is_array() ? *it : none;
}

// The first entry whose name equals the text (nullptr: none).
const nlohmann::json* named(const nlohmann::json& entries, const char* nameKey, const std::string& text) {
    for (const auto& e : entries)
        if (e.is_object() && ServerReply::text(e, nameKey) == text) return &e;
    return nullptr;
}

// The gateway list: its area drop-downs cascade down the grid-area tree.
class NetOnlineView : public FilterListView, public CCComboBoxDelegate {
public:
    explicit NetOnlineView(const ui::Rect& frame) : FilterListView(frame, 0, netConfig()) {}

    void prepare() {
        for (int b : {County, Street, Community}) boxes()[b]->setDelegate(this);
        boxes()[State]->setDataArray({"--全部--", "在线", "离线"});
    }

    void selected(CCComboBox* box, unsigned index) override {
        if (box->tag() == County) {
            updateStreet();
            boxes()[Street]->setComboBoxSelected(0);
        } else if (box->tag() == Street) {
            updateCommunity();
        }
    }

    std::string searchText() const override {
        std::string search;
        for (int b : {County, Street, Community}) {
            std::string shown = boxes()[b]->getComboBoxSelectedItem();
            search += (isAllEntry(b, shown) ? "" : shown) + ",";
        }
        std::string state = boxes()[State]->getComboBoxSelectedItem();
        return search + (state == "在线" ? "Y" : state == "离线" ? "N" : "");
    }

protected:
    void requestOptions() override {
        send(ScreenSession::url(config().optionPath, {}), {{"name", ScreenSession::account()}}, kOptionTimeout,
             [this](const std::optional<std::string>& data, bool ok, const std::string&) {
                 auto reply = ok ? ServerReply::object(data) : std::nullopt;
                 if (!reply || ServerReply::text(*reply, "returnCode") != "0") {
                     optionsFailed();
                     return;
                 }
                 markOptionsRead();
                 updateCountieBox(*reply);
                 requestIsRefresh(true);
             });
    }

    bool isAllEntry(std::size_t, const std::string& text) const override {
        return text.empty() || text == "--全部--" || text == "--全部区县--" || text == "--全部街道--" ||
               text == "--全部社区--";
    }

    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override {
        auto history = std::make_shared<NetOnlineHistoryController>();
        history->setGetWay(ServerReply::text(row, "GetwayAddress"));
        return history;
    }

private:
    void updateCountieBox(const nlohmann::json& reply) {
        _all_countie = children(reply, "returnStatus");
        if (_all_countie.empty()) return;
        std::vector<std::string> counties{"--全部区县--"};
        for (const auto& c : _all_countie) counties.push_back(ServerReply::text(c, "Counties"));
        boxes()[County]->setDataArray(counties);
    }
    const nlohmann::json* county() const {
        return named(_all_countie, "Counties", boxes()[County]->getComboBoxSelectedItem());
    }
    void updateStreet() {
        std::vector<std::string> streets{"--全部街道--"};
        if (const auto* c = county())
            for (const auto& s : children(*c, "CountiesStatus")) streets.push_back(ServerReply::text(s, "Street"));
        boxes()[Street]->setDataArray(streets);
    }
    void updateCommunity() {
        std::vector<std::string> communities{"--全部社区--"};
        if (const auto* c = county())
            if (const auto* s = named(children(*c, "CountiesStatus"), "Street",
                                      boxes()[Street]->getComboBoxSelectedItem()))
                for (const auto& m : children(*s, "StreetStatus"))
                    communities.push_back(ServerReply::text(m, "Community"));
        boxes()[Community]->setDataArray(communities);
    }

    nlohmann::json _all_countie = nlohmann::json::array();
};

}  // namespace

void NetOnlineController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("联网在线");
    auto list = std::make_shared<NetOnlineView>(ui::Rect(0, 0, ui::Screen::mainBounds().width(), pageHeight()));
    list->build();
    list->prepare();
    list->setController(this);
    list_ = list;
    view()->addSubview(list_);
}
