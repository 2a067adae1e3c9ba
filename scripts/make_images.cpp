// Draws the app's named images (buttons, bars, tab and menu pictures) into
// resources/images/. Built and run by scripts/make-images.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <jpeglib.h>

namespace {

// main sets this from its first argument before anything is drawn; make builds its paths from it,
// and the map bundle's directory is derived from it too.
std::string outDir;

// Channels run from 0 to 1, as cairo takes them; opacity is passed separately to set.
struct RGB {
    double r, g, b;
};
// The Dark shades serve as the lower gradient colour or the pressed look of their base colour, so
// changing one shifts several pictures at once.
const RGB kRed{0.78, 0.16, 0.16}, kRedDark{0.60, 0.10, 0.10}, kBlue{0.17, 0.48, 0.90}, kBlueDark{0.11, 0.35, 0.70},
    kOrange{0.94, 0.55, 0.18}, kOrangeDark{0.78, 0.42, 0.10}, kGray{0.70, 0.70, 0.72}, kTeal{0.10, 0.60, 0.55},
    kTealDark{0.06, 0.45, 0.41}, kWhite{1, 1, 1}, kInk{0.20, 0.22, 0.25}, kLine{0.78, 0.79, 0.81};

void set(cairo_t* cr, RGB c, double a = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Leaves a closed path for the caller to fill or stroke; nothing is painted here. The radius is
// cut to half the shorter side so that corners cannot overlap: a 48 × 25 box takes 12.5 at most
// and becomes a capsule.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    // Without a fresh sub-path the first arc would be joined by a line to whatever point was
    // current. The later arcs rely on that same joining for the straight sides.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Only sets the source, running from y = 0 to h in the current coordinates; the caller still has
// to fill or paint. The ramp is tied to the picture's top and not to the shape drawn with it.
void vgradient(cairo_t* cr, double h, RGB top, RGB bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    // cairo_set_source holds its own reference, so the gradient stays usable after this one is
    // dropped.
    cairo_pattern_destroy(p);
}

// Moves each channel the fraction k of its way to white: 0 keeps the colour, 1 gives white. A
// channel of 0.17 with k = 0.2 becomes 0.17 + 0.83 × 0.2 = 0.336.
RGB lighter(RGB c, double k) { return {c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k}; }

// Centres a string in the box x, y, w, h by measuring the laid-out text first. Nothing is clipped
// or shrunk: a string wider than its box gets a negative offset and spills equally on both sides,
// so the caller must pick a size that fits. The source colour is left at c, fully opaque.
void text(cairo_t* cr, const std::string& s, double x, double y, double w, double h, double size, RGB c,
          bool bold = true) {
    PangoLayout* l = pango_cairo_create_layout(cr);
    // The px suffix makes the size absolute, so it counts in the picture's own units and grows
    // with the context's scale.
    std::string desc = std::string("Noto Sans CJK SC ") + (bold ? "Bold " : "") + std::to_string(size) + "px";
    PangoFontDescription* d = pango_font_description_from_string(desc.c_str());
    pango_layout_set_font_description(l, d);
    pango_font_description_free(d);
    pango_layout_set_text(l, s.c_str(), -1);
    int tw, th;
    pango_layout_get_pixel_size(l, &tw, &th);
    set(cr, c);
    // Pango puts the top left corner of the layout at the current point, not its baseline, so half
    // the leftover space is all that is added.
    cairo_move_to(cr, x + (w - tw) / 2, y + (h - th) / 2);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
}

// Expects a flushed ARGB32 image surface. JPEG has no alpha, so each row is blended onto white and
// handed to libjpeg one at a time. When the path cannot be opened it returns without writing.
void writeJpeg(cairo_surface_t* s, const std::string& path) {
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    // The stride is in bytes and may exceed four per pixel, so rows are located by it and not by
    // the width.
    int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_compress, which can already report
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space set just above, and they reset the quality, so
    // this call stays between the two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    // jpeg_write_scanlines advances next_scanline itself; that is what moves this loop to the next
    // row and ends it.
    while (info.next_scanline < info.image_height) {
        auto* px = reinterpret_cast<uint32_t*>(data + info.next_scanline * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t p = px[x];
            unsigned a = p >> 24;
            // onto white
            for (int k = 0; k < 3; ++k) {
                // Cairo stores colours already multiplied by alpha, so blending onto white only
                // adds the missing 255 - a, and the sum cannot pass 255. The shift takes red,
                // green, blue from bits 16, 8, 0. Half-transparent red 0x80800000 has a = 128 and
                // gives 128 + 127 = 255, then 127 and 127: pink.
                unsigned c = (p >> (16 - 8 * k)) & 255;
                row[x * 3 + k] = static_cast<unsigned char>(c + (255 - a));
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    // Writes out what libjpeg still buffers, so it must come before the file is closed; destroying
    // the compressor does not close the file.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

// Draws a w × h (points) picture at 2× and writes it as name@2x.png, or
// stem@2x.jpg / stem@2x.png for a name that carries its extension.
void make(const std::string& name, double w, double h, const std::function<void(cairo_t*)>& draw) {
    const double scale = 2;
    // Sizes are given in points and doubled here: the 320 × 1 line becomes 640 × 2 pixels.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w * scale), int(h * scale));
    cairo_t* cr = cairo_create(s);
    // From here draw works in points, so the half-point insets used below fall on whole pixels.
    cairo_scale(cr, scale, scale);
    draw(cr);
    cairo_destroy(cr);
    // Drawing must have reached the pixel memory before writeJpeg reads it directly.
    cairo_surface_flush(s);
    // The length test keeps size() - 4 from wrapping around on short names and asks for at least
    // one character before the extension.
    bool jpg = name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
    bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    std::string path =
        outDir + "/" + (jpg || png ? name.substr(0, name.size() - 4) + "@2x" + name.substr(name.size() - 4) : name + "@2x.png");
    if (jpg) writeJpeg(s, path);
    else cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// The path lies half a point inside the picture, so the one-point outline covers exactly the
// outermost point and is not cut off. The outline takes the bottom colour and melts into the lower
// edge.
void button(const std::string& name, double w, double h, RGB top, RGB bottom, double radius = 6) {
    make(name, w, h, [=](cairo_t* cr) {
        rounded(cr, 0.5, 0.5, w - 1, h - 1, radius);
        vgradient(cr, h, top, bottom);
        // Keeps the path, which the outline below strokes again.
        cairo_fill_preserve(cr);
        set(cr, bottom, 1);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
}

// A back sign on a 30-point-high picture: a white arrow whose tip is at x
// (arm: its width and half its height), then "返回" in the box from textX.
void backSign(cairo_t* cr, double tip, double arm, double lineWidth, double alpha, double textX, double textW,
              double size) {
    set(cr, kWhite, alpha);
    // With tip 4 and arm 6 the stroke runs (10, 9), (4, 15), (10, 21), centred on the 30-point
    // height. Only this arrow takes alpha; text sets its own opaque white, so a faded sign keeps a
    // full-strength caption.
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, tip + arm, 15 - arm);
    cairo_line_to(cr, tip, 15);
    cairo_line_to(cr, tip + arm, 15 + arm);
    cairo_stroke(cr);
    text(cr, "返回", textX, 0, textW, 30, size, kWhite);
}

// Unlike button it has no outline, and its corners follow the height: 7.5 points on a 30-point
// button, 6.25 on a 25-point one. Pressed versions are made by passing the darker colour as c.
void captionButton(const std::string& name, double w, double h, const std::string& caption, RGB c, double size) {
    make(name, w, h, [=](cairo_t* cr) {
        rounded(cr, 0.5, 0.5, w - 1, h - 1, h / 4);
        vgradient(cr, h, lighter(c, 0.15), c);
        cairo_fill(cr);
        text(cr, caption, 0, 0, w, h, size, kWhite);
    });
}

// A simple pictogram per tab, drawn in the given colour within a 22-point box.
void glyph(cairo_t* cr, int kind, double cx, double cy, RGB c) {
    set(cr, c);
    // Width, cap and join stay set on the context after the call. The shapes are offsets from cx,
    // cy, so a caller enlarges one by scaling the context.
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The remainder wraps larger kinds around to the first six shapes: 6 draws the flame again.
    switch (kind % 6) {
        case 0:  // flame
            cairo_move_to(cr, cx, cy - 10);
            cairo_curve_to(cr, cx + 9, cy - 2, cx + 8, cy + 9, cx, cy + 9);
            cairo_curve_to(cr, cx - 8, cy + 9, cx - 9, cy, cx - 3, cy - 4);
            cairo_curve_to(cr, cx - 2, cy, cx, cy - 3, cx, cy - 10);
            cairo_fill(cr);
            break;
        case 1:  // warning triangle
            cairo_move_to(cr, cx, cy - 9);
            cairo_line_to(cr, cx + 10, cy + 8);
            cairo_line_to(cr, cx - 10, cy + 8);
            cairo_close_path(cr);
            cairo_stroke(cr);
            // The outline was stroked and its path used up, so the bar and the dot of the
            // exclamation mark are drawn as separate shapes inside it.
            cairo_move_to(cr, cx, cy - 3);
            cairo_line_to(cr, cx, cy + 2);
            cairo_stroke(cr);
            cairo_arc(cr, cx, cy + 5, 1.2, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        case 2:  // gauge
            // Angles grow clockwise on screen because y points down, so π to 2π is the upper half
            // of the circle: a dome from cy - 7 down to cy + 2, with the needle starting at its
            // centre.
            cairo_arc(cr, cx, cy + 2, 9, M_PI, 2 * M_PI);
            cairo_stroke(cr);
            cairo_move_to(cr, cx, cy + 2);
            cairo_line_to(cr, cx + 5, cy - 4);
            cairo_stroke(cr);
            break;
        case 3:  // linked nodes
            cairo_arc(cr, cx - 7, cy + 5, 3, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_arc(cr, cx + 7, cy + 5, 3, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_arc(cr, cx, cy - 6, 3, 0, 2 * M_PI);
            cairo_fill(cr);
            // The triangle joins the centres of the three discs, so its line ends disappear under
            // them.
            cairo_move_to(cr, cx - 7, cy + 5);
            cairo_line_to(cr, cx, cy - 6);
            cairo_line_to(cr, cx + 7, cy + 5);
            cairo_close_path(cr);
            cairo_stroke(cr);
            break;
        case 4:  // document
            rounded(cr, cx - 7, cy - 9, 14, 18, 2);
            cairo_stroke(cr);
            // The lines lie at cy - 4, cy and cy + 4 and are collected into one path, stroked once
            // after the loop.
            for (int i = 0; i < 3; ++i) {
                cairo_move_to(cr, cx - 4, cy - 4 + i * 4);
                cairo_line_to(cr, cx + 4, cy - 4 + i * 4);
            }
            cairo_stroke(cr);
            break;
        case 5:  // camera
            rounded(cr, cx - 10, cy - 6, 14, 12, 2);
            cairo_stroke(cr);
            cairo_move_to(cr, cx + 5, cy - 2);
            cairo_line_to(cr, cx + 10, cy - 6);
            cairo_line_to(cr, cx + 10, cy + 6);
            cairo_line_to(cr, cx + 5, cy + 2);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
    }
}

// Tab pictures: 64 × 49, a pictogram over a caption; selected ones brighter on a red tint.
void tab(const std::string& normal, const std::string& selected, const std::string& caption, int kind) {
    // Both states share the layout and differ only in colours and file name, so the picture does
    // not jump when a tab is selected.
    for (int sel = 0; sel < 2; ++sel) {
        const std::string& name = sel ? selected : normal;
        make(name, 64, 49, [=](cairo_t* cr) {
            vgradient(cr, 49, sel ? RGB{0.36, 0.12, 0.12} : RGB{0.22, 0.23, 0.25}, sel ? RGB{0.26, 0.08, 0.08} : RGB{0.14, 0.15, 0.16});
            cairo_paint(cr);
            RGB c = sel ? RGB{1, 0.80, 0.30} : RGB{0.75, 0.76, 0.78};
            glyph(cr, kind, 32, 17, c);
            // size() counts bytes, and these characters take three each in UTF-8: four make 12 and
            // stay at 11 points, while a fifth would switch to 9.5. The caption box covers y 31 to
            // 47, below the pictogram centred on 17.
            text(cr, caption, 0, 31, 64, 16, caption.size() > 12 ? 9.5 : 11, c, false);
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_images OUTDIR\n");
        return 2;
    }
    // Neither cairo nor fopen creates directories, so this one has to exist before the run.
    outDir = argv[1];

    // Buttons (stretched with cap insets by the app).
    button("button_blue_normal", 30, 30, lighter(kBlue, 0.2), kBlue);
    // The highlighted gradient starts at the colour where the normal one ends, which makes the
    // whole button one step darker when pressed.
    button("button_blue_highlighted", 30, 30, kBlue, kBlueDark);
    button("button_orange_normal", 30, 30, lighter(kOrange, 0.2), kOrange);
    button("button_orange_highlighted", 30, 30, kOrange, kOrangeDark);
    // The plain back button (35 x 30 on screen): the themed one's chevron and
    // "返回" on the bar itself, so every screen's bar reads alike.
    make("btn_returns", 35, 30, [](cairo_t* cr) { backSign(cr, 4, 6, 2.5, 1, 12, 23, 11); });
    button("gray", 30, 30, lighter(kGray, 0.3), kGray);
    captionButton("btn_login", 60, 30, "登录", kRed, 13);
    captionButton("btn_loginpress", 60, 30, "登录", kRedDark, 13);
    captionButton("shenqing_none", 50, 25, "申请", kBlue, 11);
    captionButton("shenqing_press", 50, 25, "申请", kBlueDark, 11);
    captionButton("set_none", 40, 25, "设置", kBlue, 11);
    captionButton("set_press", 40, 25, "设置", kBlueDark, 11);
    captionButton("zhuxiao_none", 40, 25, "注销", kRed, 11);
    captionButton("zhuxiao_press", 40, 25, "注销", kRedDark, 11);
    for (int p = 0; p < 2; ++p)
        make(p ? "attendancebutton2" : "attendancebutton1", 40, 40, [=](cairo_t* cr) {
            cairo_arc(cr, 20, 20, 19, 0, 2 * M_PI);
            set(cr, p ? kTealDark : kTeal);
            cairo_fill(cr);
            text(cr, "考勤", 0, 0, 40, 40, 11, kWhite);
        });

    // Menu tiles (122 × 48).
    const char* menu[10] = {"我的任务", "远程监控", "辖区管理", "警情播报", "我的工作",
                            "查询统计", "行业资讯", "更多服务", "学习培训", "产品认证"};
    // File numbers start at 1 while the tables are indexed from 0: "我的任务" at i = 0 gives none_1
    // and press_1, and the last tile gives none_10 and press_10.
    for (int i = 0; i < 10; ++i)
        for (int p = 0; p < 2; ++p)
            make((p ? "press_" : "none_") + std::to_string(i + 1), 122, 48, [=](cairo_t* cr) {
                rounded(cr, 1, 1, 120, 46, 8);
                // The first six tiles are red, the last four blue. Pressed tiles run from the base
                // colour to its dark shade, normal ones from a lightened colour to the base.
                RGB base = i < 6 ? kRed : kBlue;
                vgradient(cr, 48, p ? base : lighter(base, 0.12), p ? (i < 6 ? kRedDark : kBlueDark) : base);
                cairo_fill(cr);
                // One glyph kind per menu entry, in the order of menu: i = 1, "远程监控", takes 5, the
                // camera. A new or moved entry needs its place here too, along with the loop
                // bound.
                const int kinds[10] = {4, 5, 3, 1, 4, 2, 4, 3, 4, 2};
                glyph(cr, kinds[i], 22, 24, kWhite);
                text(cr, menu[i], 38, 0, 80, 48, 14, kWhite);
            });

    // Check boxes, radio buttons, switches.
    for (int c = 0; c < 2; ++c) {
        make(c ? "checkbox_check" : "checkbox_nocheck", 18, 18, [=](cairo_t* cr) {
            rounded(cr, 1, 1, 16, 16, 3);
            set(cr, kWhite);
            cairo_fill_preserve(cr);
            set(cr, c ? kRed : kGray);
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
            if (c) {
                // The source is still the red set for the outline, so the tick matches it.
                cairo_move_to(cr, 4.5, 9);
                cairo_line_to(cr, 8, 12.5);
                cairo_line_to(cr, 13.5, 5.5);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
            }
        });
        make(c ? "radiobutton_checked" : "radiobutton_normal", 25, 25, [=](cairo_t* cr) {
            cairo_arc(cr, 12.5, 12.5, 9, 0, 2 * M_PI);
            set(cr, kWhite);
            cairo_fill_preserve(cr);
            set(cr, c ? kRed : kGray);
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
            if (c) {
                // Filled with the ring's colour, which is still the source.
                cairo_arc(cr, 12.5, 12.5, 4.5, 0, 2 * M_PI);
                cairo_fill(cr);
            }
        });
        make(c ? "switch_on" : "switch_off", 60, 35, [=](cairo_t* cr) {
            // The track spans x 6 to 54 and y 5 to 30, its ends rounded by half its height. The
            // knob centres lie 12.5 in from either end, at 18.5 and 41.5, and a radius of 10.5
            // leaves two points of track around the knob.
            rounded(cr, 6, 5, 48, 25, 12.5);
            set(cr, c ? RGB{0.30, 0.78, 0.40} : RGB{0.88, 0.88, 0.89});
            cairo_fill(cr);
            cairo_arc(cr, c ? 41.5 : 18.5, 17.5, 10.5, 0, 2 * M_PI);
            set(cr, kWhite);
            cairo_fill(cr);
        });
    }

    // Fields, drop-down, bars.
    for (const char* n : {"textfield_bg", "textfield_bg_gray", "edittext_bg.jpg"})
        // Fields stretch these to their width: drawn about as wide as a field, the edges stay thin.
        make(n, 200, 30, [=](cairo_t* cr) {
            // The corners outside the box stay transparent in the PNG versions and come out white
            // in the JPEG one.
            rounded(cr, 0.5, 0.5, 199, 29, 4);
            set(cr, std::string(n) == "textfield_bg_gray" ? RGB{0.96, 0.96, 0.97} : kWhite);
            cairo_fill_preserve(cr);
            set(cr, kLine);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        });
    make("combobox_bg", 100, 30, [](cairo_t* cr) {
        rounded(cr, 0.5, 0.5, 99, 29, 4);
        set(cr, kWhite);
        cairo_fill_preserve(cr);
        set(cr, kLine);
        cairo_stroke(cr);
        cairo_move_to(cr, 84, 12);
        cairo_line_to(cr, 92, 12);
        cairo_line_to(cr, 88, 18);
        cairo_close_path(cr);
        set(cr, kInk);
        cairo_fill(cr);
    });
    // Draws one section header bar. The colours come from the caller, and open turns the arrow at
    // the right end from pointing right to pointing down.
    auto bar = [](const std::string& name, RGB top, RGB bottom, bool open) {
        make(name, 320, 30, [=](cairo_t* cr) {
            vgradient(cr, 30, top, bottom);
            cairo_paint(cr);
            set(cr, kLine);
            // Half a point is one pixel at 2×: a hairline on the bottom row.
            cairo_rectangle(cr, 0, 29.5, 320, 0.5);
            cairo_fill(cr);
            set(cr, kInk);
            cairo_set_line_width(cr, 1.6);
            if (open) {
                // The arrow sits in the last 22 points before the right edge; a bar stretched in
                // width would distort it.
                cairo_move_to(cr, 298, 12);
                cairo_line_to(cr, 303, 17);
                cairo_line_to(cr, 308, 12);
            } else {
                cairo_move_to(cr, 301, 10);
                cairo_line_to(cr, 306, 15);
                cairo_line_to(cr, 301, 20);
            }
            cairo_stroke(cr);
        });
    };
    bar("toggle_normal", {0.97, 0.97, 0.98}, {0.90, 0.90, 0.92}, false);
    bar("toggle_selected", {0.93, 0.95, 0.99}, {0.84, 0.88, 0.96}, true);
    bar("toggle_bg_other", {0.98, 0.96, 0.94}, {0.93, 0.89, 0.86}, false);
    bar("toggle_bg_other_selected", {0.99, 0.93, 0.90}, {0.95, 0.84, 0.80}, true);
    // The pressed (open) section header of the exam directory: the bar without its arrow.
    make("press", 340, 40, [](cairo_t* cr) {
        vgradient(cr, 40, {0.99, 0.93, 0.88}, {0.96, 0.84, 0.76});
        cairo_paint(cr);
        set(cr, kLine);
        cairo_rectangle(cr, 0, 39.5, 340, 0.5);
        cairo_fill(cr);
    });
    for (int p = 0; p < 2; ++p)
        make(p ? "footer_view_highlighted" : "footer_view_normal", 320, 35, [=](cairo_t* cr) {
            set(cr, p ? RGB{0.86, 0.87, 0.89} : RGB{0.95, 0.95, 0.96});
            cairo_paint(cr);
        });
    make("navigationbar_bg", 320, 44, [](cairo_t* cr) {
        vgradient(cr, 44, lighter(kRed, 0.1), kRedDark);
        cairo_paint(cr);
    });
    make("pick_bg.png", 320, 44, [](cairo_t* cr) {
        vgradient(cr, 44, {0.96, 0.96, 0.97}, {0.88, 0.88, 0.90});
        cairo_paint(cr);
    });
    make("cxtj_top", 320, 40, [](cairo_t* cr) {
        vgradient(cr, 40, {0.99, 0.95, 0.93}, {0.95, 0.87, 0.84});
        cairo_paint(cr);
    });
    make("line.png", 320, 1, [](cairo_t* cr) {
        set(cr, kLine);
        cairo_paint(cr);
    });
    for (int p = 0; p < 2; ++p)
        make(p ? "back_pre" : "back_nor", 50, 30, [=](cairo_t* cr) {
            backSign(cr, 8, 8, 2.5, p ? 0.6 : 1, 18, 30, 12);
        });
    make("tabbar_bg.jpg", 320, 49, [](cairo_t* cr) {
        vgradient(cr, 49, {0.22, 0.23, 0.25}, {0.14, 0.15, 0.16});
        cairo_paint(cr);
    });
    make("tarbar_indicator.png", 64, 49, [](cairo_t* cr) {
        set(cr, kWhite, 0.12);
        cairo_paint(cr);
        set(cr, {1, 0.80, 0.30});
        cairo_rectangle(cr, 8, 46, 48, 3);
        cairo_fill(cr);
    });
    for (auto [name, caption] : {std::pair{"person_message.png", "个人业务"}, std::pair{"public_message.png", "公共服务"}})
        make(name, 320, 23, [=](cairo_t* cr) {
            vgradient(cr, 23, {0.98, 0.98, 0.99}, {0.92, 0.92, 0.94});
            cairo_paint(cr);
            set(cr, kRed);
            cairo_rectangle(cr, 8, 5, 3, 13);
            cairo_fill(cr);
            // Laid out by hand because text centres its string, while this caption starts at a
            // fixed x just after the red mark.
            PangoLayout* l = pango_cairo_create_layout(cr);
            PangoFontDescription* d = pango_font_description_from_string("Noto Sans CJK SC Bold 12px");
            pango_layout_set_font_description(l, d);
            pango_font_description_free(d);
            pango_layout_set_text(l, caption, -1);
            set(cr, kInk);
            cairo_move_to(cr, 16, 3);
            pango_cairo_show_layout(cr, l);
            g_object_unref(l);
        });

    // Backgrounds.
    make("Default", 320, 480, [](cairo_t* cr) {
        vgradient(cr, 480, {0.80, 0.20, 0.18}, {0.45, 0.07, 0.07});
        cairo_paint(cr);
        cairo_save(cr);
        // The flame is drawn around the origin, so after the move and the scale its 22-point box
        // covers 66 points centred on (160, 90). The state is restored before the title, whose box
        // is given in plain points.
        cairo_translate(cr, 160, 90);
        cairo_scale(cr, 3, 3);
        glyph(cr, 0, 0, 0, {1, 0.85, 0.60});
        cairo_restore(cr);
        text(cr, "智慧消防", 0, 130, 320, 40, 26, kWhite);
    });
    make("main_bg", 320, 480, [](cairo_t* cr) {
        // The background covers the whole picture, so it has to be painted before the band and the
        // title.
        vgradient(cr, 480, {0.98, 0.97, 0.97}, {0.92, 0.92, 0.94});
        cairo_paint(cr);
        // The red band ends above the user's name and role, which the menu writes in black.
        vgradient(cr, 64, lighter(kRed, 0.1), kRedDark);
        cairo_rectangle(cr, 0, 0, 320, 64);
        cairo_fill(cr);
        text(cr, "智慧消防", 10, 10, 120, 40, 20, kWhite);
    });
    make("menubg.jpg", 320, 480, [](cairo_t* cr) {
        vgradient(cr, 480, {0.98, 0.97, 0.97}, {0.92, 0.92, 0.94});
        cairo_paint(cr);
    });

    // Small symbols.
    make("close", 30, 30, [](cairo_t* cr) {
        cairo_arc(cr, 15, 15, 13, 0, 2 * M_PI);
        set(cr, {0, 0, 0}, 0.55);
        cairo_fill(cr);
        set(cr, kWhite);
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // Each move starts a separate line, so one stroke draws both bars of the cross without
        // connecting them.
        cairo_move_to(cr, 10, 10);
        cairo_line_to(cr, 20, 20);
        cairo_move_to(cr, 20, 10);
        cairo_line_to(cr, 10, 20);
        cairo_stroke(cr);
    });
    auto pin = [](const std::string& name, RGB c) {
        make(name, 24, 24, [=](cairo_t* cr) {
            // From the tip up the left side to (3, 9), over the top in a half circle to (21, 9),
            // and back down to the tip. The first curve ends exactly where the arc begins, so no
            // extra edge appears between them.
            cairo_move_to(cr, 12, 23);
            cairo_curve_to(cr, 4, 14, 3, 10, 3, 9);
            cairo_arc(cr, 12, 9, 9, M_PI, 2 * M_PI);
            cairo_curve_to(cr, 21, 10, 20, 14, 12, 23);
            set(cr, c);
            cairo_fill(cr);
            // A white disc painted over the head, not a hole: a map underneath does not show
            // through.
            cairo_arc(cr, 12, 9, 3.5, 0, 2 * M_PI);
            set(cr, kWhite);
            cairo_fill(cr);
        });
    };
    pin("locate", kRed);
    pin("local_location", kBlue);
    pin("feature_point_cur", kOrange);
    for (auto [name, mark, c] : {std::tuple{"start_node", "起", RGB{0.20, 0.65, 0.30}}, std::tuple{"end_node", "终", kRed},
                                 std::tuple{"bus_node", "公", kBlue}, std::tuple{"rail_node", "铁", kOrange},
                                 std::tuple{"route_node", "路", kTeal}})
        make(name, 24, 24, [=](cairo_t* cr) {
            cairo_arc(cr, 12, 12, 11, 0, 2 * M_PI);
            set(cr, c);
            cairo_fill(cr);
            text(cr, mark, 0, 0, 24, 24, 12, kWhite);
        });
    for (int up = 0; up < 2; ++up)
        make(up ? "UpAccessory" : "DownAccessory", 16, 16, [=](cairo_t* cr) {
            set(cr, kInk);
            // y grows downwards, so the triangle with its point at y = 5 faces up.
            if (up) {
                cairo_move_to(cr, 3, 11);
                cairo_line_to(cr, 13, 11);
                cairo_line_to(cr, 8, 5);
            } else {
                cairo_move_to(cr, 3, 5);
                cairo_line_to(cr, 13, 5);
                cairo_line_to(cr, 8, 11);
            }
            cairo_close_path(cr);
            cairo_fill(cr);
        });

    // Tab pictures, by container.
    struct Tab {
        // File names as make takes them: without an extension the picture becomes a PNG.
        const char *normal, *selected, *caption;
        // Chooses the pictogram in glyph, 0 to 5.
        int kind;
    };
    const Tab tabs[] = {
        {"weihuguanli_putong.jpg", "weihuguanli_anxia.jpg", "维护管理", 2},
        {"zhinengfuwu_putong.jpg", "zhinengfuwu_anxia.jpg", "智能服务", 3},
        {"jianduzuoye_putong.jpg", "jianduzuoye_anxia.jpg", "监督作业", 4},
        {"huojing1.jpg", "huojing2.jpg", "火警", 0},
        {"guzhang1.jpg", "guzhang2.jpg", "故障", 1},
        {"shebei1.jpg", "shebei2.jpg", "设备", 2},
        {"lianwang1.jpg", "lianwang2.jpg", "联网", 3},
        {"video1", "video2", "视频", 5},
        {"area_networkunit_normal.jpg", "area_networkunit_selected.jpg", "联网单位", 3},
        {"area_firedisastor_normal.jpg", "area_firedisastor_selected.jpg", "成灾记录", 0},
        {"area_modifyapplication_normal.png", "area_modifyapplication_selected.png", "单位申请", 4},
        {"service_apply_1.jpg", "service_apply_2.jpg", "服务申请", 4},
        {"online_notify_1.jpg", "online_notify_2.jpg", "通知", 1},
        {"online_complaint_1.jpg", "online_complaint_2.jpg", "投诉", 4},
        {"online_reservation_1.jpg", "online_reservation_2.jpg", "预约", 2},
        {"online_accept_1.jpg", "online_accept_2.jpg", "受理", 3},
        {"cxtj1_1.jpg", "cxtj1_2.jpg", "监控统计", 2},
        {"cxtj2_1.jpg", "cxtj2_2.jpg", "服务统计", 3},
        {"cxtj3_1.jpg", "cxtj3_2.jpg", "管理统计", 4},
        {"cxtj4_1", "cxtj4_2", "监督统计", 1},
        {"xfxw1_1.jpg", "xfxw1_2.jpg", "消防新闻", 4},
        {"xfgg1_1.jpg", "xfgg1_2.jpg", "消防公告", 1},
        {"fire_knowledge1.jpg", "fire_knowledge2.jpg", "法规常识", 4},
        {"fire_train1", "fire_train2", "培训考试", 0},
    };
    // Each row gives two files, so the 24 rows make 48 pictures.
    for (const auto& t : tabs) tab(t.normal, t.selected, t.caption, t.kind);

    // The map service's resource bundle beside the images: the route icons, drawn at scale 1.
    {
        // The bundle lies next to the output directory: resources/images leads to
        // resources/mapapi.bundle/images.
        const std::string dir = outDir + "/../mapapi.bundle/images";
        // Succeeds when the directory already exists, so the script can run again. On failure the
        // program ends with 1, but the images written above remain.
        if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0) return 1;
        // Differs from make in two ways: w and h are pixels, with no scaling, and the name is used
        // as given, so it must include its extension.
        auto icon = [&](const std::string& name, int w, int h, const std::function<void(cairo_t*)>& draw) {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* cr = cairo_create(s);
            draw(cr);
            cairo_destroy(cr);
            cairo_surface_flush(s);
            cairo_surface_write_to_png(s, (dir + "/" + name).c_str());
            cairo_surface_destroy(s);
        };
        // Start and end: pins whose tip is the bottom edge.
        auto navPin = [&](const std::string& name, RGB c, const std::string& mark) {
            icon(name, 26, 34, [=](cairo_t* cr) {
                // Same construction as the map pin above with a head of radius 12 around (13, 12);
                // the path is kept after filling for the white outline.
                cairo_move_to(cr, 13, 33);
                cairo_curve_to(cr, 5, 22, 1, 17, 1, 12);
                cairo_arc(cr, 13, 12, 12, M_PI, 2 * M_PI);
                cairo_curve_to(cr, 25, 17, 21, 22, 13, 33);
                set(cr, c);
                cairo_fill_preserve(cr);
                set(cr, kWhite);
                cairo_set_line_width(cr, 1.5);
                cairo_stroke(cr);
                // This box is centred on (13, 12), the middle of the head, so the mark ignores the
                // pointed part below.
                text(cr, mark, 1, 1, 24, 22, 12, kWhite);
            });
        };
        navPin("icon_nav_start.png", {0.13, 0.62, 0.30}, "起");
        navPin("icon_nav_end.png", {0.85, 0.18, 0.15}, "终");
        // Steps: round badges.
        auto badge = [&](const std::string& name, RGB c, const std::string& mark) {
            icon(name, 22, 22, [=](cairo_t* cr) {
                // With a radius of 10 and a 1.5-point outline the badge reaches 10.75 from the
                // centre, just inside the 11 available.
                cairo_arc(cr, 11, 11, 10, 0, 2 * M_PI);
                set(cr, c);
                cairo_fill_preserve(cr);
                set(cr, kWhite);
                cairo_set_line_width(cr, 1.5);
                cairo_stroke(cr);
                text(cr, mark, 0, 0, 22, 22, 11, kWhite);
            });
        };
        badge("icon_nav_bus.png", {0.10, 0.45, 0.85}, "公");
        badge("icon_nav_rail.png", {0.50, 0.25, 0.70}, "铁");
        // The direction of a step: an arrow pointing up (north), turned by the app.
        icon("icon_direction.png", 22, 22, [](cairo_t* cr) {
            cairo_arc(cr, 11, 11, 10, 0, 2 * M_PI);
            set(cr, kWhite);
            cairo_fill_preserve(cr);
            set(cr, {0.10, 0.45, 0.85});
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
            // The arrow is symmetric about x = 11, the middle of the badge, so turning the picture
            // about its centre keeps it in place. Its notch at (11, 12) separates the two tails.
            // The outline's blue is still the source.
            cairo_move_to(cr, 11, 3);
            cairo_line_to(cr, 17, 15);
            cairo_line_to(cr, 11, 12);
            cairo_line_to(cr, 5, 15);
            cairo_close_path(cr);
            cairo_fill(cr);
        });
    }
    // Pictures and scanner: the thumbnail of an item without a picture of its
    // own (a page of the fire code: a flame over lines of text), and the
    // scanner's window (corner brackets over a clear middle).
    make("Marlox", 60, 60, [](cairo_t* cr) {
        set(cr, {0.97, 0.93, 0.89});
        cairo_paint(cr);
        rounded(cr, 15, 7, 30, 46, 3);
        set(cr, kWhite);
        cairo_fill_preserve(cr);
        set(cr, {0.80, 0.72, 0.66});
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        // The flame: an outer tongue in red, an inner one in orange.
        cairo_move_to(cr, 30, 12);
        // The curves start and end at (30, 12), the tip, going down the right side and up the
        // left, where the short curves cut a notch beside the main tongue.
        cairo_curve_to(cr, 33, 18, 39, 21, 38, 28);
        cairo_curve_to(cr, 37.5, 33, 34, 36, 30, 36);
        cairo_curve_to(cr, 26, 36, 22.5, 33, 22, 28.5);
        cairo_curve_to(cr, 21.5, 24, 24, 21.5, 25.5, 19);
        cairo_curve_to(cr, 26, 22, 27, 23.5, 28, 24);
        cairo_curve_to(cr, 28, 20, 29, 15, 30, 12);
        cairo_close_path(cr);
        set(cr, kRed);
        cairo_fill(cr);
        // Drawn after the red tongue and kept within it; its base at 34.5 against 36 leaves a red
        // rim below.
        cairo_move_to(cr, 30, 22);
        cairo_curve_to(cr, 32, 26, 34.5, 28, 34, 31);
        cairo_curve_to(cr, 33.5, 33.5, 32, 34.5, 30, 34.5);
        cairo_curve_to(cr, 28, 34.5, 26.5, 33.5, 26, 31.5);
        cairo_curve_to(cr, 25.8, 29, 28, 26, 30, 22);
        cairo_close_path(cr);
        set(cr, kOrange);
        cairo_fill(cr);
        // Two lines of text under it.
        set(cr, {0.72, 0.72, 0.74});
        cairo_set_line_width(cr, 2);
        // Both lines start at x = 20 and the second is shorter, like the end of a paragraph. They
        // stay between the flame's base at 36 and the page's lower edge at 53.
        cairo_move_to(cr, 20, 41);
        cairo_line_to(cr, 40, 41);
        cairo_move_to(cr, 20, 45.5);
        cairo_line_to(cr, 34, 45.5);
        cairo_stroke(cr);
    });
    make("pick_bg.png", 280, 280, [](cairo_t* cr) {
        set(cr, kWhite, 0.35);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 0.5, 0.5, 279, 279);
        cairo_stroke(cr);
        set(cr, {0.20, 0.85, 0.35});
        cairo_set_line_width(cr, 4);
        // Each entry is a corner and the directions that lead inwards from it. For (278, 2) with
        // -1, 1 the bracket runs (278, 32), (278, 2), (248, 2); drawing it as one line keeps the
        // corner joined.
        for (auto [x, y, dx, dy] : {std::tuple{2, 2, 1, 1}, std::tuple{278, 2, -1, 1}, std::tuple{2, 278, 1, -1},
                                    std::tuple{278, 278, -1, -1}}) {
            cairo_move_to(cr, x, y + dy * 30);
            cairo_line_to(cr, x, y);
            cairo_line_to(cr, x + dx * 30, y);
            cairo_stroke(cr);
        }
    });
    return 0;
}
