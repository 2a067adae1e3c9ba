#pragma once
#include <memory>
#include <string>
#include <vector>

#include "controls/CCButtonDelegate.h"
#include "controls/CCComboBoxDelegate.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/TableView.h"

// The drop-down list: a face showing the chosen string; a tap opens a short
// list of the strings right under the face, in the key window above
// everything, over a full-screen backdrop that closes it.
class CCComboBox : public ui::View,
                   public ui::TableViewDataSource,
                   public ui::TableViewDelegate,
                   public CCButtonDelegate {
public:
    static constexpr double kRowHeight = 30;
    static constexpr unsigned kDefaultMaxLines = 6;

    explicit CCComboBox(const ui::Rect& frame);
    ~CCComboBox() override;

    // Replaces the items; a non-empty list shows item 0 and reports index 0.
    void setDataArray(const std::vector<std::string>& items);
    const std::vector<std::string>& getDataArray() const { return _dataArray; }
    // The text the face shows (empty before any item was shown).
    std::string getComboBoxSelectedItem() const;
    void setComboBoxSelected(unsigned index) { setComboBoxSelected(index, true); }
    // An index beyond the items is ignored; `tell` reports it to the delegate.
    void setComboBoxSelected(unsigned index, bool tell);
    void setComboBoxShowMaxLine(unsigned count);
    void setComboBoxBackgroundImage(std::shared_ptr<ui::Image> image, unsigned state);
    void setComboBoxFrame(const ui::Rect& frame);

    // The face's action: opens the list.
    void clickAction(ui::View* sender) override;
    void fadeIn();
    void fadeOut();

    CCComboBoxDelegate* delegate() const { return _delegate; }
    void setDelegate(CCComboBoxDelegate* delegate) { _delegate = delegate; }

    unsigned currentRow() const { return _currentRow; }
    ui::Button* button() const { return _button.get(); }
    // The list and its backdrop (nullptr before the first tap).
    ui::TableView* tableView() const { return _tableView.get(); }
    ui::Control* overlayView() const { return _overlayView.get(); }
    bool isOpen() const { return _tableView && _tableView->superview(); }

    // The list's rows.
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

private:
    void fitPopupHeight(unsigned lines);

    std::shared_ptr<ui::Button> _button;
    std::shared_ptr<ui::TableView> _tableView;
    unsigned _currentRow = 0;
    unsigned _rowMaxLines = 0;
    std::shared_ptr<ui::Control> _overlayView;
    std::vector<std::string> _dataArray;
    CCComboBoxDelegate* _delegate = nullptr;
};
