#pragma once
#include <array>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/ScrollView.h"

class CCLabel;

// Detail view 1: a practitioner's record under "<name>的个人信息", eight
// caption and value rows; a value wraps in 235 points, at most 100 high.
class NetworkWorkerDetailView : public ui::ScrollView {
public:
    static constexpr double kValueWidth = 235, kMaxRowHeight = 100;

    NetworkWorkerDetailView(const ui::Rect& frame, const nlohmann::json& data);
    // Takes the row's values and lays the rows out again.
    void resetData(const nlohmann::json& data);

    const std::string& titleStr() const { return _titleStr; }
    const std::array<std::string, 8>& values() const { return _backArray; }

private:
    std::shared_ptr<CCLabel> _labelTtitle;
    std::string _titleStr;
    std::array<std::string, 8> _backArray;
    std::vector<std::shared_ptr<ui::View>> rows_;
};
