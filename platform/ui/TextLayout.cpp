#include "ui/TextLayout.h"

#include "ui/TextLayoutCache.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ui {

namespace {

void configure(PangoContext* ctx) {
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx, opts);
    cairo_font_options_destroy(opts);
    pango_cairo_context_set_resolution(ctx, 72);
    pango_context_set_language(ctx, pango_language_from_string("zh-cn"));
#if PANGO_VERSION_CHECK(1, 44, 0)
    pango_context_set_round_glyph_positions(ctx, FALSE);
#endif
}

// The one pango context of the thread's texts: measured and drawn with the
// same unhinted settings, so a layout serves both at any scale.
PangoContext* textContext() {
    struct Context {
        PangoContext* ctx = nullptr;
        Context() {
            ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
            configure(ctx);
        }
        ~Context() { g_object_unref(ctx); }
    };
    thread_local Context c;
    return c.ctx;
}

// A font's pango description, made once.
const PangoFontDescription* description(const Font& font) {
    struct Owned {
        PangoFontDescription* d;
        ~Owned() { pango_font_description_free(d); }
    };
    thread_local std::map<std::pair<double, bool>, std::unique_ptr<Owned>> cache;
    auto& slot = cache[std::make_pair(font.pointSize(), font.bold())];
    if (!slot) slot.reset(new Owned{font.newDescription()});
    return slot->d;
}

// The line box the phone gives a line of text: its system font's line
// height with the Chinese face in it, 1.4 em, split into ascent and descent
// as that face's own metrics split it. Every line gets this one box,
// whichever faces its runs fall back to, so a line of Latin text or digits
// sits on the same baseline as a line of Chinese text beside it. Two lines
// of a 14-point list font fit a 40-point row.
constexpr double kLineHeight = 1.4;

struct LineMetrics {
    double ascent = 0, descent = 0;
};

const LineMetrics& lineMetrics(const Font& font) {
    thread_local std::map<std::pair<double, bool>, LineMetrics> cache;
    auto key = std::make_pair(font.pointSize(), font.bold());
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    PangoLayout* l = pango_layout_new(textContext());
    pango_layout_set_font_description(l, description(font));
    pango_layout_set_text(l, "\xe4\xb8\xad", -1);
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(l, 0), nullptr, &logical);
    g_object_unref(l);
    double ascent = -logical.y / double(PANGO_SCALE);
    double descent = (logical.y + logical.height) / double(PANGO_SCALE);
    double height = kLineHeight * font.pointSize();
    double total = ascent + descent;
    LineMetrics m;
    m.ascent = total > 0 ? height * ascent / total : height * 0.8;
    m.descent = height - m.ascent;
    return cache[key] = m;
}

// A line of a laid-out text: its box (the phone's line height) and where
// its glyphs reach, in points relative to the layout's left and the line's baseline.
// A line is either one of its layout's lines or glyph runs cut from them
// (a centred text's even lines, see evenLines).
struct Line {
    PangoLayoutLine* line;
    double ascent, descent;
    double x, width;                 // logical
    double inkLeft, inkRight;        // ink, horizontally
    double inkTop, inkBottom;        // ink, from the baseline (top negative)
    std::vector<PangoGlyphItem*> runs = {};  // when line is null: its runs, left to right
};

// A text laid out once, with its lines read off.
struct Laid {
    PangoLayout* layout = nullptr;
    std::vector<Line> lines;
    // Its lines evened for centring, reckoned once for the settings below
    // (`evenWidth` 0: in this layout's own width, else an unlimited
    // layout's lines in that width): the lines themselves, lines cut from
    // their glyphs, or none (the text is laid out again at a narrower width).
    enum class Even { Unknown, Same, Cut, Relayout };
    mutable Even even = Even::Unknown;
    mutable int evenFor = 0;
    mutable double evenHeight = 0;
    mutable long evenWidth = 0;  // pango units; 0: this layout's own width
    mutable LineBreakMode evenMode = LineBreakMode::WordWrap;
    mutable std::vector<Line> evenLines;
    mutable std::vector<PangoGlyphItem*> owned;  // the cut lines' runs
    Laid() = default;
    Laid(const Laid&) = delete;
    Laid& operator=(const Laid&) = delete;
    ~Laid() {
        dropEven();
        if (layout) g_object_unref(layout);
    }
    // Forgets the even lines (reckoned again for other settings).
    void dropEven() const {
        evenLines.clear();
        for (PangoGlyphItem* g : owned) pango_glyph_item_free(g);
        owned.clear();
    }
};

// How a text is laid out: every setting of its pango layout.
struct LayoutKey {
    std::string text;
    Font font;
    int width;      // pango units; -1: unlimited
    int wrap;       // PangoWrapMode (when the width is set)
    bool single;    // single paragraph
    int ellipsize;  // PangoEllipsizeMode
    int height;     // lines kept by the ellipsis (negative, as pango takes it); 0: none
    bool operator==(const LayoutKey& o) const {
        return width == o.width && wrap == o.wrap && single == o.single && ellipsize == o.ellipsize &&
               height == o.height && font == o.font && text == o.text;
    }
};

struct LayoutKeyHash {
    std::size_t operator()(const LayoutKey& k) const {
        std::size_t h = std::hash<std::string>()(k.text);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<double>()(k.font.pointSize()));
        mix(k.font.bold());
        mix(static_cast<std::size_t>(k.width));
        mix(static_cast<std::size_t>(k.wrap));
        mix(k.single);
        mix(static_cast<std::size_t>(k.ellipsize));
        mix(static_cast<std::size_t>(k.height));
        return h;
    }
};

std::unique_ptr<Laid> layOut(const LayoutKey& k) {
    auto laid = std::make_unique<Laid>();
    PangoLayout* layout = laid->layout = pango_layout_new(textContext());
    pango_layout_set_font_description(layout, description(k.font));
    if (g_utf8_validate(k.text.data(), static_cast<gssize>(k.text.size()), nullptr)) {
        pango_layout_set_text(layout, k.text.c_str(), static_cast<int>(k.text.size()));
    } else {
        // Bytes that are not UTF-8 (a damaged server text) show as U+FFFD.
        gchar* valid = g_utf8_make_valid(k.text.data(), static_cast<gssize>(k.text.size()));
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }
    if (k.single) pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_width(layout, k.width);
    if (k.width >= 0) pango_layout_set_wrap(layout, static_cast<PangoWrapMode>(k.wrap));
    if (k.height < 0) {
        pango_layout_set_ellipsize(layout, static_cast<PangoEllipsizeMode>(k.ellipsize));
        pango_layout_set_height(layout, k.height);
    }
    const LineMetrics& m = lineMetrics(k.font);
    int count = pango_layout_get_line_count(layout);
    laid->lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        PangoLayoutLine* line = pango_layout_get_line(layout, i);
        // Pango raises a run of another face to line that face's own
        // baseline up with the first one's (Latin text beside Chinese text
        // by 1.4 pt at 14 pt): every run goes back onto the line's one
        // baseline. A line of one run has nothing to line up.
        if (line->runs && line->runs->next)
            for (GSList* r = line->runs; r; r = r->next) static_cast<PangoGlyphItem*>(r->data)->y_offset = 0;
        PangoRectangle ink, logical;
        pango_layout_line_get_extents(line, &ink, &logical);
        auto pt = [](int v) { return v / double(PANGO_SCALE); };
        laid->lines.push_back({line, m.ascent, m.descent, pt(logical.x), pt(logical.width), pt(ink.x),
                               pt(ink.x + ink.width), pt(ink.y), pt(ink.y + ink.height)});
    }
    return laid;
}

// The thread's laid-out texts, the least recently used dropped first.
class LayoutCache {
public:
    const Laid& get(LayoutKey key) {
        if (auto it = index_.find(key); it != index_.end()) {
            order_.splice(order_.begin(), order_, it->second);
            return *it->second->second;
        }
        while (!order_.empty() && order_.size() >= capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        auto laid = layOut(key);
        order_.emplace_front(std::move(key), std::move(laid));
        index_.emplace(order_.front().first, order_.begin());
        return *order_.front().second;
    }
    void setCapacity(std::size_t n) {
        capacity_ = std::max<std::size_t>(1, n);
        while (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }
    void clear() {
        index_.clear();
        order_.clear();
    }
    std::size_t size() const { return order_.size(); }

private:
    using Entry = std::pair<LayoutKey, std::unique_ptr<Laid>>;
    std::list<Entry> order_;
    std::unordered_map<LayoutKey, std::list<Entry>::iterator, LayoutKeyHash> index_;
    std::size_t capacity_ = TextLayoutCache::kDefaultCapacity;
};

LayoutCache& layoutCache() {
    thread_local LayoutCache cache;
    return cache;
}

struct LineBox {
    const Line* line;
    double top, baseline, bottom;
};

// The lines (at most `lines`, 0: all) whose boxes end within maxHeight (<= 0: no limit); at least one.
std::vector<LineBox> lineBoxes(const std::vector<Line>& laidLines, int lines, double maxHeight) {
    std::vector<LineBox> out;
    double top = 0;
    for (const Line& line : laidLines) {
        double bottom = top + line.ascent + line.descent;
        if (!out.empty() && maxHeight > 0 && bottom > maxHeight + 1e-6) break;
        out.push_back({&line, top, top + line.ascent, bottom});
        top = bottom;
        if (lines > 0 && static_cast<int>(out.size()) >= lines) break;
    }
    return out;
}

bool isTruncating(LineBreakMode mode) {
    return mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
           mode == LineBreakMode::TruncateMiddle;
}

// The text laid out in the given width (<= 0: unlimited); with a truncating
// mode the last line that fits (by count and height) ends in an ellipsis.
const Laid& layout(const std::string& text, const Font& font, double width, int lines, LineBreakMode mode,
                   double maxHeight) {
    bool truncating = isTruncating(mode);
    bool single = lines == 1;
    auto ellipsis = [mode] {
        return mode == LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
               : mode == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                       : PANGO_ELLIPSIZE_END;
    };
    LayoutKey key{text, font, -1, PANGO_WRAP_WORD, single, PANGO_ELLIPSIZE_NONE, 0};
    int limit = width > 0 ? static_cast<int>(std::lround(width * PANGO_SCALE)) : -1;
    if (single && truncating && limit > 0) {
        // One line: the unlimited line (the one a clipped text uses) when it
        // fits the width, else the line cut with an ellipsis.
        const Laid& whole = layoutCache().get(key);
        if (whole.lines.size() == 1 && whole.lines[0].x == 0 &&
            std::lround(whole.lines[0].width * PANGO_SCALE) <= limit)
            return whole;
        key.width = limit;
        key.ellipsize = ellipsis();
        key.height = -1;
        return layoutCache().get(std::move(key));
    }
    if (limit > 0 && !single) {
        key.width = limit;
        key.wrap = mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR;
    }
    if (!truncating || limit <= 0) return layoutCache().get(std::move(key));
    const Laid& whole = layoutCache().get(key);
    int total = static_cast<int>(whole.lines.size());
    int fit = static_cast<int>(lineBoxes(whole.lines, lines, maxHeight).size());
    if (fit >= total) return whole;
    key.ellipsize = ellipsis();
    key.height = -std::max(1, fit);
    return layoutCache().get(std::move(key));
}

// The narrowest width (points) at which the laid-out text, wrapped again
// as pango wraps (at the last line break that fits; inside a word only
// where none fits; anywhere with CharWrap), takes `lines` lines with at most
// `inWord` of them starting inside a word; reckoned from the widths of its
// characters as laid out, so nothing is laid out again. 0 when it cannot be
// reckoned; `same` when those lines break where the laid-out ones do.
// The evened lines' first characters go to `startsOut`.
// With a `limit` (pango units), the lines and the words they break are
// those the text takes wrapped at that width, reckoned as well.
double narrowestReckoned(const Laid& laid, int lines, int inWord, LineBreakMode mode, bool& same,
                         std::vector<int>* startsOut = nullptr, long limit = 0) {
    same = false;
    int attrCount = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(laid.layout, &attrCount);
    const char* chars = pango_layout_get_text(laid.layout);
    const int n = attrCount - 1;
    if (n < 2) return 0;
    // Each character's advance, read off its run's glyphs.
    std::vector<int> advance(static_cast<std::size_t>(n), 0);
    std::vector<int> widths;
    int counted = 0;
    for (const Line& l : laid.lines) {
        for (GSList* r = l.line->runs; r; r = r->next) {
            auto* run = static_cast<PangoGlyphItem*>(r->data);
            const int count = run->item->num_chars;
            long at = g_utf8_pointer_to_offset(chars, chars + run->item->offset);
            if (count <= 0 || at < 0 || at + count > n) return 0;
            widths.assign(static_cast<std::size_t>(count), 0);
            pango_glyph_item_get_logical_widths(run, chars, widths.data());
            for (int i = 0; i < count; ++i) advance[static_cast<std::size_t>(at + i)] = widths[static_cast<std::size_t>(i)];
            counted += count;
        }
    }
    // Characters in no run (a line's closing newline) have no width; one counted twice: not reckoned.
    if (counted > n) return 0;
    // Greedy wrapping at w (pango units): the lines it takes and how many of them start inside a word.
    std::vector<int> starts;
    auto wrapAt = [&](long w, int& startsInWord) {
        int count = 0;
        startsInWord = 0;
        int start = 0;
        starts.clear();
        while (start < n) {
            ++count;
            starts.push_back(start);
            if (start > 0 && !attrs[start].is_line_break) ++startsInWord;
            long used = 0, ink = 0;  // ink: without trailing white space
            int lastBreak = -1, lastChar = -1, i = start;
            bool forced = false;
            for (; i < n; ++i) {
                if (i > start && attrs[i].is_mandatory_break) {
                    forced = true;
                    break;
                }
                if (i > start) {
                    if (attrs[i].is_line_break) lastBreak = i;
                    if (attrs[i].is_char_break) lastChar = i;
                }
                used += advance[static_cast<std::size_t>(i)];
                if (!attrs[i].is_white) ink = used;
                if (ink > w) break;
            }
            if (i >= n) break;
            if (forced) {
                start = i;
                continue;
            }
            // Pango breaks at the last line break that fits, else inside the word.
            int next = mode == LineBreakMode::CharWrap ? lastChar : lastBreak > start ? lastBreak : lastChar;
            if (next <= start) next = i > start ? i : start + 1;
            start = next;
        }
        return count;
    };
    long total = 0;
    for (int a : advance) total += a;
    long hi = 0;
    int startsInWord = 0;
    if (limit > 0) {
        hi = limit;
        lines = wrapAt(hi, inWord);
        if (lines < 2) return 0;
    } else {
        for (const Line& l : laid.lines) hi = std::max(hi, std::lround(l.width * PANGO_SCALE));
        if (hi <= 0 || wrapAt(hi, startsInWord) != lines || startsInWord > inWord) return 0;  // reckoned otherwise than laid out
    }
    long lo = total / lines;
    while (hi - lo > 1) {
        long mid = (lo + hi) / 2;
        int count = wrapAt(mid, startsInWord);
        (count == lines && startsInWord <= inWord ? hi : lo) = mid;
    }
    // Lines that break where the laid-out ones do are those lines: nothing to change.
    wrapAt(hi, startsInWord);
    if (startsOut) *startsOut = starts;
    same = true;
    for (std::size_t i = 0; i < laid.lines.size() && same; ++i)
        same = i < starts.size() && starts[i] == g_utf8_pointer_to_offset(chars, chars + laid.lines[i].line->start_index);
    // A quarter point over, for the rounding of the positions pango sums.
    return hi / double(PANGO_SCALE) + 0.25;
}

// How many of the lines start inside a word ("2026-12-1" over "2 08:00").
int startsInWord(const Laid& laid) {
    int attrCount = 0, inWord = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(laid.layout, &attrCount);
    const char* chars = pango_layout_get_text(laid.layout);
    for (std::size_t i = 1; i < laid.lines.size(); ++i) {
        long at = g_utf8_pointer_to_offset(chars, chars + laid.lines[i].line->start_index);
        if (at < attrCount && !attrs[at].is_line_break) ++inWord;
    }
    return inWord;
}

// Lines of the text cut from the laid-out lines' glyphs at the given first
// characters; empty where a cut would change a glyph: a break that takes a
// hyphen or drops a character, a laid-out line ending in white space (pango
// gave it no width there), a run right to left, or a cut inside a cluster.
// White space that ends a cut line gets no width, as pango gives it.
std::vector<Line> cutLines(const Laid& laid, const std::vector<int>& starts, const LineMetrics& m) {
    std::vector<Line> out;
    int attrCount = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(laid.layout, &attrCount);
    const char* chars = pango_layout_get_text(laid.layout);
    const int n = attrCount - 1;
    auto breakKeepsGlyphs = [&](int at, bool afterWhite) {
        if (at <= 0 || at >= n) return at == 0;
        const PangoLogAttr& a = attrs[at];
        return !a.break_inserts_hyphen && !a.break_removes_preceding && !a.is_mandatory_break &&
               (afterWhite || !attrs[at - 1].is_white);
    };
    std::vector<PangoGlyphItem*> runs;
    for (std::size_t i = 0; i < laid.lines.size(); ++i) {
        const PangoLayoutLine* l = laid.lines[i].line;
        if (i > 0 && !breakKeepsGlyphs(static_cast<int>(g_utf8_pointer_to_offset(chars, chars + l->start_index)), false))
            return out;
        for (GSList* r = l->runs; r; r = r->next) {
            auto* run = static_cast<PangoGlyphItem*>(r->data);
            if (run->item->analysis.level % 2) return out;
            runs.push_back(run);
        }
    }
    std::vector<int> bytes;
    for (int at : starts) {
        if (!breakKeepsGlyphs(at, true)) return out;
        bytes.push_back(static_cast<int>(g_utf8_offset_to_pointer(chars, at) - chars));
    }
    // A cut inside a run falls where one of its clusters starts.
    auto clusterStarts = [](const PangoGlyphItem* run, int index) {
        const PangoGlyphString* g = run->glyphs;
        for (int i = 0; i < g->num_glyphs; ++i)
            if (run->item->offset + g->log_clusters[i] == index) return true;
        return false;
    };
    for (int b : bytes)
        for (const PangoGlyphItem* run : runs)
            if (b > run->item->offset && b < run->item->offset + run->item->length && !clusterStarts(run, b))
                return out;
    const int end = static_cast<int>(std::strlen(chars));
    std::vector<PangoGlyphItem*> made;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const int from = bytes[k], to = k + 1 < bytes.size() ? bytes[k + 1] : end;
        Line line{nullptr, m.ascent, m.descent, 0, 0, 0, 0, 0, 0};
        int x = 0;
        bool inked = false;
        for (PangoGlyphItem* run : runs) {
            const int rs = run->item->offset, re = rs + run->item->length;
            if (re <= from || rs >= to) continue;
            PangoGlyphItem* g = pango_glyph_item_copy(run);
            if (rs < from) pango_glyph_item_free(pango_glyph_item_split(g, chars, from - rs));
            if (re > to) {
                PangoGlyphItem* head = pango_glyph_item_split(g, chars, to - g->item->offset);
                pango_glyph_item_free(g);
                g = head;
            }
            g->y_offset = 0;  // on the line's one baseline, as the laid-out lines
            if (re >= to && to < end) {
                // White space before the cut: its last glyph takes no room.
                const char* last = g_utf8_prev_char(chars + to);
                PangoGlyphString* gs = g->glyphs;
                if (attrs[g_utf8_pointer_to_offset(chars, last)].is_white && gs->num_glyphs > 0 &&
                    g->item->offset + gs->log_clusters[gs->num_glyphs - 1] == last - chars) {
                    gs->glyphs[gs->num_glyphs - 1].geometry.width = 0;
                    gs->glyphs[gs->num_glyphs - 1].glyph = PANGO_GLYPH_EMPTY;
                }
            }
            made.push_back(g);
            line.runs.push_back(g);
            PangoRectangle ink;
            pango_glyph_string_extents(g->glyphs, g->item->analysis.font, &ink, nullptr);
            if (ink.width > 0 && ink.height > 0) {
                auto pt = [](int v) { return v / double(PANGO_SCALE); };
                line.inkLeft = inked ? std::min(line.inkLeft, pt(x + ink.x)) : pt(x + ink.x);
                line.inkRight = inked ? std::max(line.inkRight, pt(x + ink.x + ink.width)) : pt(x + ink.x + ink.width);
                line.inkTop = inked ? std::min(line.inkTop, pt(ink.y)) : pt(ink.y);
                line.inkBottom = inked ? std::max(line.inkBottom, pt(ink.y + ink.height)) : pt(ink.y + ink.height);
                inked = true;
            }
            x += pango_glyph_string_get_width(g->glyphs);
        }
        line.width = x / double(PANGO_SCALE);
        out.push_back(std::move(line));
    }
    laid.owned.insert(laid.owned.end(), made.begin(), made.end());
    return out;
}

// A centred text's even lines (see balancedWidth) taken from its layout in
// the full width without laying it out again: the same lines where evening
// changes nothing, else lines cut from their glyphs at the breaks reckoned
// from their characters' widths. Null where they cannot be cut so.
const std::vector<Line>* evenLines(const Laid& whole, int lines, double maxHeight, LineBreakMode mode) {
    using Even = Laid::Even;
    if (whole.even == Even::Unknown || whole.evenFor != lines || whole.evenHeight != maxHeight ||
        whole.evenWidth != 0) {
        whole.evenFor = lines;
        whole.evenHeight = maxHeight;
        whole.evenWidth = 0;
        whole.dropEven();
        const int count = static_cast<int>(whole.lines.size());
        std::vector<int> starts;
        bool same = false;
        if (count < 2 || static_cast<int>(lineBoxes(whole.lines, lines, maxHeight).size()) != count) {
            whole.even = Even::Same;
        } else if (narrowestReckoned(whole, count, startsInWord(whole), mode, same, &starts) <= 0) {
            whole.even = Even::Relayout;
        } else if (same) {
            whole.even = Even::Same;
        } else {
            // The line box is the same for every line of the font.
            whole.evenLines = cutLines(whole, starts, {whole.lines[0].ascent, whole.lines[0].descent});
            whole.even = whole.evenLines.empty() ? Even::Relayout : Even::Cut;
        }
    }
    switch (whole.even) {
    case Even::Same: return &whole.lines;
    case Even::Cut: return &whole.evenLines;
    default: return nullptr;
    }
}

// A centred text's lines in the width without a layout in that width: its
// one unlimited line when that fits, else even lines cut from that line's
// glyphs at breaks reckoned from its characters' widths, as many as it
// takes wrapped in the width. Null where they cannot be had so (a text of
// several paragraphs, lines that do not all show, a cut that changes a glyph).
// `from`: the layout the lines belong to.
const std::vector<Line>* centredLines(const std::string& text, const Font& font, double width, int lines,
                                      LineBreakMode mode, double maxHeight, const Laid** from = nullptr) {
    if (width <= 0 || lines == 1 || (mode != LineBreakMode::WordWrap && mode != LineBreakMode::CharWrap))
        return nullptr;
    const Laid& whole = layoutCache().get({text, font, -1, PANGO_WRAP_WORD, false, PANGO_ELLIPSIZE_NONE, 0});
    if (from) *from = &whole;
    if (whole.lines.size() != 1) return nullptr;
    const long limit = std::lround(width * PANGO_SCALE);
    if (std::lround(whole.lines[0].width * PANGO_SCALE) <= limit) return &whole.lines;
    using Even = Laid::Even;
    if (whole.even == Even::Unknown || whole.evenFor != lines || whole.evenHeight != maxHeight ||
        whole.evenWidth != limit || whole.evenMode != mode) {
        whole.evenFor = lines;
        whole.evenHeight = maxHeight;
        whole.evenWidth = limit;
        whole.evenMode = mode;
        whole.dropEven();
        whole.even = Even::Relayout;
        std::vector<int> starts;
        bool same = false;
        if (narrowestReckoned(whole, 0, 0, mode, same, &starts, limit) > 0) {
            std::vector<Line> cut = cutLines(whole, starts, {whole.lines[0].ascent, whole.lines[0].descent});
            if (!cut.empty() && lineBoxes(cut, lines, maxHeight).size() == cut.size()) {
                whole.evenLines = std::move(cut);
                whole.even = Even::Cut;
            }
        }
    }
    return whole.even == Even::Cut ? &whole.evenLines : nullptr;
}

// A centred text that wraps whole into several lines is wrapped into as
// few lines at the narrowest width that keeps their number, so its lines
// come out even and the block shows centred (not a full first line over a
// short last one). The width to wrap at: `width` when nothing is to even.
double balancedWidth(const std::string& text, const Font& font, double width, int lines, LineBreakMode mode,
                     double maxHeight) {
    if (width <= 0 || (mode != LineBreakMode::WordWrap && mode != LineBreakMode::CharWrap) || lines == 1)
        return width;
    // How a width wraps the text: its lines (-1 when not all of them show)
    // and how many of them start inside a word ("2026-12-1" over "2 08:00").
    // Counts only: a layout taken from the cache is not held past the next one.
    struct Wrap {
        int lines, inWord;
    };
    auto wrap = [&](double w) {
        const Laid& laid = layout(text, font, w, lines, mode, maxHeight);
        Wrap out{static_cast<int>(laid.lines.size()), startsInWord(laid)};
        if (static_cast<int>(lineBoxes(laid.lines, lines, maxHeight).size()) != out.lines) out.lines = -1;
        return out;
    };
    const Wrap whole = wrap(width);
    if (whole.lines < 2) return width;
    // The narrowest width found on the whole layout's own character widths
    // (no layout made), then one layout to check it; the search by layouts
    // only where pango wraps otherwise than reckoned.
    const Laid& laid = layout(text, font, width, lines, mode, maxHeight);
    bool same = false;
    double reckoned = narrowestReckoned(laid, whole.lines, whole.inWord, mode, same);
    // The same lines: the layout in hand draws them (its lines are placed one by one).
    if (reckoned > 0 && same) return width;
    if (reckoned > 0 && reckoned < width) {
        Wrap w = wrap(reckoned);
        if (w.lines == whole.lines && w.inWord <= whole.inWord) return reckoned;
    }
    // Narrower while the lines keep their number and break no more words.
    double lo = width / whole.lines, hi = width;
    for (int i = 0; i < 8 && hi - lo > 0.5; ++i) {
        double mid = (lo + hi) / 2;
        Wrap w = wrap(mid);
        (w.lines == whole.lines && w.inWord <= whole.inWord ? hi : lo) = mid;
    }
    return hi;
}

Size sizeOf(const std::vector<LineBox>& boxes) {
    double w = 0;
    for (const auto& b : boxes) w = std::max(w, b.line->width);
    return {w, boxes.empty() ? 0 : boxes.back().bottom};
}

}  // namespace

double TextLayout::lineHeight(const Font& font) { return kLineHeight * font.pointSize(); }

Size TextLayout::measure(const std::string& text, const Font& font, double maxWidth, int numberOfLines,
                         LineBreakMode mode, double maxHeight, TextAlignment alignment) {
    if (text.empty()) return {0, 0};
    const std::vector<Line>* lines =
        alignment == TextAlignment::Center ? centredLines(text, font, maxWidth, numberOfLines, mode, maxHeight) : nullptr;
    if (!lines) lines = &layout(text, font, maxWidth, numberOfLines, mode, maxHeight).lines;
    Size s = sizeOf(lineBoxes(*lines, numberOfLines, maxHeight));
    if (maxWidth > 0) s.width = std::min(s.width, maxWidth);
    return s;
}

namespace {
TextLayout::DrawObserver& drawObserver() {
    static TextLayout::DrawObserver observer;
    return observer;
}

// Whether every pixel the lines' ink can touch lies wholly inside the clip
// (in device space, under a transform that only scales and moves): then
// the clip changes no pixel and is left out.
bool inkInside(cairo_t* cr, const std::vector<LineBox>& boxes, const std::vector<double>& xs, const Rect& clip) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
    auto dx = [&](double x) { return m.xx * x + m.x0; };
    auto dy = [&](double y) { return m.yy * y + m.y0; };
    // Device pixels the clip covers fully.
    double left = std::ceil(dx(clip.x())), right = std::floor(dx(clip.maxX()));
    double top = std::ceil(dy(clip.y())), bottom = std::floor(dy(clip.maxY()));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Line& l = *boxes[i].line;
        double y = clip.y() + boxes[i].baseline;
        // A pixel of antialiasing either side of the ink.
        if (std::floor(dx(xs[i] + l.inkLeft)) - 1 < left || std::ceil(dx(xs[i] + l.inkRight)) + 1 > right ||
            std::floor(dy(y + l.inkTop)) - 1 < top || std::ceil(dy(y + l.inkBottom)) + 1 > bottom)
            return false;
    }
    return true;
}
}  // namespace

bool TextLayout::isSource(cairo_t* cr, const Color& color) {
    cairo_pattern_t* source = cairo_get_source(cr);
    double r, g, b, a;
    return cairo_pattern_get_type(source) == CAIRO_PATTERN_TYPE_SOLID &&
           cairo_pattern_get_rgba(source, &r, &g, &b, &a) == CAIRO_STATUS_SUCCESS && r == color.red() &&
           g == color.green() && b == color.blue() && a == color.alpha();
}

void TextLayout::setDrawObserver(DrawObserver observer) { drawObserver() = std::move(observer); }

void TextLayout::draw(cairo_t* cr, const std::string& text, const Font& font, const Rect& rect, const Color& color,
                      TextAlignment alignment, LineBreakMode mode, int numberOfLines) {
    if (text.empty() || color.isClear()) return;
    if (const DrawObserver& observer = drawObserver()) observer(cr, text, font, rect, alignment, numberOfLines);
    double maxHeight = rect.height() > 0 ? rect.height() : 0;
    double width = rect.width();
    const Laid* laid = nullptr;
    const std::vector<Line>* lines = nullptr;
    if (alignment == TextAlignment::Center && width > 0 && numberOfLines != 1 &&
        (mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharWrap)) {
        // Even lines from the text's unlimited layout, else from its layout
        // in the width, else the text laid out again at a narrower width.
        lines = centredLines(text, font, width, numberOfLines, mode, maxHeight, &laid);
        if (!lines) {
            laid = &layout(text, font, width, numberOfLines, mode, maxHeight);
            lines = evenLines(*laid, numberOfLines, maxHeight, mode);
        }
        if (!lines) {
            width = balancedWidth(text, font, width, numberOfLines, mode, maxHeight);
            laid = nullptr;
        }
    }
    if (!laid) {
        laid = &layout(text, font, width, numberOfLines, mode, maxHeight);
        lines = &laid->lines;
    }
    auto boxes = lineBoxes(*lines, numberOfLines, maxHeight);
    if (boxes.empty()) return;
    std::vector<double> xs;  // each line's pen position
    xs.reserve(boxes.size());
    for (const auto& b : boxes) {
        double x = rect.x();
        if (alignment == TextAlignment::Center) x += (rect.width() - b.line->width) / 2;
        else if (alignment == TextAlignment::Right) x += rect.width() - b.line->width;
        xs.push_back(x - b.line->x);
    }
    // Clipped to the width (a line wider than it is cut there), not the height:
    // one line always shows.
    Rect clip(rect.x(), rect.y(), rect.width(), std::max(rect.height(), boxes.back().bottom));
    bool clipped = !inkInside(cr, boxes, xs, clip);
    // Unclipped, only the source changes, and is put back after; the same
    // colour already set is kept as it is (no state saved, no pattern made).
    cairo_pattern_t* previous = nullptr;
    if (clipped) {
        cairo_save(cr);
        cairo_rectangle(cr, clip.x(), clip.y(), clip.width(), clip.height());
        cairo_clip(cr);
        cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    } else if (!isSource(cr, color)) {
        previous = cairo_pattern_reference(cairo_get_source(cr));
        cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    }
    const char* chars = pango_layout_get_text(laid->layout);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Line& line = *boxes[i].line;
        const double y = rect.y() + boxes[i].baseline;
        if (line.line) {
            cairo_move_to(cr, xs[i], y);
            pango_cairo_show_layout_line(cr, line.line);
            continue;
        }
        int x = 0;  // pango units, summed as pango sums a line's runs
        for (PangoGlyphItem* run : line.runs) {
            cairo_move_to(cr, xs[i] + x / double(PANGO_SCALE), y);
            pango_cairo_show_glyph_item(cr, chars, run);
            x += pango_glyph_string_get_width(run->glyphs);
        }
    }
    if (clipped) {
        cairo_restore(cr);
    } else if (previous) {
        cairo_set_source(cr, previous);
        cairo_pattern_destroy(previous);
    }
}

void TextLayoutCache::setCapacity(std::size_t layouts) { layoutCache().setCapacity(layouts); }

void TextLayoutCache::clear() { layoutCache().clear(); }

std::size_t TextLayoutCache::size() { return layoutCache().size(); }

int TextLayout::unknownGlyphs(const std::string& text, const Font& font) {
    return pango_layout_get_unknown_glyphs_count(layout(text, font, 0, 0, LineBreakMode::WordWrap, 0).layout);
}

}  // namespace ui
