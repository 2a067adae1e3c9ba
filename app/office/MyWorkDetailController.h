#pragma once
#include <nlohmann/json.hpp>

#include "kit/ScreenFrameController.h"

class ComplaintDetailView;

// The detail screen of a my-work record; kind 0, the only one, shows a
// complaint under "投诉记录详情".
class MyWorkDetailController : public ScreenFrameController {
public:
    static constexpr int kComplaint = 0;

    MyWorkDetailController();

    // The record and its kind, set before the screen loads.
    const nlohmann::json& mDict() const { return _mDict; }
    void setMDict(nlohmann::json dict) { _mDict = std::move(dict); }
    int detailView() const { return _detailView; }
    void setDetailView(int kind) { _detailView = kind; }

    void viewDidLoad() override;

    // The complaint shown (nullptr for another kind or before the screen loads).
    ComplaintDetailView* complaintView() const { return complaintView_.get(); }

private:
    nlohmann::json _mDict = nlohmann::json::object();
    int _detailView = kComplaint;
    std::shared_ptr<ComplaintDetailView> complaintView_;
};
