#pragma once
#include <cstdint>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

// Shrinks a picture arriving a row at a time, top row first, into a smaller
// ARGB32 surface: each target pixel is the mean of the source pixels that
// fall into it (a box filter). Only one target row is summed at a time, so
// the whole source is never held. Rows are premultiplied ARGB32 words.
// Target rows that no complete set of source rows reached (a picture that
// ends early) stay as they were. The caller marks the target dirty.
class ImageRowScaler {
public:
    // The target is not owned; its size is at most the source's on each side.
    ImageRowScaler(int sourceWidth, int sourceHeight, cairo_surface_t* target);

    void addRow(const std::uint32_t* row);
    // Whether the next row counts: where many source rows fall into one
    // target row, only some evenly spaced ones (at least four) are summed.
    bool wantsRow() const { return y_ % stride_ == 0; }
    // Passes over the next row without summing it.
    void skipRow();
    // Rows given so far.
    int rows() const { return y_; }

private:
    void flush();

    int sourceWidth_, sourceHeight_, width_, height_;
    cairo_surface_t* target_;
    std::vector<std::uint32_t> firstColumn_;  // the first source column of each target column, and the end
    std::vector<std::uint64_t> sums_;  // four channels to a target column
    int stride_ = 1;  // every stride-th source row is summed
    int y_ = 0;  // the next source row
    int targetRow_ = 0, rowsIn_ = 0;
};

}  // namespace ui
