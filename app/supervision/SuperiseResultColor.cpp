/*
 * Picks a row's background from a fixed table of result texts, with the pending status taking
 * precedence.
 */
#include "supervision/SuperiseResultColor.h"

#include <utility>

#include "supervision/SuperiseTask.h"

ui::Color SuperiseResultColor::colorFor(const std::string& result, const std::string& status) {
    using ui::Color;
    static const std::pair<const char*, Color> kTable[] = {
        {"检查合格", Color::fromRGB255(84, 255, 159)}, {"责令限期改正", Color::fromRGB255(255, 255, 0)},
        {"不合格", Color::fromRGB255(255, 165, 0)},    {"待检查", Color::whiteColor()},
        {"责令当场改正", Color::fromRGB255(50, 205, 50)}, {"过期未作业", Color::fromRGB255(204, 204, 204)},
        {"过期未复查", Color::fromRGB255(204, 204, 204)}, {"待提交", Color::fromRGB255(0, 0, 255)},
        {"依法实施处罚", Color::fromRGB255(238, 0, 0)},
    };
    // Tested before the table, so a result saved on the device shows blue even when it reads
    // "检查合格".
    if (status == SuperiseTask::kPending) return Color::fromRGB255(0, 0, 255);
    for (const auto& [text, color] : kTable)
        if (result == text) return color;
    // An empty or unlisted result ends here.
    return Color::whiteColor();
}
