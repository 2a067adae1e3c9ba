#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "maintenance/TaskDbHelper.h"
#include "kit/KeyboardShift.h"
#include "kit/StoreRetry.h"
#include "ui/TextFieldDelegate.h"
#include "ui/ViewController.h"

class CCButton;
class CCLabel;
namespace ui {
class MarqueeLabel;
class ScrollView;
class TextField;
}  // namespace ui

// One work order: who works on it, its fields, a link to its networked
// unit's record, the counters of its items' results in the local store
// (counted each time the screen shows) and the way into its item list.
class MaintenanceInfoController : public ui::ViewController, public ui::TextFieldDelegate {
public:
    static const std::vector<std::string>& titleArray();
    static const std::vector<std::string>& busheTitleArray();
    // The counter values of an order from its stored items: six for a
    // placement order ("布设"), nine for any other, in caption order.
    static std::vector<std::string> counterValues(const std::vector<TaskDbHelper::Result>& rows,
                                                  const std::string& tasktype, const std::string& total);

    // Said where the counters would be while the local store cannot be read
    // (never counts of 0); it is read again this often.
    static constexpr const char* kStoreUnreadable = "本地数据暂时无法读取，任务情况未能统计，稍后自动重试。";
    static constexpr double kStoreRetry = StoreRetry::kInterval;

    MaintenanceInfoController();

    const nlohmann::json& dictionary() const { return dictionary_; }
    void setDictionary(nlohmann::json record) { dictionary_ = std::move(record); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void clickAction(ui::View* sender);
    void goTaskList();

    void textFieldDidBeginEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;

    ui::ScrollView* scrollView() const { return scrollView_.get(); }
    // Caption and value of each counter shown.
    const std::vector<std::shared_ptr<CCLabel>>& counterLabels() const { return counterLabels_; }
    std::vector<std::string> counterTexts() const;
    // Counts the order's stored item results again into the counters.
    void recount();
    // The note in place of the counters ("" while they show).
    std::string storeNote() const;
    ui::MarqueeLabel* unitLabel() const { return unitLabel_.get(); }
    ui::TextField* noteField() const { return noteField_.get(); }

private:
    std::string text(const std::string& key) const;
    std::shared_ptr<CCLabel> row(double x, double y, double width, const std::string& caption, const std::string& value);
    std::shared_ptr<CCButton> button(const ui::Rect& frame, int style, const std::string& title, int tag);

    nlohmann::json dictionary_ = nlohmann::json::object();
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::vector<std::shared_ptr<CCLabel>> counterLabels_;
    std::shared_ptr<CCLabel> storeNote_;
    StoreRetry storeRetry_;
    std::shared_ptr<ui::MarqueeLabel> unitLabel_;
    std::shared_ptr<ui::TextField> noteField_;
    KeyboardShift shift_;
};
