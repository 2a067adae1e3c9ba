// Arbitrary bytes as records from the NAT server: every whole 384-byte
// record of the input (a shorter input padded, as the reader never hands a
// partial one on) goes through the checker and the decoder, once as it is
// and once with a header that passes the check, so the attributes are read.

#include "nat2/pj2/xstun_msg.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

const char k_sn[] = "ZQ0001";

void quiet(int, const char*, int) {}

void decode(const unsigned char* bytes)
{
    // Exactly one record on the heap: a read past it is caught.
    auto rec = std::make_unique<unsigned char[]>(XSTUN_MSG_SIZE);
    memcpy(rec.get(), bytes, XSTUN_MSG_SIZE);
    const auto* msg = reinterpret_cast<const xstun_msg*>(rec.get());
    pj_uint8_t mapped[XSTUN_MAPPED_SIZE] = {};
    pj_uint32_t servid = 0;
    pj_int32_t offset = 0;
    xstun_peer_info peer{};
    xstun_msg_peer_check(msg, k_sn, 6);
    int r = xstun_msg_peer_decode(msg, k_sn, 6, mapped, &servid, &offset, &peer);
    if (r != 1)
        xstun_dump_peer_info(&peer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pj_log_set_log_func(&quiet);
    size_t whole = size / XSTUN_MSG_SIZE;
    if (whole == 0)
        whole = 1;
    for (size_t i = 0; i < whole && i < 8; ++i) {
        unsigned char rec[XSTUN_MSG_SIZE] = {};
        size_t from = i * XSTUN_MSG_SIZE;
        memcpy(rec, data + from, size - from < XSTUN_MSG_SIZE ? size - from : XSTUN_MSG_SIZE);
        decode(rec);
        // The same attributes behind a header this side accepts.
        pj_uint16_t type;
        memcpy(&type, rec, 2);
        type |= 0x0100;
        memcpy(rec, &type, 2);
        pj_uint32_t magic = XSTUN_MAGIC;
        memcpy(rec + 4, &magic, 4);
        xstun_make_tsx_id(k_sn, 6, rec + 8);
        decode(rec);
    }
    return 0;
}
