/*
 * Loads a list page by page through one request slot and keeps the rows. The header and footer
 * callbacks call load, which asks the list's hooks, moves the page number and sends the request;
 * the reply ends in pageRead, which checks it, keeps its rows and tells the list. The number moves
 * before the reply is known, so the failure paths there take it back. rowPages_ runs parallel to
 * rows_ and lets relist find the page to read again, on helpers of its own that leave the rows and
 * the page number alone.
 */
#include "kit/PageLoader.h"

#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/RunLoop.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/TableView.h"

PageLoader::PageLoader(Settings settings) : settings_(std::move(settings)) {}

PageLoader::~PageLoader() {
    // The completions of these helpers capture this loader, so they must not run once it is gone.
    for (auto& helper : relists_) helper->cancel();
    // The header and the footer may outlive the loader inside their table.
    if (header_) header_->beginRefreshingCallback = nullptr;
    if (footer_) footer_->beginRefreshingCallback = nullptr;
}

void PageLoader::attach(ui::TableView& table, bool withFooter) {
    header_ = ui::RefreshHeaderView::create();
    header_->setScrollView(&table);
    header_->beginRefreshingCallback = [this](ui::RefreshView*) {
        if (footer_ && footer_->isRefreshing()) footer_->endRefreshing();
        load(true);
    };
    header_->refreshStateChangeCallback = [](ui::RefreshView*, ui::RefreshView::State) {};
    header_->endStateChangeCallback = [](ui::RefreshView*) {};
    if (!withFooter) return;
    footer_ = ui::RefreshFooterView::create();
    footer_->setScrollView(&table);
    footer_->beginRefreshingCallback = [this](ui::RefreshView*) {
        if (header_ && header_->isRefreshing()) header_->endRefreshing();
        load(false);
    };
    footer_->refreshStateChangeCallback = [](ui::RefreshView*, ui::RefreshView::State) {};
    footer_->endStateChangeCallback = [](ui::RefreshView*) {};
}

void PageLoader::begin() {
    if (header_) header_->beginRefreshing();
}

void PageLoader::load(bool refresh) {
    if (!refresh && ended_) {
        endRefreshing(false);
        return;
    }
    // Asked before the number moves: a refusal leaves the page number as it was, so the later load
    // starts from the right page.
    if (readyForPage && !readyForPage(refresh)) return;
    if (refresh) {
        pageNo_ = 1;
        if (readyForFirstPage && !readyForFirstPage()) return;
    } else {
        // After page 3 a pull-up asks for page 4; if that fails, pageRead steps back to 3 and the
        // next pull-up asks for 4 again.
        ++pageNo_;
    }
    Page page = pageFor ? pageFor(pageNo_) : Page{};
    if (!settings_.queryName.empty())
        page.parameters.emplace_back(settings_.queryName, queryText ? queryText() : std::string());
    // The page is read off the loop when it is long: the loop gets it whole.
    newRequest();
    request_->readWithUrl(page.url, page.parameters, settings_.timeout,
                          [this, refresh](const std::optional<std::string>& data, std::optional<nlohmann::json> reply,
                                          bool ok, const std::string& message) {
                              // Valid JSON that is no object, such as a bare array, is treated as
                              // no reply and ends in the unreadable path of pageRead.
                              if (reply && !reply->is_object()) reply.reset();
                              pageRead(refresh, data, std::move(reply), ok, message);
                          });
}

void PageLoader::reloadForChoice() {
    if (header_ && header_->isRefreshing())
        load(true);  // cancels the earlier choice's request: its rows never arrive
    else
        begin();
}

void PageLoader::newRequest() {
    if (request_) request_->cancel();
    // A dropped helper completes nothing, so the reply never outlives this loader.
    request_ = BNetworkHelper::create();
    request_->setReplyLimits(settings_.limits);
}

void PageLoader::send(const std::string& url, const BNetworkHelper::Parameters& parameters, double timeout,
                      BNetworkHelper::Ended ended) {
    // Shares the slot with the page loads, so a page still in flight is cancelled. The page number
    // and the spinners are left to the caller.
    newRequest();
    request_->getWithUrl(url, parameters, timeout, std::move(ended));
}

void PageLoader::cancel() {
    if (request_) request_->cancel();
    if (header_ && header_->isRefreshing()) header_->endRefreshing();
    if (footer_ && footer_->isRefreshing()) footer_->endRefreshing();
}

void PageLoader::endRefreshing(bool refresh) {
    if (refresh) {
        if (header_) header_->endRefreshing();
    } else if (footer_) {
        footer_->endRefreshing();
    }
}

void PageLoader::setEnded(bool ended) {
    ended_ = ended;
    if (footer_) footer_->setEnded(ended);
}

// Empties both parallel arrays together. The page number and the ended mark stay, so a list that
// wants its rows back loads page 1.
void PageLoader::clear() {
    rows_ = nlohmann::json::array();
    rowPages_.clear();
    if (rowsChanged) rowsChanged();
}

void PageLoader::relist(const std::string& idKey, const std::string& id, Relisted relisted) {
    if (id.empty() || !pageFor) return;
    std::int64_t pageNo = 1;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (ServerReply::id(rows_[i], idKey) == id) {
            // The list can add rows in place through rows(), so a row may have no page noted; page
            // 1 is then asked for, as it is when the id is not among the rows.
            if (i < rowPages_.size()) pageNo = rowPages_[i];
            break;
        }
    Page page = pageFor(pageNo);
    if (!settings_.queryName.empty())
        page.parameters.emplace_back(settings_.queryName, queryText ? queryText() : std::string());
    if (relists_.size() >= kRelists) {
        relists_.front()->cancel();
        relists_.erase(relists_.begin());
    }
    auto helper = BNetworkHelper::create();
    helper->setReplyLimits(settings_.limits);
    relists_.push_back(helper);
    // A bare pointer, used only to find the entry in relists_. Capturing the shared pointer would
    // make the helper's own completion keep the helper alive.
    BNetworkHelper* self = helper.get();
    helper->readWithUrl(page.url, page.parameters, settings_.timeout,
                        [this, self, idKey, id, relisted = std::move(relisted)](
                            const std::optional<std::string>&, std::optional<nlohmann::json> reply, bool ok,
                            const std::string&) {
                            // The helper outlives its own completion: let go of afterwards.
                            for (auto it = relists_.begin(); it != relists_.end(); ++it)
                                if (it->get() == self) {
                                    os::RunLoop::main().post([done = std::move(*it)] {});
                                    relists_.erase(it);
                                    break;
                                }
                            const nlohmann::json* rows = ok && reply ? ServerReply::rowsIn(*reply, settings_.limits) : nullptr;
                            const nlohmann::json* found = nullptr;
                            if (rows)
                                for (const auto& row : *rows) {
                                    if (ServerReply::id(row, idKey) != id) continue;
                                    if (found) {
                                        found = nullptr;
                                        break;
                                    }
                                    found = &row;
                                }
                            // The row lives inside this completion's reply, so the receiver must
                            // copy what it wants to keep after the call.
                            relisted(found);
                        });
}

void PageLoader::pageArrived(bool refresh, const std::optional<std::string>& data, bool ok,
                             const std::string& message) {
    pageRead(refresh, data, ok ? ServerReply::object(data) : std::nullopt, ok, message);
}

void PageLoader::pageRead(bool refresh, const std::optional<std::string>& data, std::optional<nlohmann::json> reply,
                          bool ok, const std::string& message) {
    // Done before any check, so the spinner stops on every outcome below.
    endRefreshing(refresh);
    auto tell = [this](const std::string& text) {
        if (!speaks || speaks()) ScreenSession::toast(text);
    };
    if (!ok) {
        // A failed refresh goes from 1 to 0, so the next pull-up asks for page 1.
        --pageNo_;
        tell(message);
        return;
    }
    if (received) received(data.value_or(std::string()));
    if (reply && answered) answered(*reply, refresh);
    nlohmann::json* rows = reply ? ServerReply::rowsIn(*reply, settings_.limits) : nullptr;
    if (!rows || (readable && !readable(*reply))) {
        --pageNo_;
        tell("获取数据失败");
        return;
    }
    // A further page of rows all listed already brings nothing.
    if (!refresh && !rows->empty() && !ServerReply::anyNew(*rows, rows_)) *rows = nlohmann::json::array();
    // A page with rows also takes the mark away, which is how a refresh lets pull-ups run again
    // after the end.
    setEnded(rows->empty());
    if (rows->empty()) {
        // The text depends on the page number, so it must be chosen before the number steps back.
        tell(pageNo_ == 1 ? "暂无相关数据" : "没有更多数据");
        if (settings_.emptyPageStepsBack) --pageNo_;
    }
    // The list may change the rows here, but the ended mark is already set from what the server
    // sent.
    if (arrived) arrived(*reply, *rows, refresh);
    // The rows move out of the reply, which is not read again.
    if (refresh) rowPages_.clear();
    // Evens out the notes before the new rows are added, giving 1 to rows the list put in itself.
    // With 40 rows kept and 20 arriving as page 3, the size goes to 40 here and to 60 below, where
    // the last 20 entries become 3.
    rowPages_.resize(refresh ? 0 : rows_.size(), 1);
    if (refresh && rows->is_array()) {
        rows_ = std::move(*rows);
    } else {
        // Rows that come as something other than an array are gathered one by one, so what is kept
        // starts as an array.
        if (refresh) rows_ = nlohmann::json::array();
        for (auto& row : *rows) rows_.push_back(std::move(row));
    }
    rowPages_.resize(rows_.size(), pageNo_);
    if (rowsChanged) rowsChanged();
}
