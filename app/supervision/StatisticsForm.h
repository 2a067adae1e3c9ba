#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/Geometry.h"

class CCLabel;
class CCLabelDelegate;
namespace ui {
class View;
}

// What the statistics views build and read alike.
class StatisticsForm {
public:
    // A fixed 80 by 25 caption at x 5.
    static std::shared_ptr<CCLabel> caption(ui::View& into, const std::string& text, double y);
    // A tappable link label reporting to the delegate.
    static std::shared_ptr<CCLabel> link(ui::View& into, const ui::Rect& frame, const std::string& text, int tag,
                                         CCLabelDelegate* delegate);
    // The pieces of a text split at "," (nothing for "").
    static std::vector<std::string> split(const std::string& text);
    // An option reply's "returnStatus" when "returnCode" is "0" (null when
    // it has none). Otherwise nothing, after `stopped` was told: with the
    // toast "获取数据失败" for a failed request, without one for a refusal
    // or a body that is no JSON object.
    static std::optional<nlohmann::json> optionStatus(const std::optional<std::string>& data, bool ok,
                                                      const std::function<void(const char* toast)>& stopped);
};
