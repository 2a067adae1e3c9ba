/*
 * Adds captions and links to a given view, cuts comma texts apart and sorts an option reply into a
 * value or a stop. Nothing is kept between calls. After optionStatus() gives an empty optional,
 * `stopped` has already run, so the caller only returns.
 */
#include "supervision/StatisticsForm.h"

#include <cstdio>

#include "controls/CCLabel.h"
#include "kit/ServerReply.h"

std::shared_ptr<CCLabel> StatisticsForm::caption(ui::View& into, const std::string& text, double y) {
    auto label = std::make_shared<CCLabel>(ui::Rect(5, y, 80, 25), 1);
    label->setText(text);
    into.addSubview(label);
    return label;
}

std::shared_ptr<CCLabel> StatisticsForm::link(ui::View& into, const ui::Rect& frame, const std::string& text, int tag,
                                              CCLabelDelegate* delegate) {
    auto label = std::make_shared<CCLabel>(frame, 0);
    label->setLinkText(text);
    label->setTag(tag);
    label->setDelegate(delegate);
    into.addSubview(label);
    return label;
}

std::vector<std::string> StatisticsForm::split(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t from = 0;
    for (std::size_t at = text.find(','); at != std::string::npos; at = text.find(',', from)) {
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    // The piece after the last comma counts even when empty: "a,,b" gives "a", "", "b", and "a,"
    // gives "a", "".
    out.push_back(text.substr(from));
    return out;
}

std::optional<nlohmann::json> StatisticsForm::optionStatus(const std::optional<std::string>& data, bool ok,
                                                           const std::function<void(const char* toast)>& stopped) {
    if (!ok) {
        stopped("获取数据失败");
        return std::nullopt;
    }
    std::printf("%s\n", data.value_or("").c_str());
    auto reply = ServerReply::object(data);
    if (!reply || !ReplyEnvelope::succeeded(*reply)) {
        stopped(nullptr);
        return std::nullopt;
    }
    // A missing status still counts as success and comes back as a JSON null inside the optional,
    // which callers must tell apart from the empty optional.
    auto status = reply->find("returnStatus");
    return status == reply->end() ? nlohmann::json() : *status;
}
