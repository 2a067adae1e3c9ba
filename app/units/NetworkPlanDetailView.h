#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Common/NetworkHelperDelegate.h"
#include "ui/View.h"
#include "ui/WebViewDelegate.h"

class NetworkHelper;
namespace ui {
class WebView;
}

// Detail view 7: an emergency plan's text, asked for by the plan's "Num" and
// shown as HTML. The busy overlay lasts until the page is drawn or fails.
class NetworkPlanDetailView : public ui::View, public NetworkHelperDelegate, public ui::WebViewDelegate {
public:
    NetworkPlanDetailView(const ui::Rect& frame, const nlohmann::json& dict);
    ~NetworkPlanDetailView() override;

    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;
    void webViewDidFinishLoad(ui::WebView* webView) override;
    void didFailLoadWithError(ui::WebView* webView, const std::string& error) override;

    ui::WebView* webView() const { return _webView.get(); }

private:
    void endLoading();

    std::shared_ptr<ui::WebView> _webView;
    std::shared_ptr<NetworkHelper> _networkHelper;
    bool loading_ = false;
};
