/*
 * Redraws a picture turned about its centre on a fresh canvas of the same size. A 100 × 40 picture
 * turned by 90 degrees would need 40 × 100, so 30 pixels are lost at each end.
 */
#include "controls/UIImageRotate.h"

#include <cairo.h>
#include <cmath>

#include "ui/Image.h"

std::shared_ptr<ui::Image> imageRotatedByDegrees(const ui::Image& image, double degrees) {
    int w = image.pixelWidth(), h = image.pixelHeight();
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w > 0 ? w : 1, h > 0 ? h : 1);
    cairo_t* cr = cairo_create(out);
    // Moving the origin to the canvas centre must come before the rotation, so that the picture,
    // drawn from minus half its size, turns about its middle.
    cairo_translate(cr, w / 2.0, h / 2.0);
    // y grows downwards, so a positive angle turns clockwise on screen.
    cairo_rotate(cr, degrees * M_PI / 180.0);
    if (image.surface()) {
        cairo_set_source_surface(cr, image.surface(), -w / 2.0, -h / 2.0);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(out);
    return std::make_shared<ui::Image>(out, 1.0);
}
