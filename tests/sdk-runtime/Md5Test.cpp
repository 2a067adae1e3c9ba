/*
 * Checks an MD5 class against fixed digests and against OpenSSL, which acts as an independent
 * reference. Two helpers turn a text into a hex digest, one through CMD5Crypt and one through
 * EVP_Digest, so a mismatch shows up as two readable strings. The tests cover the one-shot call,
 * the Init, Update, Final sequence, reuse of one object, bad lengths and pointers, and the byte
 * order of the word conversion.
 */
#include "bas/CMD5Crypt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

// Renders a digest as callers of the library do: 32 lower-case hex digits.
std::string hex(const unsigned char d[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // The high nibble comes first: a byte 0xd4 is split into 13 and 4 and appended as "d4".
    for (int i = 0; i < 16; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string md5(const std::string& text)
{
    CMD5Crypt md;
    unsigned char d[16];
    md.GetMd5String(d, text.data(), static_cast<int32_t>(text.size()));
    return hex(d);
}

std::string opensslMd5(const std::string& text)
{
    unsigned char d[16];
    unsigned int n = 0;
    EXPECT_EQ(1, EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr));
    EXPECT_EQ(16u, n);
    return hex(d);
}

} // namespace

TEST(Md5Test, Rfc1321Suite)
{
    struct Case { const char* text; const char* digest; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.digest, md5(c.text)) << '"' << c.text << '"';
}

// Lengths around the padding boundary (55/56 and 63/64 bytes) and multi-block
// inputs, each checked against OpenSSL's digest.
TEST(Md5Test, PaddingEdgesMatchOpenSsl)
{
    // MD5 appends one 0x80 byte and an 8-byte length. With 55 bytes that makes 55 + 1 + 8 = 64,
    // one full block; with 56 it no longer fits and a second block is needed. 119 and 120 are the
    // same edge one block later, as 64 + 55 and 64 + 56.
    for (size_t n : {0, 1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096}) {
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += static_cast<char>('a' + (i * 7) % 26);
        EXPECT_EQ(opensslMd5(text), md5(text)) << n << " bytes";
    }
    EXPECT_EQ("ef1772b6dff9a122358552954ad0df65", md5(std::string(55, 'a')));
    EXPECT_EQ("3b0c8ac703f828b04c6c197006d17218", md5(std::string(56, 'a')));
    EXPECT_EQ("b06521f39153d618550606be297466d5", md5(std::string(63, 'a')));
    EXPECT_EQ("014842d480b571495a4a0363793f7367", md5(std::string(64, 'a')));
}

// Feeding a message in chunks of any size gives the one-shot digest, including
// chunks that straddle block boundaries, and binary bytes (NULs, 0xff).
TEST(Md5Test, IncrementalUpdatesMatchOneShot)
{
    std::vector<unsigned char> data(777);
    // 131 is odd, so i * 131 + 7 taken modulo 256 runs through all byte values in the first 256
    // positions, 0x00 and 0xff among them.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);
    const std::string whole(data.begin(), data.end());
    const std::string expected = opensslMd5(whole);
    for (size_t chunk : {1, 3, 55, 63, 64, 65, 200}) {
        CMD5Crypt md;
        md.Init();
        // The last chunk is cut to what remains: 777 bytes in chunks of 200 go in as 200, 200, 200
        // and 177.
        for (size_t off = 0; off < data.size(); off += chunk)
            md.Update(data.data() + off, static_cast<uint32_t>(std::min(chunk, data.size() - off)));
        unsigned char d[16];
        md.Final(d);
        EXPECT_EQ(expected, hex(d)) << "chunks of " << chunk;
    }
}

TEST(Md5Test, ObjectIsReusableAndInputsAreBounded)
{
    CMD5Crypt md;
    unsigned char d1[16], d2[16], d3[16];
    md.GetMd5String(d1, "abc", 3);
    // The empty message between two equal ones would expose state left over from an earlier call,
    // since d3 must equal d1.
    md.GetMd5String(d2, "", 0);
    md.GetMd5String(d3, "abc", 3);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", hex(d1));
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", hex(d2));
    EXPECT_EQ(hex(d1), hex(d3));

    // A negative length or a null text never reads out of bounds.
    md.GetMd5String(d1, "abc", -5);
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", hex(d1));
    md.GetMd5String(d1, nullptr, 10);
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", hex(d1));
}

TEST(Md5Test, EncodeDecodeAreLittleEndian)
{
    const uint32_t words[2] = {0x04030201u, 0xddccbbaau};
    unsigned char bytes[8];
    // The length counts bytes, so 8 covers both words. The lowest byte goes out first: 0x04030201
    // becomes 1, 2, 3, 4.
    CMD5Crypt::Encode(bytes, words, 8);
    const unsigned char expected[8] = {1, 2, 3, 4, 0xaa, 0xbb, 0xcc, 0xdd};
    EXPECT_EQ(0, memcmp(expected, bytes, 8));
    uint32_t back[2] = {};
    CMD5Crypt::Decode(back, bytes, 8);
    EXPECT_EQ(words[0], back[0]);
    EXPECT_EQ(words[1], back[1]);
}
