#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/View.h"

class CCImagePickerViewNet;
class StatusAcceptView;
namespace ui {
class ScrollView;
}

// One complaint, top to bottom in a scroll view: its fields, its photos
// (lists joined by "Φ"), the complainant's rows; then, once it is no longer
// waiting, its visits ("dealRecord"), and once accepted the result rows.
class ComplaintDetailView : public ui::View {
public:
    using Rows = std::vector<std::pair<std::string, std::string>>;  // caption, record key
    static const Rows kUpperRows, kLowerRows, kResultRows;
    static constexpr double kPhotoHeight = 60, kPhotoPitch = 65, kVisitBar = 22;
    // The visit records of a complaint: the objects of its "dealRecord" list.
    static nlohmann::json visits(const nlohmann::json& record);

    ComplaintDetailView(const ui::Rect& frame, nlohmann::json data);

    const nlohmann::json& mDict() const { return _mDict; }
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    const std::vector<std::shared_ptr<CCImagePickerViewNet>>& photos() const { return photos_; }
    // The visit title bar (nullptr when no visit is shown) and the visit rows.
    ui::View* visitBar() const { return visitBar_.get(); }
    const std::vector<std::shared_ptr<StatusAcceptView>>& visits() const { return visits_; }
    // Where the result rows begin (-1 when they are not shown).
    double resultTop() const { return resultTop_; }

private:
    double layoutRows(const Rows& rows, double y);

    nlohmann::json _mDict;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::vector<std::shared_ptr<CCImagePickerViewNet>> photos_;
    std::shared_ptr<ui::View> visitBar_;
    std::vector<std::shared_ptr<StatusAcceptView>> visits_;
    double resultTop_ = -1;
};
