#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCToggleViewDelegate.h"
#include "controls/CommonZBarControllerDelegate.h"
#include "kit/ListTable.h"
#include "kit/PageLoader.h"
#include "ui/TableView.h"
#include "ui/TextFieldDelegate.h"

namespace ui {
class RefreshFooterView;
class RefreshHeaderView;
class ViewController;
}  // namespace ui
class CCComboBox;
class CCLabel;
class CCToggleView;
class TextField;

// What a filtered, paged list is made of. The defaults are the fire-alarm
// list's; each screen states what it changes.
struct FilterListConfig {
    struct Filter {
        std::string caption;
        std::string allEntry = "--全部--";  // the first item; sent as ""
        std::string optionKey = {};        // top-level key of the option reply
    };
    std::string panelTitle;  // the panel's first line; empty: none
    ui::Rect titleFrame{5, 3, 120, 25};
    std::vector<Filter> filters;
    double panelHeight = 87;
    double firstRowY = 31, rowPitch = 28;
    double captionWidth = 80;
    double boxX = 85;
    double lastBoxInset = 75;  // from the screen's right edge to the last box's
    double buttonInset = 65, buttonWidth = 60;
    int queryTag = 0;
    double barHeight = 32;

    // A keyword row 27 points under the last drop-down: the field (as wide
    // as the screen less 100), "扫描" and "查询" (40 by 25 at the screen's
    // width less 90 and 45). Its "查询" carries queryTag.
    struct KeywordRow {
        std::string placeholder;
        int scanTag = 1;
        bool popAnimated = true;  // the scanner leaves animated
    };
    std::optional<KeywordRow> keyword;
    // A bar of the server's three counters over the column titles.
    bool counters = false;

    std::string optionPath;    // "%@": the account
    std::string pagePath;      // "%@" (if any): the account, "%i": the page
    std::string accountParam;  // sends the account under this name before the query text
    std::string queryName = "search";  // the parameter of the query text
    std::vector<ListColumn> columns;

    bool emptyPageStepsBack = false;     // an empty page takes the page number back
    double pageTimeout = 40;             // seconds a page may take
    bool queryClearsList = true;         // "查询" empties the list at once...
    bool queryWhileRefreshing = false;   // ...and is ignored while page 1 loads

    // The device lists' panel and paging: 75-point captions, rows 27 apart,
    // an empty page steps back, "查询" reloads page 1 and keeps the rows.
    static FilterListConfig devices() {
        FilterListConfig c;
        c.rowPitch = 27;
        c.captionWidth = 75;
        c.boxX = 80;
        c.lastBoxInset = 65;
        c.buttonInset = 60;
        c.buttonWidth = 55;
        c.emptyPageStepsBack = true;
        c.queryClearsList = false;
        c.queryWhileRefreshing = true;
        return c;
    }
};

// The filtered, paged list: a folding filter panel over a column-title bar
// and a table. The filter options are asked for once, then pages by the
// paging rules of PageLoader with the query text of the drop-downs'
// choices. A tap on a row opens the screen recordScreenFor gives.
class FilterListView : public ui::View,
                       public CCToggleViewDelegate,
                       public CommonZBarControllerDelegate,
                       public ui::TextFieldDelegate,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate {
public:
    static constexpr double kOptionTimeout = 20, kPageTimeout = 40;

    // A list of class T, built.
    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        auto list = std::make_shared<T>(std::forward<Args>(args)...);
        list->build();
        return list;
    }
    // Builds the panel, the list area and the refresh controls; the header
    // starts refreshing, so the first load runs when the list first shows.
    void build();

    ui::ViewController* controller() const { return controller_; }
    void setController(ui::ViewController* controller) { controller_ = controller; }

    // true: page 1 (the options first while they have not arrived); false: the next page.
    void requestIsRefresh(bool refresh);
    void clickAction(ui::View* sender);
    void toggleAction(CCToggleView* toggleView) override;
    // The keyword row: a typed keyword counts once editing ends with a new
    // text; a scan resets the drop-downs and loads page 1 for the tag.
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void zbarController(CommonZBarController* controller, const std::string& info) override;
    // Each drop-down: its all-entry followed by the values, showing the all-entry.
    void updateComboBox(const std::vector<std::vector<std::string>>& values);

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return ListTable::kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    int type() const { return _type; }
    std::int64_t pageNo() const { return pages_.pageNo(); }
    bool isCoditionSuccess() const { return isCoditionSuccess_; }
    const nlohmann::json& rows() const { return pages_.rows(); }
    const std::vector<std::shared_ptr<CCComboBox>>& boxes() const { return boxes_; }
    CCToggleView* toggleView() const { return _toggleView.get(); }
    ui::View* listArea() const { return _allwaysShowView.get(); }
    ui::TableView* tableView() const { return _tableView.get(); }
    ui::RefreshHeaderView* header() const { return pages_.header(); }
    ui::RefreshFooterView* footer() const { return pages_.footer(); }
    PageLoader& pages() { return pages_; }
    TextField* keyWords() const { return _keyWords.get(); }
    // The counter labels: all, ending soon, expired (empty without counters).
    const std::vector<std::shared_ptr<CCLabel>>& counterLabels() const { return counters_; }
    // The typed keyword ("" after a scan), the scanned text ("" after typing),
    // and which came last: "0" typed, "1" scanned, "" neither yet.
    const std::string& typedKeyword() const { return keyword_; }
    const std::string& scannedTag() const { return scanned_; }
    const std::string& inputKind() const { return inputKind_; }
    // The "search" text of the drop-downs' current choices.
    virtual std::string searchText() const;

protected:
    FilterListView(const ui::Rect& frame, int type, FilterListConfig config);
    const FilterListConfig& config() const { return config_; }

    // The choice of a drop-down as sent ("" for its all-entry).
    std::string boxChoice(std::size_t box) const;
    // After the panel and the list were built.
    virtual void didBuild() {}
    // Every page reply that is a JSON object, rows or not.
    virtual void pageReplied(const nlohmann::json& reply, bool refresh) {}
    // The record screen of a tapped row (nullptr: none).
    virtual std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) = 0;
    // The option request; its reply goes to readOptions.
    virtual void requestOptions();
    // Takes the options in; false when the reply is refused.
    virtual bool readOptions(const nlohmann::json& reply);
    // The all-entry of a drop-down counts as no choice.
    virtual bool isAllEntry(std::size_t box, const std::string& text) const;
    // Sends a GET on the list's one request slot.
    void send(const std::string& url, const BNetworkHelper::Parameters& parameters, double timeout,
              BNetworkHelper::Ended ended) {
        pages_.send(url, parameters, timeout, std::move(ended));
    }
    // The option reply failed: the header stops and the user is told.
    void optionsFailed();
    void markOptionsRead() { isCoditionSuccess_ = true; }

private:

    int _type;
    FilterListConfig config_;
    ui::ViewController* controller_ = nullptr;
    std::vector<std::shared_ptr<CCComboBox>> boxes_;
    std::shared_ptr<CCToggleView> _toggleView;
    std::shared_ptr<TextField> _keyWords;
    std::vector<std::shared_ptr<CCLabel>> counters_;
    std::string _keyWordStr, keyword_, scanned_, inputKind_;
    std::shared_ptr<ui::View> _allwaysShowView;
    std::shared_ptr<ui::TableView> _tableView;
    PageLoader pages_;
    bool isCoditionSuccess_ = false;
};
