/*
 * Computes MD5 digests with OpenSSL's one-call EVP function and writes them as hexadecimal text in
 * either case.
 */
#include "os/MD5.h"

#include <openssl/evp.h>

namespace os {

namespace {

std::string toHex(const MD5::Digest& d, const char* digits) {
    std::string out;
    out.reserve(32);
    for (std::uint8_t b : d) {
        // The high half goes first: 0x3f gives '3', then 'f', so 16 bytes make 32 characters.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

MD5::Digest MD5::digest(std::string_view data) {
    Digest d{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_md5(), nullptr);
    return d;
}

std::string MD5::hexLower(std::string_view data) { return toHex(digest(data), "0123456789abcdef"); }
std::string MD5::hexUpper(std::string_view data) { return toHex(digest(data), "0123456789ABCDEF"); }

}  // namespace os
