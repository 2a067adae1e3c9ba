/*
 * Declares the screen that finds a product by its tag and acts as delegate for the scanner, the
 * request, the text field, the folding bar and the link label. Every lookup goes through
 * obtainData, and its reply reaches doLoadSuccess only when it brought a product. The record, the
 * scroll view and the layout parts describe the same result and have to change together.
 */
#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Common/NetworkHelperDelegate.h"
#include "controls/CCLabelDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "controls/CommonZBarControllerDelegate.h"
#include "kit/ScreenFrameController.h"
#include "ui/TextFieldDelegate.h"
#include "units/ProductLayout.h"

namespace ui {
class ScrollView;
}
class CommonLocalLocaionController;
class CommonZBarController;
class NetworkHelper;
class TextField;

// "产品认证": a product's tag is scanned (or typed) and the product that
// carries it is shown, with its unit, its place and its run information.
class ScanCertificationController : public ScreenFrameController,
                                    public CommonZBarControllerDelegate,
                                    public NetworkHelperDelegate,
                                    public CCToggleViewDelegate,
                                    public CCLabelDelegate,
                                    public ui::TextFieldDelegate {
public:
    // Set as the tags of controls and compared in clickAction.
    enum Tag { Back = 0, Scan = 2 };
    static constexpr const char* kUrlKey = "url_certification_url";
    // Zero-based index of the floor-plan row in the product table; it is also the tag that
    // linkClickAction expects.
    static constexpr int kFlatRow = 7;

    ScanCertificationController();
    ~ScanCertificationController() override;

    void viewDidLoad() override;
    void clickAction(ui::View* sender) override;
    void zbarController(CommonZBarController* controller, const std::string& info) override;
    // Asks for the product of the text.
    void obtainData(const std::string& text);
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;
    // Expects the record to be stored already and the view to be loaded.
    void doLoadSuccess();
    void toggleAction(CCToggleView* toggleView) override;
    void linkClickAction(CCLabel* label) override;
    // A tag typed into the field is looked up on Return.
    bool textFieldShouldReturn(ui::TextField* textField) override;

    const nlohmann::json& record() const { return _mDict; }
    TextField* textField() const { return _textField.get(); }
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    const ProductLayout::Parts& parts() const { return parts_; }

private:
    void endLoading();

    // JSON null until the first successful lookup; failed or empty replies leave it as it was.
    nlohmann::json _mDict;
    // Created in viewDidLoad, so it is null before that.
    std::shared_ptr<TextField> _textField;
    std::shared_ptr<ui::ScrollView> _scrollView;
    // Belongs to the current scroll view and is refilled whenever that one is replaced.
    ProductLayout::Parts parts_;
    std::shared_ptr<CommonZBarController> _zbarController;
    std::shared_ptr<CommonLocalLocaionController> _localLocationController;
    std::shared_ptr<NetworkHelper> _networkHelper;
    // True from the start of the busy overlay until endLoading stops it.
    bool loading_ = false;
};
