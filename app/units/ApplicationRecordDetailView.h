#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/NetworkHelperDelegate.h"
#include "ui/View.h"

class CCButton;
class CCLabel;
class NetworkHelper;
namespace ui {
class ScrollView;
}

// Detail view 6: one unit application with its pictures, the unit's record
// for a change, and, for a middle-grid officer, "通过" and "未通过" while the
// application is pending. An approval closes the detail and reloads the list.
// The approval goes once: with no answer, the person is told its outcome is
// unknown and the list reloads; the detail stays, and a second tap is theirs.
class ApplicationRecordDetailView : public ui::View, public NetworkHelperDelegate {
public:
    enum Tag { OldInfo = 1, SitePlan = 2, Appearance = 3, Pass = 4, Refuse = 5 };
    static const std::vector<std::string>& captions();
    static const std::vector<std::string>& keys();

    ApplicationRecordDetailView(const ui::Rect& frame, const nlohmann::json& dict);
    ~ApplicationRecordDetailView() override;

    void clickAction(ui::View* sender);
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;
    // What the person is told when the approval got no answer.
    static std::string outcomeUnknown();

    const nlohmann::json& mDict() const { return _mDict; }
    // The button of a tag (nullptr when the view has none).
    CCButton* button(int tag) const;
    CCLabel* titleLabel() const { return title_.get(); }
    ui::ScrollView* scrollView() const { return _scrollView.get(); }

private:
    void build();
    void push(const std::shared_ptr<class ui::ViewController>& screen);

    nlohmann::json _mDict;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<CCLabel> title_;
    std::vector<std::shared_ptr<CCButton>> buttons_;
    std::shared_ptr<NetworkHelper> _networkHelper;
};
