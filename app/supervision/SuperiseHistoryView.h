/*
 * Declares a paged list view that is its own table data source and delegate. Its rows and page
 * number live in the PageLoader, and rows() hands out a reference to them, so the view keeps no
 * copy that could fall out of step. Instances come from create, which runs build before anyone can
 * use the controls.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCToggleViewDelegate.h"
#include "kit/PageLoader.h"
#include "ui/TableView.h"
#include "ui/View.h"

class CCComboBox;
class CCLabel;
class CCToggleView;
class TextField;
namespace ui {
class ViewController;
}

// The account's performed inspections ("历史作业"), ten to a page, filtered
// by the server (grid cell, unit type, result, keyword), with the four
// counters the server computes and rows coloured by result. A failed page
// is asked for again by the next pull-up.
class SuperiseHistoryView : public ui::View,
                            public CCToggleViewDelegate,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
public:
    // Three drop-down rows and the keyword row, 28 points apart from 3: 3 + 28 * 4 = 115.
    static constexpr double kPanelHeight = 115;
    // Used both for the page requests and for the request for the drop-down choices.
    static constexpr double kTimeout = 40;
    enum Tag { Query = 0 };

    static std::shared_ptr<SuperiseHistoryView> create(const ui::Rect& frame, ui::ViewController* controller);
    ~SuperiseHistoryView() override;

    // The flag goes straight to the loader; the query button and the notification pass true.
    void requestIsRefresh(bool refresh) { pages_.load(refresh); }
    void requestSearchArray();
    void clickAction(ui::View* sender);
    void toggleAction(CCToggleView* toggleView) override;

    const nlohmann::json& rows() const { return pages_.rows(); }
    std::int64_t pageNo() const { return pages_.pageNo(); }
    PageLoader& pages() { return pages_; }
    // at throws for an index outside the four counters, as it does in comboBox for the three
    // boxes.
    CCLabel* counterLabel(int index) const { return labels_.at(index).get(); }
    CCComboBox* comboBox(int index) const { return boxes_.at(index).get(); }
    TextField* keyWords() const { return _keyWords.get(); }
    ui::TableView* tableView() const { return tableView_.get(); }

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 40; }
    void willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

private:
    SuperiseHistoryView(const ui::Rect& frame, ui::ViewController* controller);
    void build();

    // Not owned and may be null; a tap on a row then opens nothing.
    ui::ViewController* controller_;
    PageLoader pages_;
    // Kept so that a new request or the destructor can cancel the one still running.
    std::shared_ptr<BNetworkHelper> options_;
    std::shared_ptr<CCToggleView> _toggleView;
    std::vector<std::shared_ptr<CCComboBox>> boxes_;
    std::shared_ptr<TextField> _keyWords;
    std::vector<std::shared_ptr<CCLabel>> labels_;
    std::shared_ptr<ui::View> allwaysShowView_, tableArea_;
    std::shared_ptr<ui::TableView> tableView_;
};
