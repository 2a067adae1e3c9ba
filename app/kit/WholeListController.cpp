/*
 * Joins a WholeList to a screen by forwarding the list's callbacks to virtual methods, which a
 * subclass overrides. viewDidLoad() has the panel built first, because its returned height decides
 * where the list begins; leaving the screen cancels the load in flight.
 */
#include "kit/WholeListController.h"

#include "ui/Screen.h"

WholeListController::WholeListController(TabBar tabBar, std::string title, std::vector<ListColumn> columns,
                                         std::string path)
    : ScreenFrameController(tabBar), title_(std::move(title)), list_(std::move(columns), std::move(path)) {
    // The lambdas are only stored here. Calling parameters() during this constructor would fail,
    // as it is pure until the subclass is built.
    list_.parameters = [this] { return parameters(); };
    list_.replied = [this](const nlohmann::json& reply) { replyArrived(reply); };
    list_.rowsArrived = [this](nlohmann::json& rows) { rowsArrived(rows); };
    list_.recordScreenFor = [this](const nlohmann::json& row) { return recordScreenFor(row); };
    list_.rowShown = [this](ui::TableView* table, ui::TableViewCell* cell, const ui::IndexPath& indexPath) {
        willDisplayCell(table, cell, indexPath);
    };
    list_.setController(this);
}

void WholeListController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle(title_);
    double top = buildPanel();
    _allwaysShowView = std::make_shared<ui::View>(ui::Rect(0, top, view()->bounds().width(), pageHeight() - top));
    _allwaysShowView->setAutoresizingMask(ui::View::FlexibleHeight);
    view()->insertSubview(_allwaysShowView, 0);
    list_.attach(*_allwaysShowView);
}

void WholeListController::viewDidDisappear(bool animated) {
    // A cancelled request reports nothing: the header comes to rest here.
    list_.cancel();
}
