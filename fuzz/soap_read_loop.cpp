// Arbitrary bytes as the web service's raw reply, arriving in reads whose
// sizes the first two bytes choose, as the transport's read loop takes them:
// the framing (Content-Length, chunks, or the end markers), then the status,
// head end and cookies of the complete reply.

#include "server/ServerImpl.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t step_a = data[0] ? data[0] : 1;
    const size_t step_b = data[1] ? data[1] : 1;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    size_t left = size - 2;
    ServerImpl::reply_reader_t reader;
    reader.reset();
    auto state = ServerImpl::reply_reader_t::more;
    bool odd = false;
    // Reads of at most 1024 bytes into a buffer with one NUL after them.
    while (left > 0 && state == ServerImpl::reply_reader_t::more) {
        size_t n = std::min(odd ? step_b : step_a, left);
        char chunk[1025];
        std::memcpy(chunk, bytes, n);
        chunk[n] = '\0';
        state = reader.feed(chunk, n);
        bytes += n;
        left -= n;
        odd = !odd;
    }
    if (state == ServerImpl::reply_reader_t::failed)
        return 0;
    const std::string& reply = reader.text();
    if (reply.size() > ServerImpl::k_max_reply || reply.size() > size)
        __builtin_trap(); // nothing is made up: the reply is at most what arrived
    std::string cookie1, cookie2, text, fault_text;
    bool fault = false;
    const int code = ServerImpl::x_parse_reply(reply, cookie1, cookie2, text, fault, fault_text);
    if (code == 0 && text.compare(0, 2, "\r\n") != 0)
        __builtin_trap(); // the text handed on starts at the head end's second CR LF
    for (const std::string* c : {&cookie1, &cookie2})
        for (unsigned char ch : *c)
            if (ch < 0x20 || ch == 0x7F)
                __builtin_trap(); // no control byte ever reaches a Cookie line
    return 0;
}
