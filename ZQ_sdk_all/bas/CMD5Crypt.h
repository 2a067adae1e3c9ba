#pragma once

#include <cstdint>

// MD5 message digest (RFC 1321). One object computes one digest at a time;
// GetMd5String re-initialises it, so an object can be reused.
class CMD5Crypt {
public:
    // State words A..D, bit count (low word first), pending input block.
    struct MD5_CTX {
        uint32_t state[4];
        uint32_t count[2];
        unsigned char buffer[64];
    };

    CMD5Crypt();
    virtual ~CMD5Crypt();
    CMD5Crypt(const CMD5Crypt&) = delete;
    CMD5Crypt& operator=(const CMD5Crypt&) = delete;

    void Init();
    void Update(const unsigned char* input, uint32_t inputLen);
    // Writes the 16-byte digest and clears the context.
    void Final(unsigned char digest[16]);
    // Raw 16-byte digest of text[0..length). A negative length or a null
    // text with a positive length digests the empty message.
    void GetMd5String(unsigned char digest[16], const char* text, int32_t length);

    // Little-endian conversion between words and bytes; len in bytes.
    static void Encode(unsigned char* output, const uint32_t* input, uint32_t len);
    static void Decode(uint32_t* output, const unsigned char* input, uint32_t len);

private:
    static void MD5Transform(uint32_t state[4], const unsigned char block[64]);

    MD5_CTX* m_ctx;
};
