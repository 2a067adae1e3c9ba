#include "ui/Font.h"

#include "ui/TextLayout.h"

#include <pango/pango.h>

#include <algorithm>
#include <cctype>

namespace ui {

namespace {
const char* const kLatin = "Nimbus Sans,Liberation Sans,DejaVu Sans";
const char* const kCjk = "Noto Sans CJK SC";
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
    // face: one Latin face, then the CJK face for the rest.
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

double Font::lineHeight() const { return TextLayout::measure("Ag中", *this, 0, 1, LineBreakMode::Clip).height; }

}  // namespace ui
