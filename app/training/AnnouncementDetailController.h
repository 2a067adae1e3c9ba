#pragma once
#include <memory>

#include <nlohmann/json.hpp>

#include "kit/ScreenFrameController.h"

class CCLabel;
namespace ui {
class WebView;
}

// One article of the news and announcement lists: the headline, the source
// and time lines, and the body ("Text", HTML) in a web view. No request.
class AnnouncementDetailController : public ScreenFrameController {
public:
    AnnouncementDetailController();

    const nlohmann::json& dictory() const { return dictory_; }
    void setDictory(nlohmann::json record) { dictory_ = std::move(record); }

    void viewDidLoad() override;

    CCLabel* headline() const { return headline_.get(); }
    CCLabel* sourceLine() const { return source_.get(); }
    CCLabel* timeLine() const { return time_.get(); }
    ui::WebView* webView() const { return _webView.get(); }

private:
    nlohmann::json dictory_ = nlohmann::json::object();
    std::shared_ptr<CCLabel> headline_, source_, time_;
    std::shared_ptr<ui::WebView> _webView;
};
