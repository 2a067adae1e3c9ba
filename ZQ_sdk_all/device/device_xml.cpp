/*
 * Builds and reads the XML bodies of the device commands. On the way out, a callback fills a
 * Message document, which is encoded and copied into a buffer. On the way in, text_of joins the
 * blocks into one text, decode_message parses it and leaves the cursor on the root, and the child
 * and attribute readers work from that cursor, so decoding has to succeed first.
 */
#include "device/device_xml.h"

#include "bas/block.h"
#include "bas/buffer_iterator.h"
#include "bas/int_to_text.h"
#include "bas/mem.h"

#include <cstring>

namespace device_xml {

retained<buffer*> copy_body(const void* p, size_t n)
{
    // At least one byte is requested, so an empty body still gets a real block and null can only
    // mean a failed allocation.
    auto* bytes = static_cast<unsigned char*>(mem_alloc(static_cast<uint32_t>(n ? n : 1)));
    if (!bytes)
        return {};
    if (n)
        std::memcpy(bytes, p, n);
    buffer* b = buffer::create_pointer_wrapper(bytes, static_cast<int32_t>(n));
    retained<buffer*> body(b);
    if (b)
        b->release();
    return body;
}

retained<buffer*> make_body(const std::function<void(CXml&)>& fill)
{
    CXml x;
    x.new_root("Message", "1.0", "utf-8", "");
    fill(x);
    char* text = x.encode();
    if (!text)
        return {};
    // The extra byte carries the terminator: a document of 10 bytes gives a body of 11.
    retained<buffer*> body = copy_body(text, std::strlen(text) + 1);
    mem_free(text);
    return body;
}

void add_int(CXml& x, const char* name, int value)
{
    std::string v = std::to_string(value);
    // new_child moves the cursor into the new element; get_parent brings it back, so calls in a
    // row add siblings.
    x.new_child(name, v.c_str()).get_parent();
}

const unsigned char* first_block(buffer* body, size_t& n)
{
    n = 0;
    if (!body || body->length() <= 0 || !body->first())
        return nullptr;
    block* b = body->first();
    if (b->kind != block::k_memory || b->length() <= 0)
        return nullptr;
    n = static_cast<size_t>(b->length());
    // Points into the block itself, so the bytes are usable only while the body lives.
    return static_cast<const unsigned char*>(b->data) + b->begin;
}

std::string text_of(buffer* body)
{
    // Three letters followed by two zero bytes give the three letters; a zero byte between letters
    // gives an empty text.
    std::string text;
    if (!body || body->length() <= 0)
        return text;
    text.reserve(static_cast<size_t>(body->length()));
    for_each_run(body, 0, [&](void* p, int32_t n) { text.append(static_cast<const char*>(p), static_cast<size_t>(n)); });
    // Zero bytes at the very end are the text's terminator and padding.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    // A zero byte inside: what follows it is no part of the document, and
    // a body holding more than its document cannot be read.
    if (text.find('\0') != std::string::npos)
        text.clear();
    return text;
}

bool decode_message(CXml& x, const char* text)
{
    if (!text || !*text || x.decode(text) != 0)
        return false;
    const char* root = x.get_root().name();
    return root && std::strcmp(root, "Message") == 0;
}

std::string child_text(CXml& x, const char* name)
{
    std::string out;
    if (x.first_child(name)) {
        if (char* t = x.get_string()) {
            out = t;
            mem_free(t);
        }
        // Called only when first_child found the element and moved the cursor; otherwise it would
        // climb one level too high.
        x.get_parent();
    }
    return out;
}

int to_int(const std::string& text, int def)
{
    int v = def;
    return text_to_int(text, v) ? v : def;
}

int attribute_int(CXml& x, const char* name, int def)
{
    char* t = x.get_attribute(name);
    if (!t)
        return def;
    int v = to_int(t, def);
    mem_free(t);
    return v;
}

} // namespace device_xml
