/*
 * Fetches an emergency plan's text and renders it as HTML in a web view that fills the frame. The
 * constructor sends the request, receiveData passes the text on, and the web view's delegate calls
 * end the wait. The flag loading_ links these stages, so the busy overlay is stopped once,
 * whichever path comes first.
 */
#include "units/NetworkPlanDetailView.h"

#include "Common/NetworkHelper.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/Json.h"
#include "ui/WebView.h"

NetworkPlanDetailView::NetworkPlanDetailView(const ui::Rect& frame, const nlohmann::json& dict) : ui::View(frame) {
    setBackgroundColor(ui::Color::whiteColor());
    _webView = std::make_shared<ui::WebView>(ui::Rect(0, 0, frame.width(), frame.height()));
    _webView->setBackgroundColor(ui::Color::clearColor());
    _webView->setDelegate(this);
    addSubview(_webView);

    loading_ = true;
    ScreenSession::startBusy("获取数据...");
    _networkHelper = NetworkHelper::create();
    _networkHelper->setDelegate(this);
    // The plan number is one component of the query, whatever it holds.
    _networkHelper->obtainDataWithUrl(
        ScreenSession::url("port/management/NetworkingUnits/Planlist?Num=%@", {ServerReply::text(dict, "Num")}));
}

NetworkPlanDetailView::~NetworkPlanDetailView() {
    // The request and the web view both report to this object, so both are detached before it
    // goes.
    if (_networkHelper) _networkHelper->cancel();
    if (_webView) _webView->setDelegate(nullptr);
    endLoading();
}

void NetworkPlanDetailView::endLoading() {
    if (!loading_) return;
    loading_ = false;
    ScreenSession::stopBusy();
}

void NetworkPlanDetailView::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string& message) {
    if (!isSuccess) {
        endLoading();
        ScreenSession::toast(message);
        return;
    }
    const auto& text = os::Json::value(data, "returnStatus");
    if (!text.is_string()) {  // no plan text: the page stays empty
        endLoading();
        return;
    }
    // The overlay stays up here; the page's finished or failed load ends it.
    _webView->loadHTMLString(text.get<std::string>());
}

void NetworkPlanDetailView::webViewDidFinishLoad(ui::WebView*) { endLoading(); }

void NetworkPlanDetailView::didFailLoadWithError(ui::WebView*, const std::string&) { endLoading(); }
