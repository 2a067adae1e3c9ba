#pragma once
// The XML module "uid.impl.xml.xml": one document per object, over TinyXML.
// Clients reach it through xml_r (bas/xml_r.h) or the cursor CXml.

#include "bas/bio_base_t.h"

#include <cstddef>
#include <cstdint>

class TiXmlDocument;

class xml_t : public bio_base_t<xml_t> {
public:
    xml_t();
    ~xml_t();

    // The object's document; null when its creation failed.
    TiXmlDocument* x_document() const { return doc_; }

    // Deepest element nesting that parsing `text` can reach (an upper bound).
    // Texts nested deeper than k_max_depth are refused before parsing, so
    // neither parsing nor printing nor freeing a document recurses deeply.
    static int max_depth(const char* text);
    static constexpr int k_max_depth = 256;
    // Most attributes on one element of `text`. The parser checks every new
    // attribute against all earlier ones of its element: with at most
    // k_max_attributes to an element that check costs a bounded step per
    // attribute, so texts with more on one element are refused.
    static int max_attributes(const char* text);
    static constexpr int k_max_attributes = 64;
    // Nodes (elements, texts, comments, declarations) and attributes parsing
    // `text` makes; counting stops once past `limit`. A text with more than
    // k_max_nodes is refused before parsing: a document's memory has this
    // fixed bound whatever the reply (an element or an attribute costs the
    // parser a few hundred bytes at most).
    static size_t node_count(const char* text, size_t limit = SIZE_MAX);
    static constexpr size_t k_max_nodes = size_t{1} << 18;

private:
    TiXmlDocument* doc_;
};

// Registers the XML module; runs from static initialisation and from sdk_init.
void xml_module_register();
