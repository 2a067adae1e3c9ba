#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/NetworkHelperDelegate.h"
#include "controls/CCTableViewDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "ui/TableView.h"

class CCTableView;
class CCToggleView;
class NetworkHelper;
namespace ui {
class View;
}

// The layout and loading of the maintenance lists: a folding bar over a
// filter panel, and under it the list area with the column titles and a
// table with a load-more footer. Folding the panel moves the list area to
// the bar's bottom and grows or shrinks it by the panel's height. The
// server sends the whole list each time (no page number): every reply
// replaces the rows, so nothing is listed twice; the footer stays only
// after a reply of a non-zero multiple of 10 rows. A further load (the
// footer's) whose reply holds no row the last one lacked says "没有更多数据",
// and the footer says so and asks no more until the list loads anew.
class FoldingList : public ui::TableViewDataSource,
                    public ui::TableViewDelegate,
                    public CCTableViewDelegate,
                    public CCToggleViewDelegate,
                    public NetworkHelperDelegate {
public:
    static constexpr double kBarHeight = 30, kTitleHeight = 22, kRowHeight = 40;

    struct Layout {
        double panelHeight = 85;
        // The list area ends this far above the host's foot (below it when
        // negative), and follows the host's height.
        double listFoot = 49;
        std::vector<std::string> titles;
        std::vector<int> widths;
    };

    ~FoldingList() override;

    // The folding bar moved the panel: the list area follows.
    void toggleAction(CCToggleView* toggleView) override;
    // The footer asks for the list.
    void refresh() override;
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return kRowHeight; }
    void scrollViewWillBeginDragging(ui::ScrollView* scrollView) override;
    void scrollViewDidScroll(ui::ScrollView* scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate) override;

    const nlohmann::json& mAllArray() const { return mAllArray_; }
    ui::View* panel() const { return panel_.get(); }
    CCToggleView* toggleView() const { return toggleView_.get(); }
    ui::View* allwaysShowView() const { return allwaysShowView_.get(); }
    CCTableView* tableView() const { return tableView_.get(); }
    NetworkHelper* networkHelper() const { return networkHelper_.get(); }

protected:
    FoldingList() = default;
    // Builds the bar, panel and list area into the host; the panel is then
    // filled by the screen. The first load starts when `loadNow`.
    ui::View& buildFoldingList(ui::View& host, const Layout& layout);
    // The footer enters loading, which sends the request.
    void startLoading();
    // The list's address (the footer's request).
    virtual std::string listUrl() const = 0;
    // A reply's records arrived (after they replaced the rows, before the table reloads).
    virtual void rowsArrived() {}
    // A failed reply, after the footer went back to idle.
    virtual void loadFailed(const std::string& message) {}
    // The plain list cell of the reuse identifier "cellIdentifier"; `make`
    // builds its content view once, the caller fills it.
    static std::shared_ptr<ui::TableViewCell> listCell(ui::TableView* tableView,
                                                       const std::function<std::shared_ptr<ui::View>()>& make,
                                                       ui::View** content);
    void setRows(nlohmann::json rows) { mAllArray_ = std::move(rows); }

private:
    nlohmann::json mAllArray_ = nlohmann::json::array();
    std::optional<nlohmann::json> received_;  // the last reply's rows (none: loading anew)
    std::shared_ptr<ui::View> panel_;
    std::shared_ptr<CCToggleView> toggleView_;
    std::shared_ptr<ui::View> allwaysShowView_;
    std::shared_ptr<CCTableView> tableView_;
    std::shared_ptr<NetworkHelper> networkHelper_;
    double panelHeight_ = 0;
};
