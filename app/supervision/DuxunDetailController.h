#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCLabelDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "kit/ScreenFrameController.h"

class BNetworkHelper;
class CCImagePickerViewNet;
class CCLabel;
class CCToggleView;
class TextField;
namespace ui {
class ScrollView;
class TextView;
}  // namespace ui

// "作业详情": one performed inspection as the server records it, read-only:
// the unit, the answered checklist, the photos, the result with deadline
// and legal block, the explanation, inspector and time. Opened from the
// statistics lists with `type` 1 (supervision) or 2 (patrol); the history
// lists open the same screen configured as SuperviseHistoryDetailController.
class DuxunDetailController : public ScreenFrameController, public CCLabelDelegate, public CCToggleViewDelegate {
public:
    // What tells the two openers' screens apart.
    struct Config {
        bool history = false;  // opened from a history list
    };
    static constexpr const char* kFailed = "获取数据失败";

    DuxunDetailController() : DuxunDetailController(Config{}) {}
    explicit DuxunDetailController(Config config);
    ~DuxunDetailController() override;

    void setTaskId(std::string id) { taskId_ = std::move(id); }
    const std::string& taskId() const { return taskId_; }
    void setType(int type) { type_ = type; }
    // The inspector as the opening list showed him ("张伟（P01）" beside a namesake).
    void setListedInspector(std::string name) { listedInspector_ = std::move(name); }
    int type() const { return type_; }
    const nlohmann::json& dictionary() const { return dictionary_; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void getDataInfo();
    // Builds the content from the record (once, when it arrived).
    void loadUI(nlohmann::json record);
    void toggleAction(CCToggleView* toggleView) override;
    void linkClickAction(CCLabel* label) override;

    // What tests and the tour look at.
    ui::ScrollView* scrollView() const { return _scrollview.get(); }
    const std::vector<std::shared_ptr<CCToggleView>>& panels() const { return _toggleViewArray; }
    const std::vector<std::shared_ptr<CCImagePickerViewNet>>& photos() const { return photos_; }
    ui::View* deadlineRow() const { return deadline_.get(); }
    ui::View* legalBlock() const { return _fromSetTime.get(); }
    ui::View* sectionUnderChecklist() const { return _fromCapterView.get(); }
    CCLabel* explanationCaption() const { return explanation_.get(); }
    TextField* legalField(const std::string& key) const;
    ui::TextView* explanation() const { return _textTask.get(); }

private:
    double buildChecklist(double y, double w);
    void buildSection(double y, double w);
    std::shared_ptr<ui::View> buildLegalBlock(double w);
    void restack();

    Config config_;
    std::string taskId_;
    int type_ = 1;
    std::string listedInspector_;
    nlohmann::json dictionary_;
    bool isZhelinxianqigaizheng_ = false;
    std::shared_ptr<BNetworkHelper> _networkHelper;
    std::shared_ptr<ui::ScrollView> _scrollview;
    std::shared_ptr<ui::View> _superToggleView, _fromCapterView, _superPickerView, _fromPickerView, _checkSubView,
        _fromSetTime, _fromTask, deadline_;
    std::vector<std::shared_ptr<CCToggleView>> _toggleViewArray;
    std::vector<std::shared_ptr<CCImagePickerViewNet>> photos_;
    std::vector<std::pair<std::string, std::shared_ptr<TextField>>> fields_;
    std::shared_ptr<ui::TextView> _qita, _textTask;
    std::shared_ptr<CCLabel> explanation_;
    bool busy_ = false;
};
