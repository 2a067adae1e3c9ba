#pragma once
// The walks through a SOAP reply and the copy of a record element's children
// into the fields of a record, shared by every reply handler.

#include "bas/CXml.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How one child element of a record element fills one field.
struct soap_field_t {
    enum kind_t : uint8_t {
        fixed_text,    // char[width]: cut to width - 1 bytes; no text: unchanged
        heap_text,     // char*: a heap copy (null without text), the old one freed
        int32,         // the integer; `empty` without text
        flag_nonzero,  // uint8_t: 1 when the integer is not 0
        flag_not_false // uint8_t: 0 for "false" in any case or "0" (blanks around allowed), else 1 (also without text)
    };
    const char* name;
    kind_t kind;
    uint32_t offset;
    uint32_t width;
    int32_t empty;
};

// How a value read by its kind came out.
enum class soap_read_t : uint8_t {
    absent,    // no such element
    empty,     // the element holds nothing (white space only included)
    value,     // a text of the kind
    unreadable // an element where text belongs, more than one node, a text not of the kind
};

// A Code/Description result as read: the Code by the number's rule, the
// Description's element, and whether anything else is there.
struct soap_code_form_t {
    soap_read_t code = soap_read_t::absent;
    int value = 0;
    bool described = false; // a Description element
    bool other = false;     // another element, a text, a second Code or Description
};

#define SOAP_TEXT(T, f) soap_field_t{#f, soap_field_t::fixed_text, offsetof(T, f), sizeof(T::f), 0}
#define SOAP_HEAP(T, f) soap_field_t{#f, soap_field_t::heap_text, offsetof(T, f), sizeof(char*), 0}
#define SOAP_HEAP_AS(T, f, elem) soap_field_t{elem, soap_field_t::heap_text, offsetof(T, f), sizeof(char*), 0}
#define SOAP_INT(T, f, empty) soap_field_t{#f, soap_field_t::int32, offsetof(T, f), 4, empty}
#define SOAP_FLAG(T, f) soap_field_t{#f, soap_field_t::flag_nonzero, offsetof(T, f), 1, 0}
#define SOAP_NOT_FALSE(T, f) soap_field_t{#f, soap_field_t::flag_not_false, offsetof(T, f), 1, 0}

class SoapWalk {
public:
    // From the root down "soap:Body", op + "Response", op + "Result" by name;
    // the cursor stays on the deepest element reached. Answers how many of
    // the three steps were made (0 also when there is no root).
    static int by_name(CXml& xml, const char* op);
    // The same for a reply read by position: the root must be the SOAP
    // envelope and its first child the Body, which must hold op + "Response"
    // as its first element; only the result step takes the first child
    // node, whatever its name. Any other shape (an HTML page) stops at 0.
    static int by_position(CXml& xml, const char* op);

    // The child of that name, as a second cursor; false when absent.
    static bool child(const CXml& at, const char* name, CXml& out);
    // Heap copy of the named child's text; null when absent or without text.
    static char* child_text(const CXml& at, const char* name, bool* present = nullptr);
    // The named child's integer: `absent` when there is no such child,
    // `empty` when it has no text.
    static int child_int(const CXml& at, const char* name, int absent, int empty);

    // The typed readers of a value element: its only node must be a text of
    // the kind; a flag or a number is read without the XML white space
    // (space, tab, CR, LF) around it. An element without nodes is empty. A
    // text is the caller's (mem_free).
    static soap_read_t read_text(const CXml& at, char*& out);
    // "true", "false", "1" or "0".
    static soap_read_t read_flag(const CXml& at, bool& out);
    // An optional sign and decimal digits within 32 bits.
    static soap_read_t read_number(const CXml& at, int& out);
    // The children of a Code/Description result.
    static soap_code_form_t read_code_form(const CXml& result);

    // The entries of a list element: every child must be an element named
    // `entry`, and there may be at most `max` of them. False (and `out`
    // unchanged) for a list that cannot be read that way.
    static bool entries(const CXml& list, const char* entry, size_t max, std::vector<CXml>& out);

    // Whether `record` holds the element of at least one of those fields: a
    // record without any is not understood.
    static bool any_field(const CXml& record, const soap_field_t* fields, size_t count);
    template <size_t N>
    static bool any_field(const CXml& record, const soap_field_t (&fields)[N])
    {
        return any_field(record, fields, N);
    }

    // Whether every number among those fields that `record` holds is one
    // (or empty): a record with another text there is not understood.
    static bool numbers_readable(const CXml& record, const soap_field_t* fields, size_t count);

    // Each field from the child of its name under `record`; absent children
    // leave their fields unchanged.
    static void read_fields(const CXml& record, const soap_field_t* fields, size_t count, void* base);
    template <size_t N>
    static void read_fields(const CXml& record, const soap_field_t (&fields)[N], void* base)
    {
        read_fields(record, fields, N, base);
    }
    // Frees the heap texts of those fields and sets them null.
    static void free_heap_fields(const soap_field_t* fields, size_t count, void* base);
    template <size_t N>
    static void free_heap_fields(const soap_field_t (&fields)[N], void* base)
    {
        free_heap_fields(fields, N, base);
    }

    // Replaces each heap text of those fields by a copy of its own (after
    // the record was copied bytewise).
    static void dup_heap_fields(const soap_field_t* fields, size_t count, void* base);

    // A flag's text read without the XML white space around it: true when
    // it is `word` (in any letter case when any_case); false for null.
    static bool flag_is(const char* text, const char* word, bool any_case = false);

    // Copies at most width - 1 bytes of text and ends them with a NUL.
    static void cut_text(char* field, size_t width, const char* text);
    // Leading XML white space, one sign, then decimal digits; 0 without digits.
    static int leading_int(const char* text);
    // The whole text (XML white space around it allowed) as one 32-bit
    // decimal integer with an optional sign; false for anything else, null
    // included.
    static bool whole_int(const char* text, int& out);
};
