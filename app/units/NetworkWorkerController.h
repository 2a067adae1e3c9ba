/*
 * Keeps a unit's practitioner list together with the filter that runs over it on the device. The
 * unit's name goes into the request through parameters(), so it must be set before loading starts.
 * Category and keyword gather in _searchArray through the combo box and text field callbacks, and
 * clickAction applies them to the rows.
 */
#pragma once
#include <array>
#include <memory>
#include <string>

#include "controls/CCComboBoxDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "kit/WholeListController.h"
#include "ui/TextFieldDelegate.h"

class CCComboBox;
class CCLocalQuery;
class CCMutableDDictionary;
class CCToggleView;
class TextField;

// A unit's practitioners ("从业人员"): the whole list by the unit's name,
// narrowed on the device by category and a keyword of the name; a row opens
// the person's record in the detail host.
class NetworkWorkerController : public WholeListController,
                                public CCComboBoxDelegate,
                                public CCToggleViewDelegate,
                                public ui::TextFieldDelegate {
public:
    // buildPanel gives Query to its button, and clickAction tells the button by it.
    enum Tag { Back = 0, Query = 2 };
    static constexpr const char* kAllTypes = "--全部人员类型--";
    static constexpr const char* kAllCategories = "--全部从业类别--";

    NetworkWorkerController();
    ~NetworkWorkerController() override;

    const std::string& unitName() const { return _unitName; }
    void setUnitName(std::string name) { _unitName = std::move(name); }

    void clickAction(ui::View* sender) override;
    void selected(CCComboBox* comboBox, unsigned index) override;
    void toggleAction(CCToggleView* toggleView) override;
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;

    // [0] the category, [1] the name keyword.
    const std::array<std::string, 2>& searchArray() const { return _searchArray; }
    // Null until buildPanel has run, as are the two controls below.
    CCComboBox* typeBox() const { return _typeBox.get(); }
    TextField* keyWords() const { return _keyWords.get(); }
    CCToggleView* toggleView() const { return _toggleView.get(); }

protected:
    BNetworkHelper::Parameters parameters() const override { return {{"Unitname", _unitName}}; }
    double buildPanel() override;
    void replyArrived(const nlohmann::json& reply) override;
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;

private:
    std::string _unitName;
    std::array<std::string, 2> _searchArray;
    // The field's text when editing began, compared with the text at its end.
    std::string _keyWordStr;
    // Null until the first query creates it together with _localQuery. Both types are only
    // declared here, which is why the destructor is defined in the .cpp.
    std::unique_ptr<CCMutableDDictionary> _ccDDict;
    std::unique_ptr<CCLocalQuery> _localQuery;
    std::shared_ptr<CCComboBox> _typeBox;
    std::shared_ptr<TextField> _keyWords;
    std::shared_ptr<CCToggleView> _toggleView;
};
