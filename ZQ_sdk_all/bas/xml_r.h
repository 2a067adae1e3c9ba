/*
 * Gives typed access to an XML document object through a table of function pointers. A call on
 * xml_r goes to a wrapper in xml_ix, which names the table member and passes the object, the
 * arguments and, where there is a result, a fallback value. Nodes travel as void*, so the compiler
 * cannot tell a node of one document from that of another, or from any other pointer. Such a
 * pointer holds no reference: keep the handle for as long as its nodes are in use.
 */
#pragma once
// Handle of an XML document object of the XML module ("uid.impl.xml.xml").
//
// Nodes are opaque pointers into the object's document. Texts that an
// operation returns as newly allocated are freed by the caller with mem_free.
// Operations on a node that is not an element return their failure value
// (null, -1, false or the caller's default) and change nothing.

#include "bas/object_ix.h"

#include <cstdint>

// Declared only: users of the handle pass pointers to it and need no definition.
class xml_t;

// Callers and the module that fills the table must be built with the same member order, because a
// call finds its function by its offset. Inserting, removing or reordering members shifts the ones
// that follow; a new member at the end leaves the existing offsets alone.
struct xml_vtbl_m : vtbl_m {
    int (*decode_string)(xml_t* x, const char* text);
    char* (*encode_string)(xml_t* x);
    void* (*get_root)(xml_t* x);
    void* (*new_root)(xml_t* x, const char* name, const char* version, const char* encoding,
                      const char* standalone);
    int (*get_int)(xml_t* x, void* node, int def);
    int64_t (*get_int64)(xml_t* x, void* node, int64_t def);
    double (*get_double)(xml_t* x, void* node, double def);
    bool (*get_bool)(xml_t* x, void* node, bool def);
    char* (*get_string)(xml_t* x, void* node);
    // Attributes are addressed by their element and a name, not by a node of their own. They have
    // no bool variant, unlike the element values above.
    int (*get_attribute_int)(xml_t* x, void* node, const char* name, int def);
    int64_t (*get_attribute_int64)(xml_t* x, void* node, const char* name, int64_t def);
    double (*get_attribute_double)(xml_t* x, void* node, const char* name, double def);
    char* (*get_attribute)(xml_t* x, void* node, const char* name);
    char* (*get_all_attribute)(xml_t* x, void* node);
    void (*set_int)(xml_t* x, void* node, int value);
    void (*set_double)(xml_t* x, void* node, double value);
    void (*set_bool)(xml_t* x, void* node, bool flag);
    void (*set_string)(xml_t* x, void* node, const char* text);
    void (*set_attribute_int)(xml_t* x, void* node, const char* name, int value);
    void (*set_attribute_int64)(xml_t* x, void* node, const char* name, int64_t value);
    void (*set_attribute_double)(xml_t* x, void* node, const char* name, double value);
    void (*set_attribute)(xml_t* x, void* node, const char* name, const char* value);
    void (*remove_attribute)(xml_t* x, void* node, const char* name);
    void* (*new_child)(xml_t* x, void* node, const char* name, const char* text);
    bool (*remove_child)(xml_t* x, void* parent, void* child);
    void* (*get_parent)(xml_t* x, void* node);
    // The only text result of the table that is const; the others are plain char*.
    const char* (*get_name)(xml_t* x, void* node);
    int (*child_count)(xml_t* x, void* node);
    void* (*first_child)(xml_t* x, void* node, const char* name);
    void* (*last_child)(xml_t* x, void* node, const char* name);
    void* (*prev_sibling)(xml_t* x, void* node, const char* name);
    void* (*next_sibling)(xml_t* x, void* node, const char* name);
    // Besides returning a node, the operation can write to the caller's variables through scope
    // and next, so both must point to real variables.
    void* (*find_all)(xml_t* x, void* start, const char* name, void** scope, void** next);
    // Stands apart from the other setters, at the end of the table; moving it up beside them would
    // change the offsets of the members in between.
    void (*set_int64)(xml_t* x, void* node, int64_t value);
};

// H is the final handle class, which provides the static x_run and x_get, and Base provides
// x_self. Because Base depends on a template parameter, x_self must be written with this-> to be
// found.
template <class H, class Base>
class xml_ix : public Base {
public:
    using Base::Base;

    // The fallback is -1 and not 0, so a failed call cannot be mistaken for a result of 0.
    int decode_string(const char* text) { return H::x_get(-1, &xml_vtbl_m::decode_string, this->x_self(), text); }
    char* encode_string() { return H::x_get(nullptr, &xml_vtbl_m::encode_string, this->x_self()); }
    void* get_root() { return H::x_get(nullptr, &xml_vtbl_m::get_root, this->x_self()); }
    // Four texts in a row: the compiler does not notice if two of them are swapped.
    void* new_root(const char* name, const char* version, const char* encoding, const char* standalone)
    {
        return H::x_get(nullptr, &xml_vtbl_m::new_root, this->x_self(), name, version, encoding, standalone);
    }
    // def is passed twice, as the fallback of x_get and as an argument of the operation, so both
    // levels answer with the same default. To tell a missing value from a stored one, choose a
    // default the document cannot hold, or ask twice with different defaults.
    int get_int(void* node, int def) { return H::x_get(def, &xml_vtbl_m::get_int, this->x_self(), node, def); }
    int64_t get_int64(void* node, int64_t def) { return H::x_get(def, &xml_vtbl_m::get_int64, this->x_self(), node, def); }
    double get_double(void* node, double def) { return H::x_get(def, &xml_vtbl_m::get_double, this->x_self(), node, def); }
    bool get_bool(void* node, bool def) { return H::x_get(def, &xml_vtbl_m::get_bool, this->x_self(), node, def); }
    // Takes no default, unlike the number getters: test the result for null before using it.
    char* get_string(void* node) { return H::x_get(nullptr, &xml_vtbl_m::get_string, this->x_self(), node); }
    int get_attribute_int(void* node, const char* name, int def)
    {
        return H::x_get(def, &xml_vtbl_m::get_attribute_int, this->x_self(), node, name, def);
    }
    int64_t get_attribute_int64(void* node, const char* name, int64_t def)
    {
        return H::x_get(def, &xml_vtbl_m::get_attribute_int64, this->x_self(), node, name, def);
    }
    double get_attribute_double(void* node, const char* name, double def)
    {
        return H::x_get(def, &xml_vtbl_m::get_attribute_double, this->x_self(), node, name, def);
    }
    char* get_attribute(void* node, const char* name) { return H::x_get(nullptr, &xml_vtbl_m::get_attribute, this->x_self(), node, name); }
    char* get_all_attribute(void* node) { return H::x_get(nullptr, &xml_vtbl_m::get_all_attribute, this->x_self(), node); }
    // The setters return nothing, so a call that changed nothing looks like one that worked. A
    // caller that must know has to read the value back.
    void set_int(void* node, int value) { H::x_run(&xml_vtbl_m::set_int, this->x_self(), node, value); }
    void set_double(void* node, double value) { H::x_run(&xml_vtbl_m::set_double, this->x_self(), node, value); }
    void set_bool(void* node, bool flag) { H::x_run(&xml_vtbl_m::set_bool, this->x_self(), node, flag); }
    void set_string(void* node, const char* text) { H::x_run(&xml_vtbl_m::set_string, this->x_self(), node, text); }
    void set_attribute_int(void* node, const char* name, int value)
    {
        H::x_run(&xml_vtbl_m::set_attribute_int, this->x_self(), node, name, value);
    }
    void set_attribute_int64(void* node, const char* name, int64_t value)
    {
        H::x_run(&xml_vtbl_m::set_attribute_int64, this->x_self(), node, name, value);
    }
    void set_attribute_double(void* node, const char* name, double value)
    {
        H::x_run(&xml_vtbl_m::set_attribute_double, this->x_self(), node, name, value);
    }
    void set_attribute(void* node, const char* name, const char* value)
    {
        H::x_run(&xml_vtbl_m::set_attribute, this->x_self(), node, name, value);
    }
    void remove_attribute(void* node, const char* name) { H::x_run(&xml_vtbl_m::remove_attribute, this->x_self(), node, name); }
    void* new_child(void* node, const char* name, const char* text)
    {
        return H::x_get(nullptr, &xml_vtbl_m::new_child, this->x_self(), node, name, text);
    }
    // False covers every failure alike, so it does not tell why the child was not removed.
    bool remove_child(void* parent, void* child) { return H::x_get(false, &xml_vtbl_m::remove_child, this->x_self(), parent, child); }
    void* get_parent(void* node) { return H::x_get(nullptr, &xml_vtbl_m::get_parent, this->x_self(), node); }
    const char* get_name(void* node) { return H::x_get(nullptr, &xml_vtbl_m::get_name, this->x_self(), node); }
    // An element without children gives 0 and a failure gives -1. Keep the result signed: as an
    // unsigned loop limit, -1 would become a huge count.
    int child_count(void* node) { return H::x_get(-1, &xml_vtbl_m::child_count, this->x_self(), node); }
    // Start of a walk that goes on with next_sibling until null. When removing nodes on the way,
    // ask for the next sibling before removing the current node.
    void* first_child(void* node, const char* name) { return H::x_get(nullptr, &xml_vtbl_m::first_child, this->x_self(), node, name); }
    void* last_child(void* node, const char* name) { return H::x_get(nullptr, &xml_vtbl_m::last_child, this->x_self(), node, name); }
    void* prev_sibling(void* node, const char* name) { return H::x_get(nullptr, &xml_vtbl_m::prev_sibling, this->x_self(), node, name); }
    void* next_sibling(void* node, const char* name) { return H::x_get(nullptr, &xml_vtbl_m::next_sibling, this->x_self(), node, name); }
    void* find_all(void* start, const char* name, void** scope, void** next)
    {
        return H::x_get(nullptr, &xml_vtbl_m::find_all, this->x_self(), start, name, scope, next);
    }
    void set_int64(void* node, int64_t value) { H::x_run(&xml_vtbl_m::set_int64, this->x_self(), node, value); }
};

// Passes itself as H to both bases, so the wrappers reach this class's own statics, such as x_uid
// and x_waits, without virtual calls.
class xml_r : public xml_ix<xml_r, object_ix_ex<xml_r, xml_t, xml_vtbl_m>> {
public:
    using xml_ix::xml_ix;
    static constexpr const char* x_uid = "uid.impl.xml.xml";
    // The XML module is looked up without waiting: null until it registers.
    static constexpr bool x_waits = false;

    // Can be null, so test it before calling through the table directly.
    static xml_vtbl_m* xml_vtbl() { return vtbl(); }
};
