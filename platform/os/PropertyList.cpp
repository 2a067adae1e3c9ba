/*
 * Turns property list XML into JSON by walking a TinyXML tree recursively. The nesting is checked
 * on the raw text first, because the parser's own recursion comes before convert() can count
 * depth. Failures travel up as error values, and the first one ends the conversion, so no partial
 * result is returned.
 */
#include "os/PropertyList.h"

#include <tinyxml.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "os/FileManager.h"

namespace os {

namespace {

using json = nlohmann::json;
using R = Result<json>;

constexpr std::size_t kPadding = 64;

// Element nesting of the text, counted before the XML parser (which recurses)
// sees it. Over-counts in odd places (comments), which only makes it stricter.
bool nestingWithin(std::string_view xml, int limit) {
    int depth = 0;
    // Stops one short of the end so that the character after '<' can be read.
    for (std::size_t i = 0; i + 1 < xml.size(); ++i) {
        if (xml[i] != '<') continue;
        char next = xml[i + 1];
        if (next == '/') {
            if (depth > 0) --depth;
        } else if (next != '?' && next != '!') {
            auto close = xml.find('>', i);
            if (close == std::string_view::npos) return true;  // the parser reports it
            // A self-closing tag opens no level. With a limit of 2, "<a><b><c>" fails at the third
            // tag, while "<a><b><c/>" passes.
            if (xml[close - 1] != '/' && ++depth > limit) return false;
            i = close;
        }
    }
    return true;
}

// GetText() gives null for an element without text, which becomes an empty string here.
std::string textOf(const TiXmlElement* e) {
    const char* t = e->GetText();
    return t ? t : "";
}

// Declared ahead because containers and values convert each other recursively.
R convert(const TiXmlElement* e, int depth);

// Walks the children in pairs, a key and then the element after it. A repeated key overwrites the
// earlier value.
R convertDict(const TiXmlElement* e, int depth) {
    json out = json::object();
    const TiXmlElement* child = e->FirstChildElement();
    while (child) {
        if (child->ValueStr() != "key") return R::failure("expected <key> in <dict>, found <" + child->ValueStr() + ">");
        std::string key = textOf(child);
        const TiXmlElement* value = child->NextSiblingElement();
        if (!value) return R::failure("key \"" + key + "\" has no value");
        R v = convert(value, depth + 1);
        if (!v) return v;
        out[key] = std::move(v).value();
        child = value->NextSiblingElement();
    }
    return R::success(std::move(out));
}

R convertArray(const TiXmlElement* e, int depth) {
    json out = json::array();
    for (const TiXmlElement* child = e->FirstChildElement(); child; child = child->NextSiblingElement()) {
        R v = convert(child, depth + 1);
        if (!v) return v;
        out.push_back(std::move(v).value());
    }
    return R::success(std::move(out));
}

R convert(const TiXmlElement* e, int depth) {
    // The outermost value has depth 0, so depths 0 to 64 pass and 65 fails.
    if (depth > PropertyList::kMaxDepth) return R::failure("property list nested too deeply");
    const std::string& tag = e->ValueStr();
    if (tag == "dict") return convertDict(e, depth);
    if (tag == "array") return convertArray(e, depth);
    // Dates and data stay as written; neither is checked or decoded.
    if (tag == "string" || tag == "date" || tag == "data") return R::success(textOf(e));
    if (tag == "true") return R::success(true);
    if (tag == "false") return R::success(false);
    if (tag == "integer") {
        std::string t = textOf(e);
        std::string_view s = t;
        // from_chars accepts a minus sign but no leading plus.
        if (!s.empty() && s[0] == '+') s.remove_prefix(1);
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // The number must use up the whole text: "12x" stops at the x and fails, and a value too
        // large for 64 bits comes back as an error code.
        if (s.empty() || ec != std::errc() || p != s.data() + s.size())
            return R::failure("bad <integer> \"" + t + "\"");
        return R::success(v);
    }
    if (tag == "real") {
        std::string t = textOf(e);
        std::string_view s = t;
        if (!s.empty() && s[0] == '+') s.remove_prefix(1);
        double v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // from_chars also reads "inf" and "nan", which JSON cannot express, hence the finite
        // check.
        if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v))
            return R::failure("bad <real> \"" + t + "\"");
        return R::success(v);
    }
    return R::failure("unknown property list element <" + tag + ">");
}

}  // namespace

Result<json> PropertyList::parse(std::string_view xml) {
    // Two more than kMaxDepth, for the value at depth 0 and the <plist> around it: 66 open
    // elements pass here, and convert() then applies the exact limit.
    if (!nestingWithin(xml, kMaxDepth + 2)) return R::failure("property list nested too deeply");
    TiXmlDocument doc;
    // TinyXML wants a terminated text, and on some truncated inputs (an
    // entity or a multi-byte character at the very end) it reads a few bytes
    // past the terminator: pad with zeros so those reads stay in our buffer.
    std::string text(xml);
    text.append(kPadding, '\0');
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) return R::failure(std::string("bad XML: ") + doc.ErrorDesc());
    const TiXmlElement* root = doc.RootElement();
    if (!root) return R::failure("empty property list");
    if (root->ValueStr() == "plist") {
        const TiXmlElement* value = root->FirstChildElement();
        if (!value) return R::failure("empty <plist>");
        if (value->NextSiblingElement()) return R::failure("more than one value in <plist>");
        return convert(value, 0);
    }
    return convert(root, 0);
}

Result<json> PropertyList::readFile(const std::string& path) {
    auto text = FileManager::readFile(path);
    if (!text) return R::failure(text.error());
    R r = parse(*text);
    // Names the file, since a parse error alone does not say which list was bad.
    if (!r) return R::failure(path + ": " + r.error());
    return r;
}

}  // namespace os
