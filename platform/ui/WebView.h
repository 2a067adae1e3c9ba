#pragma once
#include <memory>
#include <string>

#include "ui/WebViewDelegate.h"
#include "ui/View.h"

namespace ui {

class ScrollView;
class TextView;

// Shows an HTML text. It keeps the text as given and draws its readable
// words (tags dropped, paragraphs and breaks as new lines). Loading finishes
// on the next turn of the run loop: the delegate hears start, then finish or
// failure. Only file: addresses can be loaded; others fail.
class WebView : public View {
public:
    explicit WebView(const Rect& frame = {});

    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void loadRequest(const std::string& url);
    const std::string& html() const { return html_; }
    const std::string& baseURL() const { return base_; }
    const std::string& requestURL() const { return url_; }
    bool isLoading() const { return loading_; }
    void stopLoading();
    bool scalesPageToFit() const { return scales_; }
    void setScalesPageToFit(bool s) { scales_ = s; }
    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* d) { delegate_ = d; }
    ScrollView& scrollView();

    // The readable text of an HTML text.
    static std::string plainText(const std::string& html);

    void layoutSubviews() override;

private:
    void finishLoad(unsigned generation, bool ok, const std::string& html, const std::string& error);
    std::string html_, base_, url_;
    bool loading_ = false, scales_ = false;
    unsigned generation_ = 0;
    WebViewDelegate* delegate_ = nullptr;
    std::shared_ptr<TextView> text_;
};

}  // namespace ui
