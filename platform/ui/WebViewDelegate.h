/*
 * Lets a web view's owner refuse a requested address and follow a load; the defaults allow every
 * request and ignore the other calls.
 */
#pragma once
#include <string>

namespace ui {

class WebView;

// Optional operations.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView* webView, const std::string& url) { return true; }
    virtual void webViewDidStartLoad(WebView* webView) {}
    virtual void webViewDidFinishLoad(WebView* webView) {}
    virtual void didFailLoadWithError(WebView* webView, const std::string& error) {}
};

}  // namespace ui
