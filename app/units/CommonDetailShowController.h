#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/ScreenFrameController.h"

// The detail host: shows one record in the detail view of a number, under
// that view's title, the detail view being the screen's whole view. Set the
// record and the number before the screen's view loads.
class CommonDetailShowController : public ScreenFrameController {
public:
    // Makes a detail view for the frame and the record.
    using Factory = std::function<std::shared_ptr<ui::View>(const ui::Rect&, const nlohmann::json&)>;

    CommonDetailShowController() : ScreenFrameController(TabBar::Leave) {}

    const nlohmann::json& mDict() const { return mDict_; }
    void setMDict(nlohmann::json dict) { mDict_ = std::move(dict); }
    int detailView() const { return detailView_; }
    // Numbers 5 and 6 hide the tab container's strip; the others leave it.
    void setDetailView(int number);

    // The title of a number ("" for a number without a view).
    static std::string titleFor(int number);
    // Adds or replaces the detail view of a number.
    static void registerDetailView(int number, Factory factory);

    void loadView() override;
    void viewDidLoad() override;

private:
    static std::map<int, Factory>& factories();

    nlohmann::json mDict_ = nlohmann::json::object();
    int detailView_ = -1;
};
