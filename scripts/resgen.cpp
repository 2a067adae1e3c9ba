// Writes the app's own images and alarm sounds into a resources folder:
//   resgen OUTDIR   (OUTDIR/images/*.png, OUTDIR/sounds/*.wav)
// Built and run by scripts/make-resources; needs cairo and pango only.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// Only adds the outline to the current path; the caller fills or strokes it. Starting a new
// sub-path stops cairo from drawing a line to the first arc from an earlier point, and each arc is
// joined to the last by a straight edge. The radius must not exceed half of w or h, or the edges
// run backwards.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Measures the laid-out text, then starts drawing half its width and height up and left of (cx,
// cy), because cairo places a layout by its top left corner.
void centredText(cairo_t* cr, const char* text, double cx, double cy, double size, double r, double g, double b) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC Bold");
    // Pango counts in units of 1/PANGO_SCALE. An absolute size does not depend on the font
    // resolution, so 15 means 15 units of the current cairo scale, or 30 pixels at 2×.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text, -1);
    int w, h;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_move_to(cr, cx - w / 2.0, cy - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    // The layout keeps its own copy of the description, so this one is freed here.
    pango_font_description_free(font);
    g_object_unref(layout);
}

// Takes over the caller's reference to the surface and releases it whether or not the write
// succeeds, so the surface must not be used after this call.
bool save(cairo_surface_t* s, const std::string& path) {
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    if (!ok) std::fprintf(stderr, "resgen: cannot write %s\n", path.c_str());
    return ok;
}

// The login background, 320 × 480 points at 2×: a dark red sky over a
// band of light, a shield with a flame above the login fields.
bool background(const std::string& path) {
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 960);
    cairo_t* cr = cairo_create(s);
    // From here on coordinates are in points: y 480 is the bottom edge, pixel row 960.
    cairo_scale(cr, 2, 2);
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, 480);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.55, 0.06, 0.05);
    cairo_pattern_add_color_stop_rgb(sky, 0.55, 0.78, 0.18, 0.10);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.30, 0.04, 0.04);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    // The context holds its own reference to the pattern it uses as source.
    cairo_pattern_destroy(sky);
    // A soft panel behind the fields.
    roundedRect(cr, 36, 160, 248, 190, 12);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
    cairo_fill(cr);
    // Shield.
    double cx = 160, top = 48;
    // The outline runs from the top centre (160, 48) down the right side to the tip at (160, 148)
    // and back up the left. The left curves mirror the right ones around cx in reverse order, so a
    // change to one side needs the same change on the other.
    cairo_move_to(cr, cx, top);
    cairo_curve_to(cr, cx + 30, top + 12, cx + 44, top + 10, cx + 48, top + 8);
    cairo_curve_to(cr, cx + 50, top + 60, cx + 34, top + 82, cx, top + 100);
    cairo_curve_to(cr, cx - 34, top + 82, cx - 50, top + 60, cx - 48, top + 8);
    cairo_curve_to(cr, cx - 44, top + 10, cx - 30, top + 12, cx, top);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.97, 0.95, 0.90);
    // Keeps the path, so that the stroke below follows the same outline and lies over the edge of
    // the fill.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 0.95, 0.70, 0.15);
    cairo_stroke(cr);
    // Flame.
    double fy = top + 84;
    cairo_move_to(cr, cx, fy);
    cairo_curve_to(cr, cx - 26, fy - 4, cx - 22, fy - 36, cx - 6, fy - 62);
    cairo_curve_to(cr, cx - 4, fy - 44, cx + 4, fy - 40, cx + 8, fy - 34);
    cairo_curve_to(cr, cx + 12, fy - 46, cx + 10, fy - 54, cx + 14, fy - 58);
    cairo_curve_to(cr, cx + 30, fy - 30, cx + 24, fy - 4, cx, fy);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.86, 0.16, 0.08);
    cairo_fill(cr);
    // The inner flame has to come after the outer one, which would otherwise cover it. The fill
    // above emptied the path, so this shape starts afresh.
    cairo_move_to(cr, cx, fy - 4);
    cairo_curve_to(cr, cx - 12, fy - 6, cx - 10, fy - 22, cx - 2, fy - 34);
    cairo_curve_to(cr, cx + 2, fy - 24, cx + 12, fy - 20, cx, fy - 4);
    cairo_set_source_rgb(cr, 0.98, 0.72, 0.12);
    cairo_fill(cr);
    cairo_destroy(cr);
    return save(s, path);
}

bool checkbox(const std::string& path, bool checked) {
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 36, 36);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, 2, 2);
    // The box spans 1 to 17 of the 18 points, which leaves room for the half of the 1.2 wide
    // outline that falls outside it. The corners beyond it stay transparent.
    roundedRect(cr, 1, 1, 16, 16, 3);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.2);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_stroke(cr);
    if (checked) {
        cairo_move_to(cr, 4, 9.5);
        cairo_line_to(cr, 7.5, 13);
        cairo_line_to(cr, 14, 5);
        cairo_set_line_width(cr, 2.4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_source_rgb(cr, 0.80, 0.12, 0.08);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    return save(s, path);
}

bool loginButton(const std::string& path, bool pressed) {
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 60);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, 2, 2);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 30);
    // The pressed state reverses the shading, with the darker colour at the top; shape and text
    // stay the same.
    if (pressed) {
        cairo_pattern_add_color_stop_rgb(p, 0, 0.85, 0.50, 0.05);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.95, 0.65, 0.15);
    } else {
        cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.78, 0.25);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.92, 0.55, 0.08);
    }
    // Inset by half the line width, so the 1 point outline ends exactly at the edges of the 60 ×
    // 30 image.
    roundedRect(cr, 0.5, 0.5, 59, 29, 6);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 0.45, 0.20, 0.0, 0.8);
    cairo_stroke(cr);
    centredText(cr, "登录", 30, 15, 15, 1, 1, 1);
    cairo_destroy(cr);
    return save(s, path);
}

// Lowest byte first, as WAV requires, whatever the byte order of the machine: 16036 (0x3EA4)
// becomes A4 3E 00 00.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

// 16-bit mono PCM at 8000 Hz; freq(t) gives the tone (0: silence).
template <class F>
bool wav(const std::string& path, double seconds, F freq) {
    const int rate = 8000;
    int n = static_cast<int>(seconds * rate);
    std::string pcm;
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        double f = freq(t);
        // Short fades at the ends of each tone keep it click-free.
        double env = std::min(1.0, std::min(t, seconds - t) * 200);
        // Adding up the phase, instead of computing sin(2πft), keeps the wave continuous when freq
        // changes, as between the siren's 960 and 770 Hz.
        phase += 2 * kPi * f / rate;
        double v = f > 0 ? std::sin(phase) * 0.6 * env : 0;
        // The peak is 0.6 × 32767, about 19660, which fits 16 bits. The step through int16
        // matters: converting a negative double straight to an unsigned type is undefined.
        put16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)));
    }
    std::string out = "RIFF";
    // The size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8 for
    // the data chunk's header, then the samples. One second has 8000 samples or 16000 bytes,
    // giving 16036.
    put32(out, 36 + static_cast<std::uint32_t>(pcm.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, rate);
    // Bytes per second, then below it bytes per sample frame and bits per sample. All three must
    // change together with the sample width or channel count.
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, static_cast<std::uint32_t>(pcm.size()));
    out += pcm;
    std::ofstream f(path, std::ios::binary);
    f << out;
    if (!f) std::fprintf(stderr, "resgen: cannot write %s\n", path.c_str());
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // The images and sounds folders must already exist under this path; the writers create files,
    // not folders.
    std::string out = argv[1];
    // &= does not short-circuit, so a failed file does not keep the later ones from being written,
    // yet it still makes the exit status 1.
    bool ok = true;
    ok &= background(out + "/images/Default@2x.png");
    ok &= checkbox(out + "/images/checkbox_nocheck@2x.png", false);
    ok &= checkbox(out + "/images/checkbox_check@2x.png", true);
    ok &= loginButton(out + "/images/btn_login@2x.png", false);
    ok &= loginButton(out + "/images/btn_loginpress@2x.png", true);
    // Fire: a two-tone siren, 0.25 s per tone. Fault: two short beeps.
    ok &= wav(out + "/sounds/fire_alarm.wav", 1.0, [](double t) { return std::fmod(t, 0.5) < 0.25 ? 960.0 : 770.0; });
    ok &= wav(out + "/sounds/fault_alarm.wav", 1.0, [](double t) {
        // Position within the half-second period: t = 0.6 gives 0.1 and sounds, t = 0.7 gives 0.2
        // and is silent.
        double p = std::fmod(t, 0.5);
        return p < 0.15 ? 660.0 : 0.0;
    });
    return ok ? 0 : 1;
}
