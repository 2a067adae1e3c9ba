#pragma once
#include <string>
#include <vector>

typedef struct _PangoFontDescription PangoFontDescription;

namespace ui {

// A font by family name and size in points. "Arial" and the system font
// names map to one Latin face; glyphs it lacks come from the CJK face
// (Chinese) and then the colour emoji face, so every text measures and
// draws with the same faces.
class Font {
public:
    Font();
    Font(std::string name, double size, bool bold = false);
    static Font systemFontOfSize(double size);
    static Font boldSystemFontOfSize(double size);
    static Font fontWithName(const std::string& name, double size);

    const std::string& fontName() const { return name_; }
    double pointSize() const { return size_; }
    bool bold() const { return bold_; }
    Font fontWithSize(double size) const { return Font(name_, size, bold_); }
    // Height of one line of text (ascent + descent), in points.
    double lineHeight() const;
    bool operator==(const Font& o) const { return name_ == o.name_ && size_ == o.size_ && bold_ == o.bold_; }

    // A new pango description (caller frees with pango_font_description_free).
    PangoFontDescription* newDescription() const;
    // The family list pango uses for this font.
    std::string families() const;

    // The faces every text is drawn with (the first choices of the family
    // list) that this machine does not have: pictures of screens differ
    // from machine to machine unless this is empty.
    static std::vector<std::string> missingFaces();

private:
    std::string name_;
    double size_;
    bool bold_;
};

}  // namespace ui
