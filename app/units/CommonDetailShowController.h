#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/ViewController.h"

namespace ui {
class Button;
class View;
}  // namespace ui
class CCLabel;

// The detail host: shows one record in the detail view of a number, under
// that view's title, the detail view being the screen's whole view. Set the
// record and the number before the screen's view loads.
class CommonDetailShowController : public ui::ViewController {
public:
    // Makes a detail view for the frame and the record.
    using Factory = std::function<std::shared_ptr<ui::View>(const ui::Rect&, const nlohmann::json&)>;

    CommonDetailShowController();

    const nlohmann::json& mDict() const { return mDict_; }
    void setMDict(nlohmann::json dict) { mDict_ = std::move(dict); }
    int detailView() const { return detailView_; }
    void setDetailView(int number) { detailView_ = number; }

    // The title of a number ("" for a number without a view).
    static std::string titleFor(int number);
    // Adds or replaces the detail view of a number.
    static void registerDetailView(int number, Factory factory);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void clickAction(ui::View* sender);

    ui::Button* backButton() const { return back_.get(); }
    CCLabel* titleLabel() const { return titleLabel_.get(); }

private:
    static std::map<int, Factory>& factories();

    nlohmann::json mDict_ = nlohmann::json::object();
    int detailView_ = -1;
    std::shared_ptr<ui::Button> back_;
    std::shared_ptr<CCLabel> titleLabel_;
};
