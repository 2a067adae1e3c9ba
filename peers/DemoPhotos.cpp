/*
 * Draws numbered building scenes with cairo in memory, encodes them as PNG and saves them to a
 * folder. write() counts up from index 0 and calls png() for each picture; png() has drawScene()
 * paint a surface and gathers the encoded bytes in a string. A scene follows from its index and
 * size alone, so the same arguments give the same drawing.
 */
#include "peers/DemoPhotos.h"

#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ui/Font.h"
#include "ui/TextLayout.h"

namespace peers {

namespace {

// The order is tied to drawScene(): entries 2 and 4, the exit sign and the escape route, are the
// ones it draws in green.
const char* const kCaptions[] = {"灭火器配置", "室内消火栓", "安全出口标志", "手动报警按钮", "疏散通道", "消防控制室"};

// index must not be negative: index % 6 picks the caption, and a negative remainder would point
// before the array.
void drawScene(cairo_t* cr, int index, int w, int h) {
    // Sky and ground.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.45, 0.65, 0.9);
    cairo_pattern_add_color_stop_rgb(sky, 0.7, 0.85, 0.9, 0.95);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.5);
    cairo_rectangle(cr, 0, h * 0.8, w, h * 0.2);
    cairo_fill(cr);
    // The building front with its windows; its colour changes from scene to scene.
    double bx = w * 0.1, by = h * (0.2 + 0.03 * (index % 3)), bw = w * 0.8, bh = h * 0.8 - by;
    cairo_set_source_rgb(cr, 0.75 - 0.05 * (index % 4), 0.7, 0.6 + 0.05 * (index % 3));
    cairo_rectangle(cr, bx, by, bw, bh);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.3, 0.4, 0.55);
    // At 640 × 480 and index 0, by is 96 and the ground starts at 384. Rows begin at y 111 and end
    // with 291, as 291 + 30 stays below 324, which gives five rows of eight windows.
    for (double y = by + 15; y + 30 < h * 0.8 - 60; y += 45)
        for (double x = bx + 15; x + 40 < bx + bw; x += 60) {
            cairo_rectangle(cr, x, y, 40, 30);
            cairo_fill(cr);
        }
    // The detail in front: red for the fire equipment, green for the exits.
    double dx = w * 0.5 - 40, dy = h * 0.8 - 110;
    bool exit = index % 6 == 2 || index % 6 == 4;
    cairo_set_source_rgb(cr, exit ? 0.1 : 0.85, exit ? 0.6 : 0.1, exit ? 0.25 : 0.1);
    if (index % 2 == 0) {
        cairo_rectangle(cr, dx, dy, 80, 110);
    } else {
        cairo_arc(cr, dx + 40, dy + 55, 45, 0, 6.2832);
    }
    cairo_fill(cr);
    // Caption and number.
    char number[32];
    std::snprintf(number, sizeof number, "现场照片 %d · ", index + 1);
    ui::TextLayout::draw(cr, std::string(number) + kCaptions[index % 6], ui::Font::boldSystemFontOfSize(26),
                         ui::Rect(0, h - 60, w, 40), ui::Color::whiteColor(), ui::TextAlignment::Center,
                         ui::LineBreakMode::Clip, 1);
}

}  // namespace

std::string DemoPhotos::png(int index, int width, int height) {
    std::string bytes;
    if (width <= 0 || height <= 0) return bytes;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    drawScene(cr, index, width, height);
    cairo_destroy(cr);
    auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    // A surface cairo could not create carries an error status, so this check catches a refused
    // size too. Bytes of a PNG that broke off halfway are dropped.
    if (cairo_surface_write_to_png_stream(s, append, &bytes) != CAIRO_STATUS_SUCCESS) bytes.clear();
    cairo_surface_destroy(s);
    return bytes;
}

std::vector<std::string> DemoPhotos::write(const std::string& dir, int count, int width, int height) {
    std::vector<std::string> written;
    std::error_code ec;
    // The error code is not read here; the is_directory() test below decides, and it also accepts
    // a folder that was already there.
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec) || width <= 0 || height <= 0) return written;
    for (int i = 0; i < count; ++i) {
        std::string bytes = png(i, width, height);
        char name[32];
        std::snprintf(name, sizeof name, "site-%02d.png", i + 1);
        std::string path = (std::filesystem::path(dir) / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!bytes.empty() && out.good()) written.push_back(path);
    }
    return written;
}

}  // namespace peers
