/*
 * Lays out one row of labels from parallel lists of keys and widths.
 */
#include "office/StatusAcceptView.h"

#include <memory>

#include "controls/CCLabel.h"
#include "kit/ServerReply.h"

StatusAcceptView::StatusAcceptView(const std::vector<std::string>& keys, const std::vector<double>& widths,
                                   const nlohmann::json& dict)
    : ui::Button(ui::Rect(0, 0, 0, kHeight)), _mdict(dict) {
    double x = 0;
    // The shorter list decides: three keys with widths 50 and 70 give two labels, at x 0 and 50,
    // in a row 120 wide.
    for (std::size_t i = 0; i < keys.size() && i < widths.size(); ++i) {
        auto label = std::make_shared<CCLabel>(ui::Rect(x, 0, widths[i], kHeight), 1);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setVerticalAlignment(1);
        label->setText(ServerReply::text(dict, keys[i]));
        addSubview(label);
        x += widths[i];
    }
    setFrame(ui::Rect(0, 0, x, kHeight));
}
