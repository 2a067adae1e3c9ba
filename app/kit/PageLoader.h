#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Common/BNetworkHelper.h"

namespace ui {
class RefreshFooterView;
class RefreshHeaderView;
class TableView;
}  // namespace ui

// The paging rules of every list the server sends page by page. A pull-down
// asks for page 1 and replaces the rows, a pull-up asks for the next page
// and appends them; the header and the footer end each other's spinner.
// One request slot: a new request cancels the one in flight, which then
// reports nothing. A failed or unreadable page takes the page number back;
// an empty page says "暂无相关数据" (page 1) or "没有更多数据" and, where the
// list wants it, takes the number back too. A further page whose rows are
// all listed already (a server that ignores the page number) is an empty
// one and adds nothing. After an empty page the list has ended: the footer
// says "没有更多数据" and nothing more is asked until page 1 is loaded again.
// A page past its byte or row cap (Settings::limits) fails like an
// unreadable one and changes no row. A long page is read off the loop
// (BNetworkHelper::readWithUrl) and handed back whole.
class PageLoader {
public:
    struct Settings {
        std::string queryName = "search";  // the parameter of the query text ("": none)
        bool emptyPageStepsBack = false;   // an empty page takes the page number back
        double timeout = 40;
        // Its replies' byte and row caps: past them a page is a failed one.
        ReplyEnvelope::Limits limits = ReplyEnvelope::kPage;
    };
    // Where a page is asked for: the address and the parameters that go
    // before the query text.
    struct Page {
        std::string url;
        BNetworkHelper::Parameters parameters;
    };

    explicit PageLoader(Settings settings);
    ~PageLoader();
    PageLoader(const PageLoader&) = delete;
    PageLoader& operator=(const PageLoader&) = delete;

    // What the list supplies. Only pageFor is required.
    std::function<Page(std::int64_t pageNo)> pageFor;
    // The query text, sent under the settings' name after the page's parameters.
    std::function<std::string()> queryText;
    // Asked before page 1: false when the list first loads what page 1 needs
    // (filter options) on the request slot and calls load(true) once it has.
    std::function<bool()> readyForFirstPage;
    // Asked before any page, pull-ups included, before the page number moves:
    // false when the list first loads what every page needs on the request
    // slot; it then ends the asking control's spinner itself.
    std::function<bool(bool refresh)> readyForPage;
    // Every page reply's text as it came, before it is read.
    std::function<void(const std::string& text)> received;
    // Whether a page reply that is a JSON object with rows can be read as a
    // whole (its status, counters, ...); an unreadable one counts as failed.
    std::function<bool(const nlohmann::json& reply)> readable;
    // A readable page reply as a whole and its rows, before the rows are kept
    // (the list may read more of the reply, or change the rows).
    std::function<void(const nlohmann::json& reply, nlohmann::json& rows, bool refresh)> arrived;
    // Every page reply that is a JSON object, before its rows are read
    // (also one without readable rows).
    std::function<void(const nlohmann::json& reply, bool refresh)> answered;
    // The rows changed (after they are kept, and after clear()).
    std::function<void()> rowsChanged;
    // Whether a failed or empty load is told to the user (unset: always);
    // a list out of sight keeps quiet, so its reload does not talk over
    // what the screen in sight just said.
    std::function<bool()> speaks;

    // Adds the pull-down header (and the pull-up footer) to the table.
    void attach(ui::TableView& table, bool withFooter = true);
    // The header starts refreshing: the first load runs when the list first shows.
    void begin();

    // true: page 1; false: the next page.
    void load(bool refresh);
    // Page 1 of a new choice (a period, a category): a load under way is of
    // the earlier choice and is replaced at once; otherwise the header starts.
    void reloadForChoice();
    // Sends a GET on the request slot, cancelling the one in flight.
    void send(const std::string& url, const BNetworkHelper::Parameters& parameters, double timeout,
              BNetworkHelper::Ended ended);
    // Cancels the request in flight; the spinners come to rest.
    void cancel();
    // Ends the header's spinner (refresh) or the footer's.
    void endRefreshing(bool refresh);
    // Empties the rows.
    void clear();
    // Reads again, off the request slot, the page the first kept row whose
    // `idKey` reads `id` came from, and hands over that row as the page lists
    // it now; nothing when the page cannot be read, or lists that id other
    // than once. For a change whose outcome is unknown: the list then shows
    // what the server holds. At most kRelists run; a further one drops the
    // oldest. Dropping the loader drops them.
    using Relisted = std::function<void(const nlohmann::json* row)>;
    static constexpr std::size_t kRelists = 4;
    void relist(const std::string& idKey, const std::string& id, Relisted relisted);

    const Settings& settings() const { return settings_; }
    const nlohmann::json& rows() const { return rows_; }
    // The rows kept, for a list that changes them in place (it redraws them itself).
    nlohmann::json& rows() { return rows_; }
    std::int64_t pageNo() const { return pageNo_; }
    // An empty page came: no further page is asked for until a reload.
    bool ended() const { return ended_; }
    ui::RefreshHeaderView* header() const { return header_.get(); }
    // The request slot's helper (the last request's, in flight or ended).
    const std::shared_ptr<BNetworkHelper>& request() const { return request_; }
    ui::RefreshFooterView* footer() const { return footer_.get(); }

    // A page reply as the request slot hands it over: read, its rows kept
    // (replacing them on a refresh) and the list told.
    void pageArrived(bool refresh, const std::optional<std::string>& data, bool ok, const std::string& message);
    // The same with the reply already read as a JSON object (nothing when it is none).
    void pageRead(bool refresh, const std::optional<std::string>& data, std::optional<nlohmann::json> reply, bool ok,
                  const std::string& message);

private:
    void newRequest();
    void setEnded(bool ended);

    Settings settings_;
    std::shared_ptr<ui::RefreshHeaderView> header_;
    std::shared_ptr<ui::RefreshFooterView> footer_;
    std::shared_ptr<BNetworkHelper> request_;
    nlohmann::json rows_ = nlohmann::json::array();
    std::vector<std::int64_t> rowPages_;  // the page each kept row came from
    std::vector<std::shared_ptr<BNetworkHelper>> relists_;
    std::int64_t pageNo_ = 0;
    bool ended_ = false;
};
