/*
 * Walks and edits an XML document by keeping one node pointer beside a counted document handle and
 * passing each call on to the document at that node. Steps that build or climb store whatever node
 * comes back, so a null silences the rest of the chain until new_root or get_root sets a position
 * again. Copies share one document but move independently, so an edit made through one shows
 * through the others.
 */
#include "bas/CXml.h"

#include "bas/xml_t.h"

namespace {
// Linking the cursor links the module, which registers itself.
int g_xml_module = _autorun_help_get_result_(xml_module_register);
}

CXml::CXml()
{
    (void)g_xml_module;
    xml_.x_new_instance();
}

CXml::CXml(const CXml& other) : xml_(other.xml_), node_(other.node_)
{
    // Copying the handle takes no reference by itself; this one is what the destructor later
    // drops.
    xml_.retain();
}

CXml& CXml::operator=(const CXml& other)
{
    if (this == &other)
        return *this;
    // Kept aside because xml_ is overwritten before the old reference is dropped. With two cursors
    // on one document, the count goes 2, 3, 2.
    xml_r held = xml_;
    xml_ = other.xml_;
    xml_.retain();
    held.release();
    node_ = other.node_;
    return *this;
}

CXml::~CXml() { xml_.release(); }

CXml& CXml::new_root(const char* name, const char* version, const char* encoding, const char* standalone)
{
    node_ = xml_ ? xml_->new_root(name, version, encoding, standalone) : nullptr;
    return *this;
}

CXml& CXml::new_child(const char* name, const char* text)
{
    // A position only ever comes from the document, so this test covers a missing xml_ too.
    if (node_)
        node_ = xml_->new_child(node_, name, text);
    return *this;
}

CXml& CXml::get_parent()
{
    if (node_)
        node_ = xml_->get_parent(node_);
    return *this;
}

CXml& CXml::get_root()
{
    node_ = xml_ ? xml_->get_root() : nullptr;
    return *this;
}

bool CXml::first_child(const char* name)
{
    if (!node_)
        return false;
    // Held in a local first, so a miss keeps the current position and a loop over next_sibling
    // ends on the last match.
    void* n = xml_->first_child(node_, name);
    if (!n)
        return false;
    node_ = n;
    return true;
}

bool CXml::next_sibling(const char* name)
{
    if (!node_)
        return false;
    void* n = xml_->next_sibling(node_, name);
    if (!n)
        return false;
    node_ = n;
    return true;
}

CXml& CXml::set_attribute(const char* name, const char* value)
{
    if (node_)
        xml_->set_attribute(node_, name, value);
    return *this;
}

CXml& CXml::set_attribute_int(const char* name, int value)
{
    if (node_)
        xml_->set_attribute_int(node_, name, value);
    return *this;
}

CXml& CXml::set_int(int value)
{
    if (node_)
        xml_->set_int(node_, value);
    return *this;
}

CXml& CXml::set_bool(bool flag)
{
    if (node_)
        xml_->set_bool(node_, flag);
    return *this;
}

char* CXml::get_string() { return node_ ? xml_->get_string(node_) : nullptr; }

int CXml::get_int(int def) { return node_ ? xml_->get_int(node_, def) : def; }

bool CXml::get_bool(bool def) { return node_ ? xml_->get_bool(node_, def) : def; }

char* CXml::get_attribute(const char* name) { return node_ ? xml_->get_attribute(node_, name) : nullptr; }

int CXml::get_attribute_int(const char* name, int def)
{
    return node_ ? xml_->get_attribute_int(node_, name, def) : 0;
}

int CXml::child_count() { return node_ ? xml_->child_count(node_) : 0; }

char* CXml::encode() { return xml_ ? xml_->encode_string() : nullptr; }

int CXml::decode(const char* text) { return xml_ ? xml_->decode_string(text) : -1; }

const char* CXml::name()
{
    // Only an element counts children.
    return node_ && xml_.child_count(node_) >= 0 ? xml_.get_name(node_) : nullptr;
}
