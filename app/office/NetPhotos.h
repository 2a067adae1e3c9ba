#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/Geometry.h"

class CCImagePickerViewNet;
namespace ui {
class View;
}

// The photos of a server record as read-only slots: the record keeps its
// photo addresses, times and descriptions as three lists joined by one
// separator; photo j shows item j of each (an empty text where a list is
// shorter). No slots when the address list is empty; past
// CCImageView::kMaxPerScreen addresses the rest is not shown.
class NetPhotos {
public:
    struct Keys {
        std::string urls, times, descriptions;
    };
    // One photo of a record: its address, time and description.
    struct Item {
        std::string url, time, description;
    };
    // The record's photos, one per entry of its address list.
    static std::vector<Item> items(const nlohmann::json& record, const Keys& keys, const std::string& separator);
    // Adds the slots to `into`, the first at `first` and each next one
    // `pitch` lower; returns them in order.
    static std::vector<std::shared_ptr<CCImagePickerViewNet>> add(ui::View& into, const nlohmann::json& record,
                                                                   const Keys& keys, const std::string& separator,
                                                                   const ui::Rect& first, double pitch);
};
