#pragma once
#include <memory>

#include <nlohmann/json.hpp>

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"
#include "ui/View.h"

class TextField;
class WholeList;
namespace ui {
class RefreshHeaderView;
class TableView;
class ViewController;
}  // namespace ui

// The user's check-ins, sent whole: date, time and description, narrowed on
// the device by a keyword in the date. Every load (pull-down, or the page
// shown again) shows all records; the keyword stays in its field. A tap
// opens the check-in's detail.
class AttendanceRecord : public ui::View {
public:
    static constexpr double kTimeout = 25, kKeywordRow = 32;

    explicit AttendanceRecord(const ui::Rect& frame);
    ~AttendanceRecord() override;

    // The screen that pushes the detail.
    void setController(ui::ViewController* controller);
    // Loads the records again (always replacing them).
    void requestIsRefresh(bool refresh);
    // "查询": the records whose date holds the keyword.
    void clickAction(ui::View* sender);

    const nlohmann::json& allRows() const;
    const nlohmann::json& shownRows() const;
    TextField* textField() const { return _textField.get(); }
    ui::TableView* tableView() const;
    ui::RefreshHeaderView* header() const;

private:
    std::unique_ptr<WholeList> list_;
    std::shared_ptr<TextField> _textField;
    CCMutableDDictionary _ddict;
    CCLocalQuery _localQuery;
};
