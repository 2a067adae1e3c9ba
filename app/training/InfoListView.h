#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "kit/PageLoader.h"
#include "kit/SegmentContainerController.h"
#include "ui/TableView.h"

namespace ui {
class ViewController;
}

// A paged list of the information section: a plain table of fixed-height
// rows from a given top to the view's bottom, paged by PageLoader (pull-down
// page 1, pull-up the next page), and a tap that pushes the row's detail
// screen on the host screen's navigation stack.
class InfoListView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr double kTimeout = 40;

    // A list of class T, built: it loads page 1 when it first shows.
    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        auto list = std::make_shared<T>(std::forward<Args>(args)...);
        list->build();
        return list;
    }
    // A kept segment of a host screen showing a list of class T.
    template <class T>
    static SegmentContainerController::Segment segment(const std::string& title, ui::ViewController* host) {
        return {title, SegmentContainerController::Mode::Kept, [host](const ui::Rect& frame) {
                    auto list = make<T>(frame);
                    list->setController(host);
                    return std::static_pointer_cast<ui::View>(list);
                }};
    }

    ui::ViewController* controller() const { return controller_; }
    void setController(ui::ViewController* controller) { controller_ = controller; }

    // true: page 1, replacing the rows; false: the next page.
    virtual void requestIsRefresh(bool refresh) { pages_.load(refresh); }

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    std::int64_t pageNo() const { return pages_.pageNo(); }
    const nlohmann::json& rows() const { return pages_.rows(); }
    ui::TableView* tableView() const { return _tableView.get(); }
    ui::RefreshHeaderView* header() const { return pages_.header(); }
    ui::RefreshFooterView* footer() const { return pages_.footer(); }
    PageLoader& pages() { return pages_; }

protected:
    InfoListView(const ui::Rect& frame, PageLoader::Settings settings, double rowHeight);
    // Adds what goes above the table, then the table from tableTop down, and
    // starts the header: the first load runs when the list first shows.
    void build();
    virtual double buildTop() { return 0; }

    // A record's row height: the list's own, unless the row needs more.
    virtual double rowHeightFor(const nlohmann::json&) { return rowHeight_; }
    // The cell of a record (reused by "cellIdentifier").
    virtual std::shared_ptr<ui::TableViewCell> cellFor(ui::TableView& table, const nlohmann::json& record) = 0;
    // The detail screen of a tapped record (nullptr: none).
    virtual std::shared_ptr<ui::ViewController> detailFor(const nlohmann::json& record) = 0;

private:
    PageLoader pages_;
    double rowHeight_;
    ui::ViewController* controller_ = nullptr;
    std::shared_ptr<ui::TableView> _tableView;
};
