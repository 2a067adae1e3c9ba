#pragma once
#include <cstddef>

namespace ui {

// Each thread keeps the text layouts it used most recently, keyed by text,
// font, width and line settings (colour and place are not part of a
// layout), so a text measured, sized and drawn, or drawn again in the next
// frame, is laid out once. Older layouts are dropped and made again when needed.
struct TextLayoutCache {
    static constexpr std::size_t kDefaultCapacity = 1024;
    // The layouts the calling thread keeps at most (at least one).
    static void setCapacity(std::size_t layouts);
    // Drops the calling thread's layouts.
    static void clear();
    // How many it keeps now.
    static std::size_t size();
};

}  // namespace ui
