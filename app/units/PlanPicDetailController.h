/*
 * Carries a floor plan's row to the screen that loads its picture and passes the row on to the
 * component list.
 */
#pragma once
#include <memory>

#include <nlohmann/json.hpp>

#include "kit/ScreenFrameController.h"

class CCImageView;

// "平面图详情": a floor plan's picture, and its component list.
class PlanPicDetailController : public ScreenFrameController {
public:
    enum Tag { Back = 0, Components = 2 };

    PlanPicDetailController() : ScreenFrameController(TabBar::Leave) {}

    const nlohmann::json& mDict() const { return mDict_; }
    void setMDict(nlohmann::json dict) { mDict_ = std::move(dict); }

    void viewDidLoad() override;
    // "查看部件列表": the plan's components.
    void clickAction2(ui::View* sender);
    // Null until viewDidLoad has run.
    CCImageView* imageView() const { return _mImageView.get(); }

private:
    // An empty object rather than null until setMDict is called.
    nlohmann::json mDict_ = nlohmann::json::object();
    std::shared_ptr<CCImageView> _mImageView;
};
