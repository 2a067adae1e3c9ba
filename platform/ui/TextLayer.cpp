/*
 * Paints a layer's string from its local origin, as wrapped or single-line text.
 */
#include "ui/TextLayer.h"

#include "ui/GraphicsContext.h"

namespace ui {

void TextLayer::drawInContext(GraphicsContext& ctx) const {
    // Alpha 0.5 at opacity 0.5 draws at 0.25.
    ctx.setFillColor(foreground_.withAlpha(foreground_.alpha() * opacity()));
    ctx.drawText(string_, Rect(0, 0, frame().width(), frame().height()), font_, alignment_,
                 wrapped_ ? LineBreakMode::WordWrap : LineBreakMode::Clip, wrapped_ ? 0 : 1);
}

}  // namespace ui
