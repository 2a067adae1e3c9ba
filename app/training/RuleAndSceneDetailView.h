#pragma once
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "Common/NetworkHelperDelegate.h"
#include "ui/View.h"

class CCLabel;
class NetworkHelper;
namespace ui {
class WebView;
}

// A law (kind 0) or common-knowledge item (any other kind): the title, the
// category, source and time lines, and the item's text (HTML) fetched by
// its "Id" under the busy overlay "获取数据...".
class RuleAndSceneDetailView : public ui::View, public NetworkHelperDelegate {
public:
    static constexpr char kRuleKey[] = "url_firetrain_ruleDetail";
    static constexpr char kSceneKey[] = "url_firetrain_sceneDetail";

    RuleAndSceneDetailView(const ui::Rect& frame, const nlohmann::json& data, std::uint64_t ruleOrScene);
    ~RuleAndSceneDetailView() override;

    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;

    // The address of an item's text: the kind's template filled with the
    // "Id" as one path segment (nothing when the template is missing).
    static std::optional<std::string> textUrl(const nlohmann::json& record, std::uint64_t ruleOrScene);

    // A detail's text reply: the busy overlay ends; the text (HTML) goes into
    // the web view, or the failure is told as a toast. A text that is
    // missing, null or no text leaves the page empty.
    static void showText(ui::WebView& webView, const nlohmann::json& data, bool isSuccess, const std::string& message);

    ui::WebView* webView() const { return _webView.get(); }
    CCLabel* titleLabel() const { return title_.get(); }
    CCLabel* categoryLine() const { return category_.get(); }
    CCLabel* sourceLine() const { return source_.get(); }
    CCLabel* timeLine() const { return time_.get(); }

private:
    std::shared_ptr<NetworkHelper> _networkHelper;
    bool loading_ = false;
    std::shared_ptr<ui::WebView> _webView;
    std::shared_ptr<CCLabel> title_, category_, source_, time_;
};
