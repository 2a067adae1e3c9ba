#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/SegmentContainerController.h"

class SuperviseDetailBar;
class SuperviseDetailList;

// The result of a work statistic: "统计列表" (the rows) and "统计柱状图"
// (the two counted fields as bars), each built once from the rows given.
class SuperviseDetailController : public SegmentContainerController {
public:
    SuperviseDetailController();

    const nlohmann::json& allArray() const { return allArray_; }
    void setAllArray(nlohmann::json rows) { allArray_ = std::move(rows); }
    const std::string& fieldOne() const { return fieldOne_; }
    void setFieldOne(std::string name) { fieldOne_ = std::move(name); }
    const std::string& fieldTwo() const { return fieldTwo_; }
    void setFieldTwo(std::string name) { fieldTwo_ = std::move(name); }

    SuperviseDetailList* listView() const;
    SuperviseDetailBar* barView() const;

private:
    ui::Rect bodyFrame() const;

    nlohmann::json allArray_ = nlohmann::json::array();
    std::string fieldOne_, fieldTwo_;
};
