// Arbitrary bytes as the update service's reply, cut into reads whose sizes
// the first bytes choose: the framing (head, Content-Length, status, body)
// and then the record read from the body, with its file list; a record is
// never read from an HTML page.

#include "bas/CXml.h"
#include "sdk_init.h"
#include "server/UpdateSvcImpl.h"
#include "server/_ZQUpdateInfo.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        sdk_init();
        return true;
    }();
    (void)ready;
    if (size < 2)
        return 0;
    const uint8_t step_a = data[0] ? data[0] : 1;
    const uint8_t step_b = data[1] ? data[1] : 1;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    size_t left = size - 2;
    UpdateSvcImpl::UpdateServer::framing_t f;
    std::string body;
    int r = 1;
    bool odd = false;
    // Reads of at most 1023 bytes, as the socket delivers them.
    while (left > 0 && r == 1) {
        size_t n = odd ? step_b : step_a;
        if (n > left)
            n = left;
        char chunk[1024];
        std::memset(chunk, 0, sizeof(chunk));
        std::memcpy(chunk, bytes, n);
        r = UpdateSvcImpl::UpdateServer::i_frame(f, chunk, static_cast<uint32_t>(n), body);
        bytes += n;
        left -= n;
        odd = !odd;
    }
    if (r == 0) {
        _ZQUpdateInfo info;
        const int read = UpdateSvcImpl::read_update_info(body.c_str(), info);
        // The record is read under any root but an HTML page's.
        if (read == 0) {
            CXml xml;
            xml.decode(body.c_str());
            const char* root = xml.get_root().name();
            if (root && strcasecmp(root, "html") == 0)
                __builtin_trap();
        }
        if (read == 0 && info.Files) {
            _ZQUpdateInfo copy(info); // the list moves with the copy
            if (info.Files)
                __builtin_trap();
        }
    }
    return 0;
}
