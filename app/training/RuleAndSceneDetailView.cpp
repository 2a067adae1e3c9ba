/*
 * Shows one law or common knowledge record: the constructor stacks the title and three lines,
 * gives the web view the remaining height and requests the text. The reply goes through
 * receiveData() to showText(), which ends the busy overlay and fills the web view. loading_ is
 * true while the overlay waits for a reply, so either the reply or the destructor ends it.
 */
#include "training/RuleAndSceneDetailView.h"

#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "controls/CCLabel.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "ui/Font.h"
#include "ui/Screen.h"
#include "ui/WebView.h"

RuleAndSceneDetailView::RuleAndSceneDetailView(const ui::Rect& frame, const nlohmann::json& data,
                                               std::uint64_t ruleOrScene)
    : ui::View(frame) {
    setBackgroundColor(ui::Color::whiteColor());
    const double w = frame.width();
    // Anything but an object counts as an empty record, so the lines below can look up their keys.
    const nlohmann::json record = data.is_object() ? data : nlohmann::json::object();

    title_ = std::make_shared<CCLabel>(ui::Rect(5, 0, w - 10, 40), 1);
    title_->setTextAlignment(ui::TextAlignment::Center);
    title_->setFont(ui::Font::systemFontOfSize(17));
    title_->setText(ServerReply::text(record, "Title"));
    addSubview(title_);

    // Each line sizes itself to its text; the next starts 5 points below it.
    auto line = [&](double y, const std::string& caption, const std::string& key) {
        auto label = std::make_shared<CCLabel>(ui::Rect(5, y, w - 10, 0), 0);
        label->setText(caption + ServerReply::text(record, key));
        addSubview(label);
        return label;
    };
    // 0 means laws and any other number common knowledge, here as in textUrl().
    category_ = line(45, ruleOrScene == 0 ? "法规类别：" : "常识类别：", "Type");
    source_ = line(category_->frame().maxY() + 5, "来源：", "Source");
    time_ = line(source_->frame().maxY() + 5, "时间：", "CreatedTime");

    const double top = time_->frame().maxY() + 5;
    // If the time line ends at 110, the page starts at 115 and a 460-point frame leaves it 345.
    _webView = std::make_shared<ui::WebView>(ui::Rect(0, top, w, frame.height() - top));
    _webView->setBackgroundColor(ui::Color::clearColor());
    addSubview(_webView);

    auto url = textUrl(record, ruleOrScene);
    // Without an address the lines stay, the page stays blank and no overlay is started.
    if (!url) return;
    _networkHelper = NetworkHelper::create();
    _networkHelper->setDelegate(this);
    ScreenSession::startBusy("获取数据...");
    // Set before the request goes out: a reply that came at once would clear it, and setting it
    // afterwards would leave it true for good.
    loading_ = true;
    _networkHelper->obtainDataWithUrl(*url);
}

RuleAndSceneDetailView::~RuleAndSceneDetailView() {
    // Once a reply has come, showText() has already ended the overlay, and a second stopBusy()
    // here could hit one that another screen started.
    if (!_networkHelper || !loading_) return;
    // Gone before the reply: nothing will end the overlay but this.
    _networkHelper->cancel();
    ScreenSession::stopBusy();
}

std::optional<std::string> RuleAndSceneDetailView::textUrl(const nlohmann::json& record, std::uint64_t ruleOrScene) {
    auto format = StaticModel::returnPlistUrl(ruleOrScene == 0 ? kRuleKey : kSceneKey);
    if (!format) return std::nullopt;
    return ScreenSession::url(*format, {ServerReply::id(record, "Id")});
}

void RuleAndSceneDetailView::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string& message) {
    loading_ = false;
    showText(*_webView, data, isSuccess, message);
}

void RuleAndSceneDetailView::showText(ui::WebView& webView, const nlohmann::json& data, bool isSuccess,
                                      const std::string& message) {
    // Comes before the checks so that a failed reply ends the overlay too.
    ScreenSession::stopBusy();
    if (!isSuccess) {
        ScreenSession::toast(message);
        return;
    }
    auto status = data.is_object() ? data.find("returnStatus") : data.end();
    // The tests run in this order because status may be read only when data is an object and the
    // key was found.
    const bool text = data.is_object() && status != data.end() && status->is_string();
    // A list or an object where the text belongs is a reply not understood; no text shows an empty page.
    if (!text && data.is_object() && status != data.end() && status->is_structured()) ScreenSession::toast("数据格式错误");
    // Text is loaded as it came. A missing key, null or a number gives an empty page without a
    // message; a list or an object gives the message above and an empty page.
    webView.loadHTMLString(text ? status->get<std::string>() : std::string());
}
