#include "bas/xml_t.h"

#include "bas/mem.h"
#include "bas/xml_r.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

// Element texts are kept exactly as sent (blanks and line breaks inside and
// around them included); whitespace-only texts between elements are still
// dropped by the parser. The switch is the parser's, process-wide, and is
// thrown once here, before any thread can parse.
const bool k_texts_kept = [] {
    TiXmlBase::SetCondenseWhiteSpace(false);
    return true;
}();

} // namespace

xml_t::xml_t() : doc_(new (std::nothrow) TiXmlDocument()) { (void)k_texts_kept; }

xml_t::~xml_t() { delete doc_; }

namespace {

// ---- depth scan ------------------------------------------------------------
// Follows TinyXML's tokenisation in UTF-8 mode (which decode forces), so that
// every element the parser would open is counted at the same place.

bool tx_space(unsigned char c) { return std::isspace(c) || c == '\n' || c == '\r'; }
bool tx_alpha(unsigned char c) { return c < 127 ? std::isalpha(c) != 0 : true; }
bool tx_alnum(unsigned char c) { return c < 127 ? std::isalnum(c) != 0 : true; }
bool tx_name_char(unsigned char c) { return tx_alnum(c) || c == '_' || c == '-' || c == '.' || c == ':'; }

const char* tx_skip_space(const char* p)
{
    while (*p) {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        if (u[0] == 0xef && u[1] && ((u[1] == 0xbb && u[2] == 0xbf) || (u[1] == 0xbf && (u[2] == 0xbe || u[2] == 0xbf)))) {
            p += 3;
            continue;
        }
        if (!tx_space(u[0]))
            break;
        ++p;
    }
    return p;
}

// A numeric character reference at p ("&#...;" or "&#x...;") as the parser
// reads it: it looks for the next ';' anywhere ahead and accepts when the
// bytes before it, back to the nearest '#' or 'x', are digits. Returns the
// position after the ';', or null where the parser gives up.
const char* tx_skip_reference(const char* p)
{
    bool hex = p[2] == 'x';
    if (hex && !p[3])
        return nullptr;
    const char* semi = std::strchr(p + (hex ? 3 : 2), ';');
    if (!semi)
        return nullptr;
    for (const char* q = semi - 1; *q != (hex ? 'x' : '#'); --q) {
        unsigned char c = static_cast<unsigned char>(*q);
        bool digit = hex ? std::isxdigit(c) != 0 : (c >= '0' && c <= '9');
        if (!digit)
            return nullptr;
    }
    return semi + 1;
}

// Text up to `end`, stepping characters as the parser does (whole UTF-8
// sequences, character references); returns the position of `end` or of the
// terminating NUL, or null where the parser gives up.
const char* tx_skip_text(const char* p, char end)
{
    while (*p && *p != end) {
        if (*p == '&' && p[1] == '#' && p[2]) {
            p = tx_skip_reference(p);
            if (!p)
                return nullptr;
            continue;
        }
        int len = TiXmlBase::utf8ByteTable[static_cast<unsigned char>(*p)];
        if (len <= 1) {
            ++p;
            continue;
        }
        for (int i = 0; i < len; ++i)
            if (!p[i])
                return p + i;
        p += len;
    }
    return p;
}

bool tx_starts(const char* p, const char* tag, bool ignore_case)
{
    for (; *tag; ++p, ++tag) {
        unsigned char a = static_cast<unsigned char>(*p), b = static_cast<unsigned char>(*tag);
        if (!a)
            return false;
        if (ignore_case ? std::tolower(a) != std::tolower(b) : a != b)
            return false;
    }
    return true;
}

// One attribute (name = value); null when the parser would fail.
const char* tx_skip_attribute(const char* q)
{
    q = tx_skip_space(q);
    if (!(tx_alpha(static_cast<unsigned char>(*q)) || *q == '_'))
        return nullptr;
    while (*q && tx_name_char(static_cast<unsigned char>(*q)))
        ++q;
    q = tx_skip_space(q);
    if (*q != '=')
        return nullptr;
    q = tx_skip_space(q + 1);
    if (!*q)
        return nullptr;
    if (*q == '\'' || *q == '"') {
        q = tx_skip_text(q + 1, *q);
        return q && *q ? q + 1 : nullptr;
    }
    while (*q && !tx_space(static_cast<unsigned char>(*q)) && *q != '/' && *q != '>') {
        if (*q == '\'' || *q == '"')
            return nullptr;
        ++q;
    }
    return q;
}

} // namespace

namespace {

struct tx_shape {
    int deepest = 0;       // element nesting
    int attributes = 0;    // most attributes on one element
    size_t nodes = 0;      // nodes and attributes the parser makes (counting stops past the limit)
    bool unclosed = false; // a comment or CDATA section without its end
    bool stray = false;    // outside the root, a blank XML does not know (\v, \f)
};

// One pass over the text, stopping as soon as it holds more nodes than
// node_limit: what the parser would build is known before it runs.
tx_shape tx_scan(const char* p, size_t node_limit = SIZE_MAX)
{
    tx_shape shape;
    if (!p)
        return shape;
    int depth = 0;
    int& deepest = shape.deepest;
    while (*p) {
        const char* blank = p;
        p = tx_skip_space(p);
        if (depth == 0)
            for (; blank < p; ++blank)
                if (*blank == '\v' || *blank == '\f')
                    shape.stray = true;
        if (!*p)
            break;
        if (p[0] != '<' || p[1] != '/') { // any node but an end tag
            if (++shape.nodes > node_limit)
                return shape;
        }
        if (*p != '<') {
            p = tx_skip_text(p, '<');
            if (!p)
                break;
            continue;
        }
        if (p[1] == '/') { // end tag (or, at the top, an unknown node)
            if (depth > 0)
                --depth;
            p = std::strchr(p, '>');
            if (!p)
                break;
            ++p;
            continue;
        }
        if (tx_starts(p, "<?xml", true)) {
            const char* q = p + 5;
            while (q && *q && *q != '>') {
                q = tx_skip_space(q);
                if (tx_starts(q, "version", true) || tx_starts(q, "encoding", true) || tx_starts(q, "standalone", true)) {
                    q = tx_skip_attribute(q);
                } else {
                    while (*q && *q != '>' && !tx_space(static_cast<unsigned char>(*q)))
                        ++q;
                }
            }
            if (!q || !*q)
                break;
            p = q + 1;
            continue;
        }
        if (tx_starts(p, "<!--", false) || tx_starts(p, "<![CDATA[", false)) {
            bool comment = p[2] == '-';
            const char* q = std::strstr(p + (comment ? 4 : 9), comment ? "-->" : "]]>");
            if (!q) { // the parser takes the rest of the text as the comment
                shape.unclosed = true;
                break;
            }
            p = q + 3;
            continue;
        }
        if (p[1] == '!' || !(tx_alpha(static_cast<unsigned char>(p[1])) || p[1] == '_')) { // unknown node
            p = std::strchr(p + 1, '>');
            if (!p)
                break;
            ++p;
            continue;
        }
        // Start tag: name, attributes, then "/>" (empty) or ">" (content follows).
        const char* q = tx_skip_space(p + 1);
        if (!(tx_alpha(static_cast<unsigned char>(*q)) || *q == '_'))
            break;
        while (*q && tx_name_char(static_cast<unsigned char>(*q)))
            ++q;
        bool open = false;
        int attributes = 0;
        for (;;) {
            q = tx_skip_space(q);
            if (!*q)
                return shape;
            if (*q == '/') {
                if (q[1] != '>')
                    return shape;
                q += 2;
                break;
            }
            if (*q == '>') {
                open = true;
                ++q;
                break;
            }
            q = tx_skip_attribute(q);
            shape.attributes = std::max(shape.attributes, ++attributes);
            // An attribute costs the parser about what a node does.
            if (++shape.nodes > node_limit || !q || !*q)
                return shape;
        }
        deepest = std::max(deepest, depth + 1);
        if (open)
            ++depth;
        p = q;
    }
    return shape;
}

} // namespace

int xml_t::max_depth(const char* text) { return tx_scan(text).deepest; }

int xml_t::max_attributes(const char* text) { return tx_scan(text).attributes; }

size_t xml_t::node_count(const char* text, size_t limit) { return tx_scan(text, limit).nodes; }

namespace {

// ---- helpers -----------------------------------------------------------------

TiXmlNode* as_node(void* node) { return static_cast<TiXmlNode*>(node); }

TiXmlElement* as_element(void* node) { return node ? as_node(node)->ToElement() : nullptr; }

char* dup_text(std::string_view s)
{
    if (s.size() >= UINT32_MAX)
        return nullptr;
    char* out = static_cast<char*>(mem_alloc(static_cast<uint32_t>(s.size() + 1)));
    if (!out)
        return nullptr;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return out;
}

// The element's text: its first child when that is a text, without one pair
// of surrounding double quotes. False when there is none or it is empty.
bool element_text(void* node, std::string_view* out)
{
    TiXmlElement* e = as_element(node);
    if (!e)
        return false;
    TiXmlNode* first = e->FirstChild();
    TiXmlText* text = first ? first->ToText() : nullptr;
    if (!text || !text->Value() || !*text->Value())
        return false;
    std::string_view s(text->Value());
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    *out = s;
    return true;
}

// Numbers read from the document: at most the first 100 characters.
struct number_text {
    char buf[101];
    explicit number_text(std::string_view s)
    {
        size_t n = std::min<size_t>(s.size(), 100);
        std::memcpy(buf, s.data(), n);
        buf[n] = '\0';
    }
};

const char* attribute_value(void* node, const char* name)
{
    TiXmlElement* e = as_element(node);
    if (!e || !name)
        return nullptr;
    const char* v = e->Attribute(name);
    return v && *v ? v : nullptr;
}

std::string int_text(int64_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, v);
    return buf;
}

// Integer part (truncated) in decimal, ".", then exactly ten digits of the
// fraction, each truncated; negatives as "-" and the text of the magnitude.
std::string real_text(double v)
{
    if (std::isnan(v))
        return "nan";
    std::string s;
    if (v < 0) {
        s = "-";
        v = -v;
    }
    if (std::isinf(v))
        return s + "inf";
    double whole = std::trunc(v);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", whole);
    s += buf;
    s += '.';
    double frac = v - whole;
    for (int i = 0; i < 10; ++i) {
        frac *= 10;
        int digit = std::clamp(static_cast<int>(frac), 0, 9);
        s += static_cast<char>('0' + digit);
        frac -= digit;
    }
    return s;
}

bool names_match(const char* a, const char* b)
{
    size_t n = std::strlen(a);
    if (n != std::strlen(b))
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && !(x < 128 && y < 128 && std::tolower(x) == std::tolower(y)))
            return false;
    }
    return true;
}

bool is_named_element(TiXmlNode* n, const char* name)
{
    return n->ToElement() && std::strcmp(n->Value(), name) == 0;
}

void append_text(void* node, const std::string& text)
{
    if (TiXmlElement* e = as_element(node))
        e->LinkEndChild(new TiXmlText(text.c_str()));
}

void set_attribute_text(void* node, const char* name, const std::string& value)
{
    TiXmlElement* e = as_element(node);
    if (e && name)
        e->SetAttribute(name, value.c_str());
}

// ---- module operations ---------------------------------------------------------

int op_decode_string(xml_t* x, const char* text)
{
    if (!x || !x->x_document() || !text)
        return -1;
    TiXmlDocument* doc = x->x_document();
    doc->Clear();
    doc->ClearError();
    tx_shape shape = tx_scan(text, xml_t::k_max_nodes);
    if (shape.deepest > xml_t::k_max_depth || shape.attributes > xml_t::k_max_attributes ||
        shape.nodes > xml_t::k_max_nodes || shape.unclosed || shape.stray)
        return -1;
    bool failed = false;
    try {
        // The parser may step a few bytes past a truncated UTF-8 sequence at
        // the very end; trailing NULs keep it inside the buffer.
        std::string buf(text);
        buf.append(4, '\0');
        const char* rest = doc->Parse(buf.c_str(), nullptr, TIXML_ENCODING_UTF8);
        // The parser stops, without an error, at a text it cannot take as a
        // node: what follows the document is no part of it.
        while (rest && *rest && tx_space(static_cast<unsigned char>(*rest)))
            ++rest;
        failed = rest && *rest;
    } catch (...) { // out of memory
        failed = true;
    }
    // Without a root element the text is no XML document either; after the
    // root element only comments may follow it.
    bool trailing = false;
    if (!failed && !doc->Error() && doc->RootElement())
        for (const TiXmlNode* n = doc->RootElement()->NextSibling(); n && !trailing; n = n->NextSibling())
            trailing = n->Type() != TiXmlNode::TINYXML_COMMENT;
    if (failed || trailing || doc->Error() || !doc->RootElement()) {
        doc->Clear();
        doc->ClearError();
        return -1;
    }
    return 0;
}

char* op_encode_string(xml_t* x)
{
    if (!x || !x->x_document())
        return nullptr;
    try {
        TiXmlPrinter printer;
        x->x_document()->Accept(&printer);
        if (printer.Size() == 0)
            return nullptr;
        return dup_text(printer.Str());
    } catch (...) { // out of memory
        return nullptr;
    }
}

void* op_get_root(xml_t* x)
{
    if (!x || !x->x_document())
        return nullptr;
    return static_cast<TiXmlNode*>(x->x_document()->RootElement());
}

void* op_new_root(xml_t* x, const char* name, const char* version, const char* encoding, const char* standalone)
{
    if (!x || !x->x_document() || !name || !*name || !version || !encoding || !standalone)
        return nullptr;
    TiXmlDocument* doc = x->x_document();
    doc->Clear();
    doc->LinkEndChild(new TiXmlDeclaration(version, encoding, standalone));
    return doc->LinkEndChild(new TiXmlElement(name));
}

int op_get_int(xml_t*, void* node, int def)
{
    std::string_view s;
    return element_text(node, &s) ? std::atoi(number_text(s).buf) : def;
}

int64_t op_get_int64(xml_t*, void* node, int64_t def)
{
    std::string_view s;
    return element_text(node, &s) ? std::atoll(number_text(s).buf) : def;
}

double op_get_double(xml_t*, void* node, double def)
{
    std::string_view s;
    return element_text(node, &s) ? std::atof(number_text(s).buf) : def;
}

// "false" (in any case) and "0" read as false, any other text as true.
bool op_get_bool(xml_t*, void* node, bool def)
{
    std::string_view s;
    if (!element_text(node, &s))
        return def;
    // "0" is what set_bool writes for false: it reads back as false.
    if (s == "0")
        return false;
    return !(s.size() == 5 && names_match(std::string(s).c_str(), "false"));
}

char* op_get_string(xml_t*, void* node)
{
    std::string_view s;
    return element_text(node, &s) ? dup_text(s) : nullptr;
}

int op_get_attribute_int(xml_t*, void* node, const char* name, int def)
{
    const char* v = attribute_value(node, name);
    return v ? std::atoi(number_text(v).buf) : def;
}

int64_t op_get_attribute_int64(xml_t*, void* node, const char* name, int64_t def)
{
    const char* v = attribute_value(node, name);
    return v ? std::atoll(number_text(v).buf) : def;
}

double op_get_attribute_double(xml_t*, void* node, const char* name, double def)
{
    const char* v = attribute_value(node, name);
    return v ? std::atof(number_text(v).buf) : def;
}

char* op_get_attribute(xml_t*, void* node, const char* name)
{
    const char* v = attribute_value(node, name);
    return v ? dup_text(v) : nullptr;
}

// "name/value/" for each attribute in document order (a space for an empty
// value) in a cleared block of 1024 bytes. Only whole entries are written and
// the block always ends with a NUL; entries that do not fit are left out.
constexpr uint32_t k_all_attribute_block = 1024;

char* op_get_all_attribute(xml_t*, void* node)
{
    TiXmlElement* e = as_element(node);
    if (!e)
        return nullptr;
    char* block = static_cast<char*>(mem_zalloc(k_all_attribute_block));
    if (!block)
        return nullptr;
    size_t used = 0;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        std::string_view name(a->Name()), value(a->Value());
        if (value.empty())
            value = " ";
        size_t need = name.size() + value.size() + 2;
        if (need >= k_all_attribute_block - used)
            break;
        char* out = block + used;
        std::memcpy(out, name.data(), name.size());
        out[name.size()] = '/';
        std::memcpy(out + name.size() + 1, value.data(), value.size());
        out[need - 1] = '/';
        used += need;
    }
    return block;
}

void op_set_int(xml_t*, void* node, int value) { append_text(node, int_text(value)); }
void op_set_int64(xml_t*, void* node, int64_t value) { append_text(node, int_text(value)); }
void op_set_double(xml_t*, void* node, double value) { append_text(node, real_text(value)); }
void op_set_bool(xml_t* x, void* node, bool flag) { op_set_int(x, node, flag ? 1 : 0); }

void op_set_string(xml_t*, void* node, const char* text)
{
    if (text)
        append_text(node, text);
}

void op_set_attribute_int(xml_t*, void* node, const char* name, int value)
{
    set_attribute_text(node, name, int_text(value));
}

void op_set_attribute_int64(xml_t*, void* node, const char* name, int64_t value)
{
    set_attribute_text(node, name, int_text(value));
}

void op_set_attribute_double(xml_t*, void* node, const char* name, double value)
{
    set_attribute_text(node, name, real_text(value));
}

void op_set_attribute(xml_t*, void* node, const char* name, const char* value)
{
    if (value)
        set_attribute_text(node, name, value);
}

void op_remove_attribute(xml_t*, void* node, const char* name)
{
    TiXmlElement* e = as_element(node);
    if (e && name)
        e->RemoveAttribute(name);
}

void* op_new_child(xml_t*, void* node, const char* name, const char* text)
{
    TiXmlElement* e = as_element(node);
    if (!e || !name || !*name)
        return nullptr;
    auto* child = new TiXmlElement(name);
    if (text)
        child->LinkEndChild(new TiXmlText(text));
    return e->LinkEndChild(child);
}

bool op_remove_child(xml_t*, void* parent, void* child)
{
    if (!parent || !child || as_node(child)->Parent() != as_node(parent))
        return false;
    return as_node(parent)->RemoveChild(as_node(child));
}

void* op_get_parent(xml_t*, void* node)
{
    TiXmlElement* e = as_element(node);
    return e ? e->Parent() : nullptr;
}

const char* op_get_name(xml_t*, void* node) { return node ? as_node(node)->Value() : nullptr; }

int op_child_count(xml_t*, void* node)
{
    TiXmlElement* e = as_element(node);
    if (!e)
        return -1;
    int n = 0;
    for (TiXmlNode* c = e->FirstChild(); c; c = c->NextSibling())
        ++n;
    return n;
}

void* op_first_child(xml_t*, void* node, const char* name)
{
    TiXmlElement* e = as_element(node);
    if (!e)
        return nullptr;
    return name ? static_cast<TiXmlNode*>(e->FirstChildElement(name)) : e->FirstChild();
}

void* op_last_child(xml_t*, void* node, const char* name)
{
    TiXmlElement* e = as_element(node);
    if (!e)
        return nullptr;
    TiXmlNode* c = e->LastChild();
    if (name)
        while (c && !is_named_element(c, name))
            c = c->PreviousSibling();
    return c;
}

void* op_prev_sibling(xml_t*, void* node, const char* name)
{
    TiXmlElement* e = as_element(node);
    if (!e)
        return nullptr;
    TiXmlNode* c = e->PreviousSibling();
    if (name)
        while (c && !is_named_element(c, name))
            c = c->PreviousSibling();
    return c;
}

void* op_next_sibling(xml_t*, void* node, const char* name)
{
    TiXmlElement* e = as_element(node);
    if (!e)
        return nullptr;
    return name ? static_cast<TiXmlNode*>(e->NextSiblingElement(name)) : e->NextSibling();
}

// Depth-first walk below the first call's start for elements named `name`
// (same length, equal regardless of letter case). `scope` and `next` carry the
// walk between calls; both are null before the first call and after the last.
void* op_find_all(xml_t*, void* start, const char* name, void** scope, void** next)
{
    if (!name || !scope || !next)
        return nullptr;
    TiXmlNode* node = nullptr;
    TiXmlNode* left = nullptr;
    if (!*scope) {
        if (!start)
            return nullptr;
        *scope = start;
        *next = nullptr;
        TiXmlNode* first = as_node(start)->FirstChild();
        if (!first || first->ToText()) {
            *scope = nullptr;
            return nullptr;
        }
        node = first;
    } else if (*next) {
        node = as_node(*next);
        *next = nullptr;
    } else {
        if (!start) {
            *scope = nullptr;
            return nullptr;
        }
        left = as_node(start);
        node = left->NextSibling();
    }
    for (;;) {
        while (node) {
            TiXmlNode* first = node->FirstChild();
            bool match = node->ToElement() && names_match(node->Value(), name);
            if (first && first->ToElement()) {
                if (match) {
                    *next = first;
                    return node;
                }
                node = first;
                continue;
            }
            if (match && (!first || first->ToText()))
                return node;
            left = node;
            node = node->NextSibling();
        }
        TiXmlNode* parent = left ? left->Parent() : nullptr;
        if (!parent || parent == *scope) {
            *scope = nullptr;
            *next = nullptr;
            return nullptr;
        }
        left = parent;
        node = parent->NextSibling();
    }
}

bio_table_set_t<xml_vtbl_m> g_xml_tables;

} // namespace

void xml_module_register()
{
    bio_register_tables<xml_t>(g_xml_tables, xml_r::x_uid, [](xml_vtbl_m& m) {
        m.decode_string = op_decode_string;
        m.encode_string = op_encode_string;
        m.get_root = op_get_root;
        m.new_root = op_new_root;
        m.get_int = op_get_int;
        m.get_int64 = op_get_int64;
        m.get_double = op_get_double;
        m.get_bool = op_get_bool;
        m.get_string = op_get_string;
        m.get_attribute_int = op_get_attribute_int;
        m.get_attribute_int64 = op_get_attribute_int64;
        m.get_attribute_double = op_get_attribute_double;
        m.get_attribute = op_get_attribute;
        m.get_all_attribute = op_get_all_attribute;
        m.set_int = op_set_int;
        m.set_double = op_set_double;
        m.set_bool = op_set_bool;
        m.set_string = op_set_string;
        m.set_attribute_int = op_set_attribute_int;
        m.set_attribute_int64 = op_set_attribute_int64;
        m.set_attribute_double = op_set_attribute_double;
        m.set_attribute = op_set_attribute;
        m.remove_attribute = op_remove_attribute;
        m.new_child = op_new_child;
        m.remove_child = op_remove_child;
        m.get_parent = op_get_parent;
        m.get_name = op_get_name;
        m.child_count = op_child_count;
        m.first_child = op_first_child;
        m.last_child = op_last_child;
        m.prev_sibling = op_prev_sibling;
        m.next_sibling = op_next_sibling;
        m.find_all = op_find_all;
        m.set_int64 = op_set_int64;
    });
}

namespace {
int g_xml_registered = _autorun_help_get_result_(xml_module_register);
}
