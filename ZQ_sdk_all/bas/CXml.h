#pragma once
// Cursor over an XML document object: one current node, moved and edited in
// call chains. Every moving or editing call returns the cursor; without a
// position they do nothing, so a failed step turns the rest of a chain into
// no-ops. Texts returned as newly allocated are freed with mem_free.

#include "bas/xml_r.h"

class CXml {
public:
    CXml();
    CXml(const CXml& other);
    CXml& operator=(const CXml& other);
    ~CXml();

    CXml& new_root(const char* name, const char* version, const char* encoding, const char* standalone);
    CXml& new_child(const char* name, const char* text = nullptr);
    CXml& get_parent();
    CXml& get_root();
    // Move to the first child (or next sibling) of that name, any node when
    // name is null; false and no move when there is none.
    bool first_child(const char* name = nullptr);
    bool next_sibling(const char* name = nullptr);

    CXml& set_attribute(const char* name, const char* value);
    CXml& set_attribute_int(const char* name, int value);
    CXml& set_int(int value);
    CXml& set_bool(bool flag);

    char* get_string();
    int get_int(int def);
    bool get_bool(bool def);
    char* get_attribute(const char* name);
    int get_attribute_int(const char* name, int def); // 0 without position
    int child_count();                                 // 0 without position
    // The element's name; null without position or on a node that is no element.
    const char* name();

    bool valid() const { return node_ != nullptr; }

    // The document as newly allocated text, or null.
    char* encode();
    // Replaces the document by the parse of text: 0, or -1 when it is not
    // XML. The position is not moved; call get_root before anything else.
    int decode(const char* text);

private:
    xml_r xml_;
    void* node_ = nullptr;
};
