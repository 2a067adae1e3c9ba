#pragma once
#include <memory>
#include <string>
#include <vector>

#include "controls/CCButtonDelegate.h"
#include "controls/CCComboBoxDelegate.h"
#include "maintenance/FoldingList.h"
#include "ui/TextFieldDelegate.h"
#include "ui/ViewController.h"

class CCComboBox;
class TextField;

// The work items of one order: the part list and the system list are this
// one screen with the differences below as data. Each item shown gets its
// row in the result store; a tapped item opens its execution screen. The
// filter panel does not filter.
class DoTaskItemList : public ui::ViewController,
                       public FoldingList,
                       public CCComboBoxDelegate,
                       public ui::TextFieldDelegate {
public:
    struct Box {
        std::string caption;
        int tag;
        std::string refillKey;  // the record key the box is refilled from ("" : never)
    };
    struct Design {
        std::string title;
        std::vector<Box> boxes;
        double fieldY = 135;
        bool scanButton = true;
        double panelHeight = 165;
        double listBottom = 70;
        std::vector<std::string> titles, keys;
        int columnWidth = 80;
        bool reloadsOnAppear = true;  // else: loads once, when built
        bool deselects = false;
        bool placementOpens = true;  // "Operationtype" "布设" opens the placement screen
    };

    const std::string& taskId() const { return taskId_; }
    void setTaskId(std::string id) { taskId_ = std::move(id); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void clickAction(ui::View* sender);
    bool textFieldShouldReturn(ui::TextField* textField) override;

    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    const Design& design() const { return design_; }
    const std::vector<std::shared_ptr<CCComboBox>>& boxes() const { return boxes_; }
    TextField* keyWords() const { return keyWords_.get(); }

protected:
    explicit DoTaskItemList(Design design);
    std::string listUrl() const override;
    void rowsArrived() override;
    void loadFailed(const std::string& message) override;

private:
    Design design_;
    std::string taskId_;
    std::vector<std::shared_ptr<CCComboBox>> boxes_;
    std::shared_ptr<TextField> keyWords_;
};
