/*
 * Draws a view, or a whole window through the window's own snapshot, into a bitmap.
 */
#include "ui/Snapshot.h"

#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/View.h"
#include "ui/Window.h"

#include <filesystem>

namespace ui {

std::shared_ptr<Image> Snapshot::image(View& view, double scale) {
    if (auto* w = dynamic_cast<Window*>(&view)) return w->snapshot(scale);
    view.layoutIfNeeded();
    Rect f = view.frame();
    auto ctx = GraphicsContext::createBitmap(f.size, scale, false);
    // drawHierarchy places the view at its frame's origin, so the shift brings that origin to the
    // bitmap's corner.
    ctx->translate(-f.x(), -f.y());
    bool hidden = view.isHidden();
    // A hidden view is shown just for the drawing; its flag is put back afterwards.
    view.setHidden(false);
    view.drawHierarchy(*ctx);
    view.setHidden(hidden);
    return ctx->makeImage();
}

bool Snapshot::writePng(View& view, const std::string& path, double scale) {
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // An error here is not reported by itself; it shows when the file cannot be written.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    auto img = image(view, scale);
    return img && img->writePng(path);
}

}  // namespace ui
