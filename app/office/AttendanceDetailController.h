/*
 * Holds one check-in record and the views that show it. The record is handed in first, viewDidLoad
 * reads it once to create the views, and the accessors then give access to them.
 */
#pragma once
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/ScreenFrameController.h"

class CCImagePickerViewNet;
class CCLabel;
namespace ui {
class ScrollView;
class TextView;
}  // namespace ui

// One check-in, read-only: its date, time, position, description and
// photos (lists joined by ",").
class AttendanceDetailController : public ScreenFrameController {
public:
    // The pitch exceeds the height by 5, which leaves a gap between photos one pitch apart.
    static constexpr double kPhotoHeight = 65, kPhotoPitch = 70;

    AttendanceDetailController();

    // The record, set before the screen loads.
    const nlohmann::json& dict() const { return _dict; }
    // A record set after viewDidLoad does not reach the labels, which are filled there and not
    // again.
    void setDict(nlohmann::json dict) { _dict = std::move(dict); }

    void viewDidLoad() override;

    // This and the next three accessors return nullptr until viewDidLoad has run.
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    CCLabel* longitudeLabel() const { return longitude_.get(); }
    CCLabel* latitudeLabel() const { return latitude_.get(); }
    ui::TextView* textView() const { return textView_.get(); }
    const std::vector<std::shared_ptr<CCImagePickerViewNet>>& photos() const { return photos_; }

private:
    nlohmann::json _dict = nlohmann::json::object();
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<CCLabel> longitude_, latitude_;
    std::shared_ptr<ui::TextView> textView_;
    std::vector<std::shared_ptr<CCImagePickerViewNet>> photos_;
};
