#pragma once
#include <array>
#include <memory>
#include <string>

#include "controls/CCRadioGroupDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "kit/WholeListController.h"
#include "ui/TextFieldDelegate.h"

class CCLocalQuery;
class CCMutableDDictionary;
class CCRadioGroup;
class CCToggleView;
class TextField;

// Fire-disaster records ("成灾记录"): the account's whole list, filtered on
// the device by a period and a keyword in the unit's name; a row opens the
// record in the detail host.
class FireDisastorController : public WholeListController,
                               public CCToggleViewDelegate,
                               public CCRadioGroupDelegate,
                               public ui::TextFieldDelegate {
public:
    enum Tag { Back = 0, Query = 2 };
    FireDisastorController();
    ~FireDisastorController() override;

    void clickAction(ui::View* sender) override;
    void toggleAction(CCToggleView* toggleView) override;
    void onCheckedChanged(CCRadioGroup* group, unsigned index) override;
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;

    // The conditions: [0] the period "from Φ to", [1] the unit keyword.
    const std::array<std::string, 2>& searchArray() const { return _searchArray; }
    CCRadioGroup* periodGroup() const { return radio_.get(); }
    TextField* keyWords() const { return _keyWords.get(); }
    CCToggleView* toggleView() const { return _toggleView.get(); }

    // "Firetime" written with "-" in place of "/".
    static void normalizeFiretime(nlohmann::json& record);

protected:
    BNetworkHelper::Parameters parameters() const override;
    double buildPanel() override;
    void rowsArrived(nlohmann::json& rows) override;
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;

private:
    std::array<std::string, 2> _searchArray;
    std::string _keyWordStr;
    std::unique_ptr<CCMutableDDictionary> _ddict;
    std::unique_ptr<CCLocalQuery> _localQuery;
    std::shared_ptr<CCRadioGroup> radio_;
    std::shared_ptr<TextField> _keyWords;
    std::shared_ptr<CCToggleView> _toggleView;
};
