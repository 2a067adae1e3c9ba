#pragma once
// Chinese-to-pinyin sort keys: every CJK Unified Ideograph (U+4E00..U+9FA5)
// of a UTF-8 text becomes letters of its Mandarin reading. The converter has
// no mutable state; calls may run on any thread.

#include <cstddef>
#include <cstdint>
#include <string>

enum _CODE_TYPE : int32_t {
    CODE_TYPE_UTF8 = 2, // the only encoding that gives keys
};

class hzconvert_t {
public:
    constexpr explicit hzconvert_t(_CODE_TYPE code_type) : code_type_(code_type) {}

    // A key list: an array of key texts reached through a slot; the array
    // and its texts are one heap block.
    using slot_t = char***;

    // Whether the text starts with a non-ASCII byte (false for null).
    static bool IsChineseChar(const char* text);
    // A new empty slot (null when memory runs out).
    static slot_t AllocMemory();
    // The keys of text into slot; their number (0 for a code type other
    // than UTF-8).
    int CellConvertHZToPY_UTF(const char* text, slot_t slot) const;
    // The first key CellConvertHZToPY_UTF gives for text (the one the name
    // sort reads) into key, without a key list; false (key untouched) when
    // it gives none.
    bool first_key(const char* text, std::string& key) const;
    // Frees the key list (its array with the keys) and the slot; count, the
    // number of keys hz2py gave, is not needed.
    static void ReleaseMemory(slot_t slot, int count);

    // The sort keys of a text: each Chinese character becomes the first
    // letter of its first reading, spaces are taken out, and a word typed as
    // alternatives ("a|b") gives one key per alternative. Returns the number
    // of distinct keys (at most k_max_keys); the first key is always the one
    // of every word's first alternative. 0 (slot untouched) when the first
    // 20 bytes are not UTF-8 or the text converts to nothing.
    static int hz2py(const char* text, slot_t slot);

    // Converts in into out (at most out_size bytes, NUL included; the
    // conversion stops where the next piece would not fit) and returns the
    // length written. first_letter: a reading gives its first letter (and
    // the first letter of each alternative); keep_alternatives 0: only the
    // first alternative; spaces: a Chinese character is set off by spaces;
    // full_width: U+FF01..U+FF5E become ASCII and U+3000 a space. sink (one
    // byte used) receives the byte that stops the conversion: a sequence cut
    // short by the end, or a byte that cannot start a character (copied and
    // passed over without a sink).
    static size_t utf8_to_pinyin(const char* in, char* out, size_t out_size, int first_letter,
                                 int keep_alternatives, int spaces, int full_width, char* sink);

    // Whether the first 20 bytes of text are UTF-8 (a sequence cut off by
    // the 20-byte window passes).
    static bool is_utf8_string(const char* text);

    // One word of a converted text: its bytes and the number of its
    // alternatives ("|" count + 1).
    struct word_t {
        const char* text;
        size_t length;
        size_t branches;
    };
    // Writes the keys of the words into keys[0..count) (each key_size bytes,
    // zeroed): every combination of the words' alternatives in order, the
    // last word varying fastest; alternative i of a word is its character at
    // position 2i (nothing past the word's end).
    static void Recursive(const word_t* words, size_t n_words, char** keys, int count);

    // At most this many keys are made: the sort reads only the first, and a
    // name of n words typed as "a|b" would otherwise ask for 2^n.
    static constexpr int k_max_keys = 32;

private:
    _CODE_TYPE code_type_;
};

// The converter shared by the whole library (UTF-8).
extern hzconvert_t g_hz_converter;
