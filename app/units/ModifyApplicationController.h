#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/SegmentContainerController.h"

class ApplicationAddView;
class ApplicationRecordView;

// The unit applications: the form ("添加申请") and the user's applications
// ("申请记录"), as the user's Modules3_3 allows them. Both allowed: a
// segmented switch, every switch to the records reloading them. One
// allowed: that page under its name as the title; none: an empty page
// under "单位申请". Opened from a unit's record with its basic information,
// the form files a change of that unit under the title "修改申请".
class ModifyApplicationController : public SegmentContainerController {
public:
    static constexpr const char* kForm = "添加申请";
    static constexpr const char* kRecords = "申请记录";

    ModifyApplicationController();

    const nlohmann::json& mDict() const { return mDict_; }
    // Before the view loads: the unit's record, or null.
    void setMDict(nlohmann::json dict);

    // The pages the rights allow, in order (missing entries count as "0").
    static std::vector<std::string> allowedPages(const std::string& modules3_3);

    void viewDidLoad() override;
    // 返回 waits while the form has a request out.
    void clickAction(ui::View* sender) override;
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;

    // Whether the page switch is in the navigation bar.
    bool showsSegments() const { return showsSegments_; }
    // The pages (nullptr before first shown).
    ApplicationAddView* addView() const;
    ApplicationRecordView* recordView() const;

private:
    Segment formSegment();
    Segment recordsSegment(bool reloadWhenMade);

    nlohmann::json mDict_;
    bool showsSegments_ = false;
};
