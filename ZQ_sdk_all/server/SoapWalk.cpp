/*
 * Steps through a decoded SOAP reply and turns its elements into C++ values. A handler first moves
 * its own cursor down to the result element with by_name or by_position, whose answer tells how
 * far the reply matched. The other readers work on copies of the cursor they are given, so the
 * caller's stays where it was. read_text sorts an element into absent, empty, value or unreadable,
 * and the flag, number and code readers build on that. The table-driven functions write through
 * offsets into a raw record, which must be of the type the table was made for.
 */
#include "server/SoapWalk.h"

#include "bas/int_to_text.h"
#include "bas/mem.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

// Goes through memcpy because a packed record may hold the pointer at an address not aligned for
// char*, where a plain dereference would be undefined. The two setters below write the same way.
char* heap_at(void* base, uint32_t offset)
{
    char* p = nullptr;
    std::memcpy(&p, static_cast<char*>(base) + offset, sizeof(p));
    return p;
}

void set_heap_at(void* base, uint32_t offset, char* p)
{
    std::memcpy(static_cast<char*>(base) + offset, &p, sizeof(p));
}

void set_int_at(void* base, uint32_t offset, int32_t v)
{
    std::memcpy(static_cast<char*>(base) + offset, &v, sizeof(v));
}

} // namespace

// Moves the caller's cursor itself. With op "Login", a reply that has soap:Body and LoginResponse
// but no LoginResult gives 2 and leaves the cursor on LoginResponse.
int SoapWalk::by_name(CXml& xml, const char* op)
{
    xml.get_root();
    if (!xml.valid() || !xml.first_child("soap:Body"))
        return 0;
    std::string name(op);
    if (!xml.first_child((name + "Response").c_str()))
        return 1;
    if (!xml.first_child((name + "Result").c_str()))
        return 2;
    return 3;
}

namespace {

// The name after any namespace prefix.
const char* local_name(const char* name)
{
    if (!name)
        return "";
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

} // namespace

// The prefix is ignored for the envelope only: "x:Envelope" passes the first test, but the Body
// must still be spelled "soap:Body".
int SoapWalk::by_position(CXml& xml, const char* op)
{
    xml.get_root();
    if (!xml.valid() || std::strcmp(local_name(xml.name()), "Envelope") != 0)
        return 0;
    if (!xml.first_child("soap:Body"))
        return 0;
    if (!xml.first_child(nullptr) || !xml.name() || std::string(xml.name()) != std::string(op) + "Response")
        return 1;
    return xml.first_child(nullptr) ? 3 : 2;
}

// The search runs on a copy and out is assigned last, so at and out may be the same cursor, and a
// miss leaves out as it was.
bool SoapWalk::child(const CXml& at, const char* name, CXml& out)
{
    CXml c(at);
    if (!c.first_child(name))
        return false;
    out = c;
    return true;
}

char* SoapWalk::child_text(const CXml& at, const char* name, bool* present)
{
    // An absent child and one without text both give null; only present tells them apart.
    CXml c(at);
    bool found = c.first_child(name);
    if (present)
        *present = found;
    return found ? c.get_string() : nullptr;
}

int SoapWalk::child_int(const CXml& at, const char* name, int absent, int empty)
{
    CXml c(at);
    if (!c.first_child(name))
        return absent;
    return c.get_int(empty);
}

soap_read_t SoapWalk::read_text(const CXml& at, char*& out)
{
    // Null from the start, so that read_flag and read_number can pass their text to mem_free
    // whatever the outcome.
    out = nullptr;
    CXml c(at);
    if (!c.valid())
        return soap_read_t::absent;
    const int nodes = c.child_count();
    if (nodes == 0)
        return soap_read_t::empty;
    if (nodes != 1)
        return soap_read_t::unreadable;
    // The only node: a text, or something that is none (an element, a comment).
    out = c.get_string();
    return out ? soap_read_t::value : soap_read_t::unreadable;
}

// out is written only for a recognised word: "yes" comes back as unreadable and leaves it
// unchanged.
soap_read_t SoapWalk::read_flag(const CXml& at, bool& out)
{
    char* text = nullptr;
    soap_read_t r = read_text(at, text);
    if (r == soap_read_t::value) {
        if (flag_is(text, "true") || flag_is(text, "1"))
            out = true;
        else if (flag_is(text, "false") || flag_is(text, "0"))
            out = false;
        else
            r = soap_read_t::unreadable;
    }
    mem_free(text);
    return r;
}

soap_read_t SoapWalk::read_number(const CXml& at, int& out)
{
    char* text = nullptr;
    soap_read_t r = read_text(at, text);
    if (r == soap_read_t::value && !whole_int(text, out))
        r = soap_read_t::unreadable;
    mem_free(text);
    return r;
}

soap_code_form_t SoapWalk::read_code_form(const CXml& result)
{
    soap_code_form_t form;
    CXml at(result);
    if (!at.first_child(nullptr))
        return form;
    do {
        const char* name = at.name();
        // form.code doubles as the mark that a Code was seen, so it must not stay absent after
        // this branch. A second Code then fails the test and is counted as other.
        if (name && !std::strcmp(name, "Code") && form.code == soap_read_t::absent) {
            form.code = read_number(at, form.value);
            if (form.code == soap_read_t::absent) // never: the element is there
                form.code = soap_read_t::empty;
        } else if (name && !std::strcmp(name, "Description") && !form.described) {
            form.described = true;
            char* text = nullptr;
            if (read_text(at, text) == soap_read_t::unreadable)
                form.other = true; // an element where its text belongs
            mem_free(text);
        } else {
            form.other = true;
        }
    } while (at.next_sibling(nullptr));
    return form;
}

bool SoapWalk::entries(const CXml& list, const char* entry, size_t max, std::vector<CXml>& out)
{
    CXml at(list);
    const int all = at.child_count();
    // The negative count has to be refused before the cast, which would turn it into a huge size.
    if (all < 0 || static_cast<size_t>(all) > max)
        return false;
    std::vector<CXml> found;
    found.reserve(static_cast<size_t>(all));
    if (all > 0 && at.first_child(entry)) {
        // Collects at most one entry more than the node count, enough for the comparison below to
        // fail. With three nodes of which one is a comment, two entries are found and 2 != 3
        // refuses the list.
        do
            found.push_back(at);
        while (found.size() <= static_cast<size_t>(all) && at.next_sibling(entry));
    }
    // A text, a comment or another element among the entries: not a list.
    if (found.size() != static_cast<size_t>(all))
        return false;
    out.swap(found);
    return true;
}

bool SoapWalk::any_field(const CXml& record, const soap_field_t* fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        CXml c(record);
        if (c.first_child(fields[i].name))
            return true;
    }
    return false;
}

// Meant to run before read_fields, which does not refuse a text that is no number but falls back
// to get_int.
bool SoapWalk::numbers_readable(const CXml& record, const soap_field_t* fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (fields[i].kind != soap_field_t::int32 && fields[i].kind != soap_field_t::flag_nonzero)
            continue;
        CXml c(record);
        int value = 0;
        if (c.first_child(fields[i].name) && read_number(c, value) == soap_read_t::unreadable)
            return false;
    }
    return true;
}

void SoapWalk::read_fields(const CXml& record, const soap_field_t* fields, size_t count, void* base)
{
    for (size_t i = 0; i < count; ++i) {
        const soap_field_t& f = fields[i];
        // A fresh cursor for each row, so the order of the children in the reply need not match
        // the table.
        CXml c(record);
        if (!c.first_child(f.name))
            continue;
        char* field = static_cast<char*>(base) + f.offset;
        switch (f.kind) {
        case soap_field_t::fixed_text: {
            char* text = c.get_string();
            if (text)
                cut_text(field, f.width, text);
            mem_free(text);
            break;
        }
        case soap_field_t::heap_text:
            // The old pointer is freed unseen, so the slot must hold null or a heap text before
            // the first read; an uninitialised record would free garbage.
            mem_free(heap_at(base, f.offset));
            set_heap_at(base, f.offset, c.get_string());
            break;
        case soap_field_t::int32: {
            int v = f.empty;
            const soap_read_t r = read_number(c, v);
            if (r != soap_read_t::value) // a reader that refuses other texts checks first
                v = r == soap_read_t::empty ? f.empty : c.get_int(f.empty);
            set_int_at(base, f.offset, v);
            break;
        }
        case soap_field_t::flag_nonzero: {
            int v = 0;
            const soap_read_t r = read_number(c, v);
            *field = (r == soap_read_t::value ? v : c.get_int(0)) != 0 ? 1 : 0;
            break;
        }
        case soap_field_t::flag_not_false: {
            char* text = c.get_string();
            // "0" reads false, as everywhere in the library.
            *field = flag_is(text, "false", true) || flag_is(text, "0") ? 0 : 1;
            mem_free(text);
            break;
        }
        }
    }
}

void SoapWalk::free_heap_fields(const soap_field_t* fields, size_t count, void* base)
{
    for (size_t i = 0; i < count; ++i) {
        if (fields[i].kind != soap_field_t::heap_text)
            continue;
        mem_free(heap_at(base, fields[i].offset));
        // Set to null so that a later read_fields or a second call does not free the same text
        // again.
        set_heap_at(base, fields[i].offset, nullptr);
    }
}

void SoapWalk::dup_heap_fields(const soap_field_t* fields, size_t count, void* base)
{
    for (size_t i = 0; i < count; ++i) {
        if (fields[i].kind != soap_field_t::heap_text)
            continue;
        const char* text = heap_at(base, fields[i].offset);
        // The old pointer is overwritten without being freed, because after a bytewise copy it
        // still belongs to the source record. On a record that already owns its texts this would
        // leak them.
        set_heap_at(base, fields[i].offset, text ? mem_strdup(text) : nullptr);
    }
}

bool SoapWalk::flag_is(const char* text, const char* word, bool any_case)
{
    if (!text)
        return false;
    const std::string_view t = xml_trim(text);
    const size_t n = std::strlen(word);
    // The trimmed view does not end in a NUL of its own, so the lengths must agree before the
    // bytes are compared: "true " trims to 4 bytes and matches, "truest" has 6 and does not.
    if (t.size() != n)
        return false;
    return any_case ? strncasecmp(t.data(), word, n) == 0 : std::strncmp(t.data(), word, n) == 0;
}

void SoapWalk::cut_text(char* field, size_t width, const char* text)
{
    if (width == 0)
        return;
    // With width 8, "abcdefghij" leaves "abcdefg" and the NUL in field[7]. Null text gives an
    // empty string, and bytes after the NUL keep their old content.
    size_t n = text ? strnlen(text, width - 1) : 0;
    if (n)
        std::memcpy(field, text, n);
    field[n] = '\0';
}

int SoapWalk::leading_int(const char* text)
{
    if (!text)
        return 0;
    const char* p = text + std::strspn(text, " \t\r\n");
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // The limit is INT_MAX + 1 because a negative number reaches one further: "-2147483648"
        // stays exact, while "2147483648" is brought down to 2147483647 below.
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1; // saturates, never overflows
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<int>(v);
}

bool SoapWalk::whole_int(const char* text, int& out)
{
    return text && text_to_int(text, out);
}
