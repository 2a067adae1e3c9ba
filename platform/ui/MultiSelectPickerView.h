#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/MultiSelectPickerViewDelegate.h"
#include "ui/TableViewDataSource.h"
#include "ui/TableViewDelegate.h"
#include "ui/View.h"

namespace ui {

class Button;
class TableView;

// A list of entries to check and uncheck, shown over the key window: a bar
// with "取消" and "确定" above a table of the entries. A tap on a row checks
// or unchecks it; "确定" hands the delegate the checked entries and their
// positions, "取消" hands nothing; both take the picker away.
class MultiSelectPickerView : public View, public TableViewDataSource, public TableViewDelegate {
public:
    static constexpr double kBarHeight = 44;
    static constexpr double kRowHeight = 40;

    MultiSelectPickerView(const Rect& frame, std::vector<std::string> entries);

    MultiSelectPickerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MultiSelectPickerViewDelegate* d) { delegate_ = d; }
    const std::vector<std::string>& entries() const { return entries_; }

    // Adds the picker to the key window (when it is not on one yet) and shows it.
    void show();
    void confirm();
    void cancel();

    bool isChecked(int position) const;
    void setChecked(int position, bool checked);
    // Checked positions in entry order.
    std::vector<int> checkedPositions() const;

    TableView* tableView() const { return table_.get(); }
    Button* confirmButton() const { return confirm_.get(); }
    Button* cancelButton() const { return cancel_.get(); }

    int numberOfRowsInSection(TableView* tableView, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void layoutSubviews() override;

private:
    void dismiss();
    std::vector<std::string> entries_;
    std::vector<bool> checked_;
    MultiSelectPickerViewDelegate* delegate_ = nullptr;
    std::shared_ptr<View> bar_;
    std::shared_ptr<Button> cancel_, confirm_;
    std::shared_ptr<TableView> table_;
};

}  // namespace ui
