#pragma once
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/TextViewDelegate.h"
#include "ui/View.h"

class AddConsumablesViewDelegate;
namespace ui {
class TextView;
class ViewController;
}  // namespace ui

// The entry of one consumable: name, model, unit and quantity, "确定",
// "取消" and a close button. It grows into place when shown. Its screen is
// held weakly (the screen holds the entry while it is open).
class AddConsumablesView : public ui::View, public ui::TextViewDelegate {
public:
    enum Tag { Close = 101, Confirm = 102, Cancel = 103 };
    static const std::vector<std::string>& keys();  // "haocai", "xinghao", "danwei", "shuliang"

    explicit AddConsumablesView(const ui::Rect& frame);

    void clinck(ui::View* sender);
    // {"haocai": ..., "xinghao": ..., "danwei": ..., "shuliang": ...} as typed.
    nlohmann::json getContents() const;
    // The appearing animation: from 1.5 times its size and transparent to its own.
    void appear();

    std::shared_ptr<ui::ViewController> controller() const { return controller_.lock(); }
    void setController(const std::shared_ptr<ui::ViewController>& c) { controller_ = c; }
    AddConsumablesViewDelegate* consumablesdelegate() const { return consumablesdelegate_; }
    void setConsumablesdelegate(AddConsumablesViewDelegate* d) { consumablesdelegate_ = d; }
    const std::vector<std::shared_ptr<ui::TextView>>& inputViewArray() const { return inputViewArray_; }

    bool textViewShouldChangeTextInRange(ui::TextView* textView, ui::Range range, const std::string& text) override;
    void textViewDidEndEditing(ui::TextView* textView) override;

private:
    void loadSubView();

    std::vector<std::shared_ptr<ui::TextView>> inputViewArray_;
    std::weak_ptr<ui::ViewController> controller_;
    AddConsumablesViewDelegate* consumablesdelegate_ = nullptr;
};
