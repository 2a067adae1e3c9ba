/*
 * Shows a unit's practitioners and narrows the loaded rows on the device, without another request.
 * The drop-down and the text field only write to _searchArray; nothing is filtered until the query
 * button reaches clickAction. That runs both entries against allRows() and hands the result to
 * showRows. A reply refills the drop-down with the categories it carries.
 */
#include "units/NetworkWorkerController.h"

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"
#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "kit/ServerReply.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "units/CommonDetailShowController.h"

namespace {
// Holds two 25-point rows at y 2 and 29, the lower of which ends at 54.
constexpr double kPanelHeight = 56;
}  // namespace

NetworkWorkerController::NetworkWorkerController()
    : WholeListController(TabBar::Leave, "从业人员",
                          {{"人员编号", 79.25, "No"},
                           {"人员姓名", 79.25, "Personnelname"},
                           {"职位", 79.25, "Post"},
                           {"职业资格", 79.25, "Vocationalqualifications"}},
                          "port/management/NetworkingUnits") {}

// Defined here, where CCMutableDDictionary and CCLocalQuery are complete types, as their
// unique_ptr members need for deletion.
NetworkWorkerController::~NetworkWorkerController() = default;

double NetworkWorkerController::buildPanel() {
    const double w = view()->bounds().width();
    auto panel = std::make_shared<ui::View>(ui::Rect(0, 0, w, kPanelHeight));
    panel->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    auto caption = std::make_shared<CCLabel>(ui::Rect(5, 2, 74, 25));
    caption->setText("人员类型：");
    panel->addSubview(caption);
    _typeBox = std::make_shared<CCComboBox>(ui::Rect(80, 2, 235, 25));
    _typeBox->setTag(1);
    _typeBox->setDataArray({kAllTypes});
    _typeBox->setDelegate(this);
    panel->addSubview(_typeBox);
    // With w at 320 the field runs from 5 to 265, 10 points short of the button.
    _keyWords = std::make_shared<TextField>(ui::Rect(5, 29, w - 60, 25));
    _keyWords->setPlaceholder("人员姓名关键字");
    _keyWords->setClearButtonMode(ui::TextField::ViewMode::WhileEditing);
    _keyWords->setBackground(ui::Image::imageNamed("textfield_bg"));
    _keyWords->setDelegate(this);
    panel->addSubview(_keyWords);
    auto query = std::make_shared<CCButton>(ui::Rect(275, 29, 40, 25), CCButton::Blue, "查询");
    query->setTag(Query);
    query->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    panel->addSubview(query);

    _toggleView = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, 32), panel, false);
    _toggleView->setDelegate(this);
    view()->addSubview(_toggleView);
    // The height of the toggle bar alone; the panel's 56 points come into play in toggleAction.
    return 32;
}

void NetworkWorkerController::replyArrived(const nlohmann::json& reply) {
    // The categories come with every reply, rows or not.
    std::vector<std::string> items{kAllCategories};
    // Empty pieces are skipped, so they don't turn into blank choices.
    for (auto& c : ServerReply::split(reply, "PractitionersCategory"))
        if (!c.empty()) items.push_back(c);
    _typeBox->setDataArray(items);
}

void NetworkWorkerController::selected(CCComboBox* comboBox, unsigned) {
    if (!comboBox || comboBox->tag() != 1) return;
    std::string shown = comboBox->getComboBoxSelectedItem();
    _searchArray[0] = shown == kAllTypes ? std::string() : shown;
}

void NetworkWorkerController::clickAction(ui::View* sender) {
    // A sender without the Query tag is left to the base class.
    if (!sender || sender->tag() != Query) {
        WholeListController::clickAction(sender);
        return;
    }
    // Editing ends first, so that a keyword still being typed reaches _searchArray through
    // textFieldDidEndEditing before it is read below.
    view()->endEditing(true);
    // Both objects are made on the first query and kept; they are created as a pair, so testing
    // one is enough.
    if (!_ccDDict) {
        _ccDDict = std::make_unique<CCMutableDDictionary>();
        _localQuery = std::make_unique<CCLocalQuery>();
    }
    _ccDDict->setValue(_searchArray[0], "normal", "PractitionersCategory");
    _ccDDict->setValue(_searchArray[1], "normal", "Personnelname");
    // Filtering starts from the whole list, not from the rows the last query left on show.
    showRows(_localQuery->LocalQuery(allRows(), *_ccDDict));
}

void NetworkWorkerController::toggleAction(CCToggleView*) {
    ListTable::followPanel(*listArea(), *tableView(), *_toggleView, _toggleView->isSubViewHidden(), kPanelHeight);
}

// Keeps the text from the start of the edit, so that textFieldDidEndEditing can tell a change from
// a mere visit to the field.
void NetworkWorkerController::textFieldDidBeginEditing(ui::TextField* textField) { _keyWordStr = textField->text(); }

void NetworkWorkerController::textFieldDidEndEditing(ui::TextField* textField) {
    // Unchanged text leaves the keyword alone, while clearing "abc" stores an empty one.
    if (textField->text() != _keyWordStr) _searchArray[1] = textField->text();
}

bool NetworkWorkerController::textFieldShouldReturn(ui::TextField* textField) {
    textField->resignFirstResponder();
    return true;
}

void NetworkWorkerController::touchesBegan(const ui::TouchSet&, ui::Event*) { view()->endEditing(true); }

std::shared_ptr<ui::ViewController> NetworkWorkerController::recordScreenFor(const nlohmann::json& row) {
    auto host = std::make_shared<CommonDetailShowController>();
    host->setDetailView(1);
    host->setMDict(row);
    return host;
}
