#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/Button.h"

// One visit of a complaint as a 40-point row: for each key a centred label
// of its width, side by side from x 0. A tap does nothing.
class StatusAcceptView : public ui::Button {
public:
    static constexpr double kHeight = 40;

    StatusAcceptView(const std::vector<std::string>& keys, const std::vector<double>& widths,
                     const nlohmann::json& dict);

    void click() {}
    const nlohmann::json& mdict() const { return _mdict; }

private:
    nlohmann::json _mdict;
};
