#pragma once
// XML bodies of the device commands: a "Message" document sent as its text
// and a terminating zero byte, and a received body read whole as text.

#include "bas/CXml.h"
#include "bas/buffer.h"
#include "bas/retained.h"

#include <functional>
#include <string>

namespace device_xml {

// A "Message" root (version "1.0", encoding "utf-8"); fill adds the children
// with the cursor on the root. Null when memory runs out.
retained<buffer*> make_body(const std::function<void(CXml&)>& fill);
// A body holding n bytes copied from p.
retained<buffer*> copy_body(const void* p, size_t n);
// Adds <name>value</name> under the cursor and stays on the cursor.
void add_int(CXml& x, const char* name, int value);

// The bytes of the body's first block (n 0 without a body).
const unsigned char* first_block(buffer* body, size_t& n);
// The whole body (every block) as text, without the zero bytes at its very
// end (its terminator and any padding); "" when a zero byte stands anywhere
// else, so that a body with more than its document behind the text reads as
// no document at all.
std::string text_of(buffer* body);

// Decodes text onto the cursor and moves it to the root: true only for a
// document whose root element is a "Message", the one shape of every device
// reply body.
bool decode_message(CXml& x, const char* text);

// From the cursor: the text of the first child name, or "" (cursor kept).
std::string child_text(CXml& x, const char* name);
// An attribute of the cursor as an int, def when missing or not a number.
int attribute_int(CXml& x, const char* name, int def);
// The whole text (XML white space around it allowed) as a decimal int; def
// when it is not one.
int to_int(const std::string& text, int def);

} // namespace device_xml
