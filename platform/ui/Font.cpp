#include "ui/Font.h"

#include "ui/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>

namespace ui {

namespace {
// Nimbus Sans (fonts-urw-base35) has the phone's Helvetica metrics; the
// others only stand in on a machine set up by hand.
const char* const kLatinFace = "Nimbus Sans";
const char* const kLatin = "Nimbus Sans,Liberation Sans,DejaVu Sans";
const char* const kCjk = "Noto Sans CJK SC";
// Emoji (a user's or a server's text may hold them) in colour
// (fonts-noto-color-emoji), reached by fontconfig's fallback.
const char* const kEmoji = "Noto Color Emoji";
const char* const kSystem = ".SystemFont";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

Font::Font() : Font(kSystem, 17) {}

Font::Font(std::string name, double size, bool bold) : name_(std::move(name)), size_(size > 0 ? size : 17), bold_(bold) {
    std::string l = lower(name_);
    if (l.find("bold") != std::string::npos) bold_ = true;
}

Font Font::systemFontOfSize(double size) { return Font(kSystem, size); }
Font Font::boldSystemFontOfSize(double size) { return Font(kSystem, size, true); }
Font Font::fontWithName(const std::string& name, double size) { return Font(name, size); }

std::string Font::families() const {
    // Every face name the app uses (system, Arial, Helvetica, ...) is a sans
    // face: one Latin face, then the CJK face for the rest. Emoji are not
    // named here (the emoji face has digits too, which would then be drawn
    // from it): fontconfig falls back to it for them.
    return std::string(kLatin) + "," + kCjk;
}

PangoFontDescription* Font::newDescription() const {
    PangoFontDescription* d = pango_font_description_new();
    std::string fam = families();
    pango_font_description_set_family(d, fam.c_str());
    pango_font_description_set_absolute_size(d, size_ * PANGO_SCALE);
    pango_font_description_set_weight(d, bold_ ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return d;
}

std::vector<std::string> Font::missingFaces() {
    std::vector<std::string> missing;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* ctx = pango_font_map_create_context(map);
    for (const char* face : {kLatinFace, kCjk, kEmoji}) {
        PangoFontDescription* d = pango_font_description_from_string(face);
        pango_font_description_set_absolute_size(d, 14 * PANGO_SCALE);
        PangoFont* font = pango_font_map_load_font(map, ctx, d);
        bool found = false;
        if (font) {
            PangoFontDescription* used = pango_font_describe(font);
            const char* family = pango_font_description_get_family(used);
            found = family && lower(family) == lower(face);
            pango_font_description_free(used);
            g_object_unref(font);
        }
        pango_font_description_free(d);
        if (!found) missing.emplace_back(face);
    }
    g_object_unref(ctx);
    return missing;
}

double Font::lineHeight() const { return TextLayout::measure("Ag中", *this, 0, 1, LineBreakMode::Clip).height; }

}  // namespace ui
