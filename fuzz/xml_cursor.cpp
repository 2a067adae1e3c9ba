// Arbitrary bytes into the XML decoder, then a walk of every node and
// attribute through the module's operations and the cursor.

#include "bas/CXml.h"
#include "bas/mem.h"
#include "bas/xml_r.h"
#include "bas/xml_t.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

void use(char* text)
{
    if (text)
        mem_free(text);
}

// Every node of the document, depth first, with the module's getters applied.
// Returns the element nesting; `attributes` gets the most on one element,
// `nodes` the count of nodes and attributes walked.
int walk_nodes(xml_r& x, void* root, int* attributes, size_t* nodes)
{
    int deepest = 0;
    std::vector<std::pair<TiXmlNode*, int>> stack{{static_cast<TiXmlNode*>(root), 1}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        ++*nodes;
        if (node->ToElement() && depth > deepest)
            deepest = depth;
        void* n = node;
        (void)x->get_name(n);
        (void)x->child_count(n);
        (void)x->get_int(n, -1);
        (void)x->get_int64(n, -1);
        (void)x->get_double(n, -1);
        (void)x->get_bool(n, true);
        use(x->get_string(n));
        use(x->get_all_attribute(n));
        (void)x->first_child(n, nullptr);
        (void)x->last_child(n, nullptr);
        (void)x->next_sibling(n, nullptr);
        (void)x->prev_sibling(n, nullptr);
        (void)x->get_parent(n);
        if (TiXmlElement* e = node->ToElement()) {
            int count = 0;
            for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
                if (++count > *attributes)
                    *attributes = count;
                ++*nodes;
                use(x->get_attribute(n, a->Name()));
                (void)x->get_attribute_int(n, a->Name(), -1);
                (void)x->get_attribute_int64(n, a->Name(), -1);
                (void)x->get_attribute_double(n, a->Name(), -1);
            }
            (void)x->first_child(n, e->Value());
            (void)x->last_child(n, e->Value());
            (void)x->next_sibling(n, e->Value());
            (void)x->prev_sibling(n, e->Value());
        }
        for (TiXmlNode* c = node->LastChild(); c; c = c->PreviousSibling())
            stack.push_back({c, depth + 1});
    }
    return deepest;
}

// The cursor's own walk over elements: down, along, back up.
void walk_cursor(CXml& xml)
{
    if (!xml.get_root().valid())
        return;
    int depth = 0;
    for (int steps = 0; steps < 100000; ++steps) {
        (void)xml.get_int(-1);
        (void)xml.get_bool(false);
        (void)xml.get_attribute_int("id", -1);
        (void)xml.child_count();
        use(xml.get_string());
        use(xml.get_attribute("id"));
        if (xml.child_count() > 0 && xml.first_child()) {
            ++depth;
            continue;
        }
        while (!xml.next_sibling()) {
            if (depth == 0)
                return;
            xml.get_parent();
            --depth;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);

    CXml xml;
    if (xml.decode(text.c_str()) != 0)
        return 0;

    xml_r x;
    if (!x.x_new_instance())
        return 0;
    if (x->decode_string(text.c_str()) == 0) {
        void* root = x->get_root();
        if (!root)
            __builtin_trap(); // a document that decoded has a root element
        // The bounds checked before parsing hold for what was parsed.
        int attributes = 0;
        size_t nodes = 0;
        if (walk_nodes(x, root, &attributes, &nodes) > xml_t::max_depth(text.c_str()) ||
            attributes > xml_t::max_attributes(text.c_str()))
            __builtin_trap();
        // No more nodes and attributes than the count before parsing
        // allowed: a document's memory is bounded whatever the text.
        if (nodes > xml_t::k_max_nodes || nodes > xml_t::node_count(text.c_str()))
            __builtin_trap();
        void* scope = nullptr;
        void* next = nullptr;
        const char* name = x->get_name(root);
        std::string wanted = name ? name : "";
        void* at = root;
        for (int i = 0; i < 100000 && (at = x->find_all(at, wanted.c_str(), &scope, &next)); ++i) {
        }
        char* printed = x->encode_string();
        if (printed) {
            CXml again;
            (void)again.decode(printed);
            mem_free(printed);
        }
    }
    x.release();

    walk_cursor(xml);
    return 0;
}
