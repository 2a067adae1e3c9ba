#pragma once
#include <array>
#include <memory>
#include <string>

#include "controls/CCToggleViewDelegate.h"
#include "kit/WholeListController.h"

class CCLocalQuery;
class CCMutableDDictionary;
class CCRadioGroup;
class CCToggleView;
class PeriodKeywordRows;
class TextField;

// Fire-disaster records ("成灾记录"): the account's whole list, filtered on
// the device by a period and a keyword in the unit's name; a row opens the
// record in the detail host.
class FireDisastorController : public WholeListController, public CCToggleViewDelegate {
public:
    enum Tag { Back = 0, Query = 2 };
    FireDisastorController();
    ~FireDisastorController() override;

    void clickAction(ui::View* sender) override;
    void toggleAction(CCToggleView* toggleView) override;
    // A period option checked.
    void onCheckedChanged(CCRadioGroup* group, unsigned index);
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;

    // The conditions: [0] the period "from Φ to", [1] the unit keyword.
    std::array<std::string, 2> searchArray() const;
    CCRadioGroup* periodGroup() const;
    TextField* keyWords() const;
    CCToggleView* toggleView() const { return _toggleView.get(); }

    // "Firetime" written with "-" in place of "/".
    static void normalizeFiretime(nlohmann::json& record);

protected:
    BNetworkHelper::Parameters parameters() const override;
    double buildPanel() override;
    void rowsArrived(nlohmann::json& rows) override;
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;

private:
    std::unique_ptr<CCMutableDDictionary> _ddict;
    std::unique_ptr<CCLocalQuery> _localQuery;
    std::unique_ptr<PeriodKeywordRows> rows_;
    std::shared_ptr<CCToggleView> _toggleView;
};
