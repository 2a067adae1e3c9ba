/*
 * Shows transmission gateways in a paged list filtered by three linked area boxes and a connection
 * state. The screen builds the list view, lets it prepare its boxes, gives it the controller and
 * adds it to the page. The options reply fills the area boxes and then starts a row request, while
 * searchText writes the chosen filters as one comma-separated string. A row hands its gateway
 * address to a history screen.
 */
#include "monitoring/NetOnlineController.h"

#include "controls/CCComboBox.h"
#include "kit/AreaBoxes.h"
#include "kit/FilterListView.h"
#include "kit/ServerReply.h"
#include "Model/ScreenSession.h"
#include "monitoring/NetOnlineHistoryController.h"
#include "os/Json.h"
#include "ui/Screen.h"

namespace {

// Positions in boxes(), in the order netConfig lists its filters; reordering one without the other
// would read the wrong box.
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

// The gateway list: its area drop-downs cascade down the grid-area tree.
class NetOnlineView : public FilterListView {
public:
    explicit NetOnlineView(const ui::Rect& frame) : FilterListView(frame, 0, netConfig()) {}

    void prepare() {
        // The boxes are dereferenced here, so they must exist before prepare() runs; viewDidLoad
        // calls build() first.
        area_ = std::make_unique<AreaBoxes>(*boxes()[County], *boxes()[Street], *boxes()[Community],
                                            AreaBoxes::AllEntries{"--全部区县--", "--全部街道--", "--全部社区--"});
        boxes()[State]->setDataArray({"--全部--", "在线", "离线"});
    }

    std::string searchText() const override {
        std::string search;
        // An "all" entry adds just its comma, so each value keeps its place: 在线 with no area
        // chosen gives ",,,Y", and nothing chosen at all gives ",,,".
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
                 // A failed send, a reply that is no JSON object and an answer that does not
                 // report success end alike: no area box is filled and no rows are requested from
                 // here.
                 if (!reply || !ReplyEnvelope::succeeded(*reply)) {
                     optionsFailed();
                     return;
                 }
                 markOptionsRead();
                 updateCountieBox(*reply);
                 requestIsRefresh(true);
             });
    }

    // The box index is ignored: each of these captions, or an empty text, means "no filter" in
    // whichever box it stands.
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
        auto area = AreaCascade::fromTree(os::Json::array(reply, "returnStatus"));
        // An empty tree leaves the area boxes with the entries they had.
        if (!area.empty()) area_->setArea(std::move(area));
    }

    std::unique_ptr<AreaBoxes> area_;
};

}  // namespace

void NetOnlineController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("联网在线");
    auto list = std::make_shared<NetOnlineView>(ui::Rect(0, 0, view()->bounds().width(), pageHeight()));
    list->setAutoresizingMask(ui::View::FlexibleHeight);
    list->build();
    list->prepare();
    list->setController(this);
    list_ = list;
    view()->addSubview(list_);
}
