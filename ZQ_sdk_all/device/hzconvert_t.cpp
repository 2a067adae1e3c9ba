#include "device/hzconvert_t.h"

#include "bas/mem.h"
#include "device/pinyin_readings.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Length of the UTF-8 sequence a lead byte starts (1 to 6), 0 when the byte
// cannot start one.
size_t sequence_length(unsigned char b)
{
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    if ((b & 0xFC) == 0xF8)
        return 5;
    if ((b & 0xFE) == 0xFC)
        return 6;
    return 0;
}

bool is_space(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

// Appends to out within its size; false (nothing written) when it does not fit.
struct writer_t {
    char* out;
    size_t size;
    size_t length = 0;

    bool fits(size_t n) const { return length + n < size; }
    bool put(const char* bytes, size_t n)
    {
        if (!fits(n))
            return false;
        std::memcpy(out + length, bytes, n);
        length += n;
        out[length] = '\0';
        return true;
    }
    bool put(char c) { return put(&c, 1); }
};

// The reading of a character as hz2py and its callers want it: only initials
// with first_letter, only the first alternative without keep_alternatives.
// Readings hold at most 22 letters, so buf always has room.
size_t shape_reading(const char* reading, bool first_letter, bool keep_alternatives, char (&buf)[30])
{
    size_t n = 0;
    bool at_start = true;
    for (const char* r = reading; *r && n < sizeof buf - 1; ++r) {
        if (*r == '|') {
            if (!keep_alternatives)
                break;
            buf[n++] = '|';
            at_start = true;
            continue;
        }
        if (!first_letter || at_start)
            buf[n++] = *r;
        at_start = false;
    }
    buf[n] = '\0';
    return n;
}

// The conversion hz2py makes (first letters of first readings, stopping at a
// byte that cannot start a character or at a sequence cut short by the end)
// with its spaces left out, in one pass over a text without "|": such a text
// has exactly one key. key needs room for the text's length plus the NUL.
// Returns the key's length, or -1 when the conversion gives nothing at all
// (a text of spaces gives the empty key).
ptrdiff_t single_key(const unsigned char* p, char* key)
{
    size_t n = 0;
    bool spaces = false;
    while (*p) {
        if (*p < 0x80) {
            if (*p != ' ')
                key[n++] = static_cast<char>(*p);
            else
                spaces = true;
            ++p;
            continue;
        }
        const size_t length = sequence_length(*p);
        if (length == 0)
            break;
        size_t available = 1;
        while (available < length && p[available])
            ++available;
        if (available < length)
            break;
        if (length == 3) {
            const uint32_t c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (const char* reading = pinyin_reading(c)) {
                if (reading[0] != '|' && reading[0] != '\0')
                    key[n++] = reading[0];
                p += 3;
                continue;
            }
        }
        // Copied, but for spaces: past the checked window a continuation
        // byte may be one, and the key leaves out every space.
        for (size_t i = 0; i < length; ++i) {
            if (p[i] != ' ')
                key[n++] = static_cast<char>(p[i]);
            else
                spaces = true;
        }
        p += length;
    }
    key[n] = '\0';
    // Nothing converted: the text ended, or stopped, before a character gave
    // a byte.
    if (n == 0 && !spaces)
        return -1;
    return static_cast<ptrdiff_t>(n);
}

// A key list in one block: the array of count pointers, then count zeroed
// keys of key_size bytes each. Null when memory runs out or the block would
// pass the allocator's 32-bit sizes.
char** new_key_list(size_t count, size_t key_size)
{
    const size_t keys_at = sizeof(char*) * count;
    if (count == 0 || keys_at > UINT32_MAX || key_size > (UINT32_MAX - keys_at) / count)
        return nullptr;
    auto* block = static_cast<char*>(mem_alloc(static_cast<uint32_t>(keys_at + key_size * count)));
    if (!block)
        return nullptr;
    std::memset(block + keys_at, 0, key_size * count);
    char** keys = reinterpret_cast<char**>(block);
    for (size_t i = 0; i < count; ++i)
        keys[i] = block + keys_at + key_size * i;
    return keys;
}

} // namespace

bool hzconvert_t::IsChineseChar(const char* text)
{
    return text && static_cast<unsigned char>(text[0]) >= 0x80;
}

hzconvert_t::slot_t hzconvert_t::AllocMemory()
{
    // malloc and a store: calloc bypasses the allocator's per-thread cache.
    auto slot = static_cast<slot_t>(mem_alloc(sizeof(char**)));
    if (slot)
        *slot = nullptr;
    return slot;
}

int hzconvert_t::CellConvertHZToPY_UTF(const char* text, slot_t slot) const
{
    return code_type_ == CODE_TYPE_UTF8 ? hz2py(text, slot) : 0;
}

bool hzconvert_t::first_key(const char* text, std::string& key) const
{
    if (code_type_ != CODE_TYPE_UTF8 || !text || !is_utf8_string(text))
        return false;
    const size_t text_length = std::strlen(text);
    if (text_length > UINT32_MAX - 16)
        return false;
    if (!std::memchr(text, '|', text_length)) {
        std::string converted(text_length, '\0');
        const ptrdiff_t n = single_key(reinterpret_cast<const unsigned char*>(text), converted.data());
        if (n < 0)
            return false;
        converted.resize(static_cast<size_t>(n));
        key = std::move(converted);
        return true;
    }
    slot_t slot = AllocMemory();
    const int count = slot ? hz2py(text, slot) : 0;
    if (count > 0)
        key = (*slot)[0];
    ReleaseMemory(slot, count);
    return count > 0;
}

void hzconvert_t::ReleaseMemory(slot_t slot, int count)
{
    // The keys live in the array's block (new_key_list).
    static_cast<void>(count);
    if (!slot)
        return;
    mem_free(*slot);
    mem_free(slot);
}

bool hzconvert_t::is_utf8_string(const char* text)
{
    if (!text)
        return false;
    constexpr size_t window = 20;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < window && t[i]) {
        size_t n = t[i] >= 0x80 ? sequence_length(t[i]) : 1;
        if (n < 2) {
            if (n == 0)
                return false;
            ++i;
            continue;
        }
        for (size_t j = 1; j < n; ++j) {
            if (i + j >= window)
                return true;
            if ((t[i + j] & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

size_t hzconvert_t::utf8_to_pinyin(const char* in, char* out, size_t out_size, int first_letter,
                                   int keep_alternatives, int spaces, int full_width, char* sink)
{
    if (!out || out_size == 0)
        return 0;
    out[0] = '\0';
    if (!in)
        return 0;
    writer_t w{out, out_size};
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    while (*p) {
        const size_t n = sequence_length(*p);
        if (n == 0) {
            if (sink) {
                *sink = static_cast<char>(*p);
                break;
            }
            if (!w.put(static_cast<char>(*p)))
                break;
            ++p;
            continue;
        }
        size_t available = 1;
        while (available < n && p[available])
            ++available;
        if (available < n) {
            if (sink)
                for (size_t i = 0; i < available; ++i)
                    *sink = static_cast<char>(p[i]);
            break;
        }

        bool fitted = true;
        if (n == 3) {
            const uint32_t c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            const char* reading = pinyin_reading(c);
            if (reading) {
                char shaped[30];
                const size_t len = shape_reading(reading, first_letter == 1, keep_alternatives != 0, shaped);
                const bool lead_space = spaces == 1 && w.length > 0 && !is_space(out[w.length - 1]);
                const size_t need = len + (lead_space ? 1 : 0) + (spaces != 0 ? 1 : 0);
                fitted = w.fits(need);
                if (fitted) {
                    if (lead_space)
                        w.put(' ');
                    w.put(shaped, len);
                    if (spaces != 0)
                        w.put(' ');
                }
            } else if (full_width && c >= 0xFF01 && c <= 0xFF5E) {
                fitted = w.put(static_cast<char>(c - 0xFEE0));
            } else if (full_width && c == 0x3000) {
                fitted = w.put(' ');
            } else {
                fitted = w.put(reinterpret_cast<const char*>(p), 3);
            }
        } else {
            fitted = w.put(reinterpret_cast<const char*>(p), n);
        }
        if (!fitted)
            break;
        p += n;
    }
    return w.length;
}

void hzconvert_t::Recursive(const word_t* words, size_t n_words, char** keys, int count)
{
    // An odometer over the words' alternatives: the same order as a
    // depth-first expansion, without recursion as deep as the word count.
    std::vector<size_t> choice(n_words, 0);
    for (int k = 0; k < count; ++k) {
        char* key = keys[k];
        size_t length = 0;
        for (size_t w = 0; w < n_words; ++w) {
            const word_t& word = words[w];
            if (word.branches == 1) {
                std::memcpy(key + length, word.text, word.length);
                length += word.length;
            } else if (2 * choice[w] < word.length) {
                key[length++] = word.text[2 * choice[w]];
            }
        }
        for (size_t w = n_words; w-- > 0;) {
            if (++choice[w] < words[w].branches)
                break;
            choice[w] = 0;
        }
    }
}

int hzconvert_t::hz2py(const char* text, slot_t slot)
{
    if (!text || !slot || !is_utf8_string(text))
        return 0;
    const size_t text_length = std::strlen(text);
    if (text_length > UINT32_MAX - 16)
        return 0;

    if (!std::memchr(text, '|', text_length)) {
        // No alternatives: one key, converted straight into the list (a key
        // is never longer than its text).
        char** keys = new_key_list(1, text_length + 1);
        if (!keys || single_key(reinterpret_cast<const unsigned char*>(text), keys[0]) < 0) {
            mem_free(keys);
            return 0;
        }
        *slot = keys;
        return 1;
    }

    // A key is never longer than its text, so an area of the text's size
    // (plus the closing space and NUL) always holds the conversion: short
    // names use the stack, long ones (past the classic 5,120-byte area too)
    // get an area of their own size instead of being cut.
    const size_t area = text_length + 2;
    char stack_area[256];
    char* work = area <= sizeof stack_area ? stack_area : static_cast<char*>(mem_alloc(static_cast<uint32_t>(area)));
    if (!work)
        return 0;
    struct area_guard_t {
        char* work;
        char* stack;
        ~area_guard_t()
        {
            if (work != stack)
                mem_free(work);
        }
    } guard{work, stack_area};
    char sink[7] = {};
    size_t length = utf8_to_pinyin(text, work, area - 1, 1, 0, 0, 0, sink);
    if (length == 0)
        return 0;
    if (work[length - 1] != ' ')
        work[length++] = ' ';

    std::vector<word_t> words;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (work[i] != ' ')
            continue;
        word_t word{work + start, i - start, 1};
        word.branches += static_cast<size_t>(std::count(word.text, word.text + word.length, '|'));
        words.push_back(word);
        start = i + 1;
    }

    size_t wanted = 1;
    for (const word_t& word : words) {
        wanted *= word.branches;
        if (wanted > static_cast<size_t>(k_max_keys)) {
            wanted = k_max_keys;
            break;
        }
    }
    const int count = static_cast<int>(wanted);
    char** keys = new_key_list(static_cast<size_t>(count), length + 1);
    if (!keys)
        return 0;
    Recursive(words.data(), words.size(), keys, count);

    // Duplicates go; the first occurrence stays.
    int distinct = 0;
    for (int i = 0; i < count; ++i) {
        bool seen = false;
        for (int j = 0; j < distinct && !seen; ++j)
            seen = std::strcmp(keys[i], keys[j]) == 0;
        if (!seen)
            keys[distinct++] = keys[i];
    }
    for (int i = distinct; i < count; ++i)
        keys[i] = nullptr;
    *slot = keys;
    return distinct;
}
