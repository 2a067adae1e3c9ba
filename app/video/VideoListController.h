#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/WholeListController.h"

class CCLocalQuery;
class CCMutableDDictionary;
class TextField;

// The cameras of the units the user may see (fifth page of the
// remote-monitoring group): filtered by unit name; a row opens its camera
// in the player.
class VideoListController : public WholeListController {
public:
    enum Tag { Back = 0, Query = 1 };
    VideoListController();
    ~VideoListController() override;

    void clickAction(ui::View* sender) override;
    TextField* textField() const { return _textField.get(); }

protected:
    BNetworkHelper::Parameters parameters() const override;
    double buildPanel() override;
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;

private:
    std::shared_ptr<TextField> _textField;
    std::unique_ptr<CCMutableDDictionary> _ddict;
    std::unique_ptr<CCLocalQuery> _localQuery;
};
