#pragma once
#include <memory>
#include <string>

namespace ui {
class Image;
}

// A list icon: its address and, once loaded, its picture.
struct IconEntity {
    std::string iconUrl;
    std::shared_ptr<ui::Image> icon;
};
