// Chinese-to-pinyin sort keys and the generated reading table.
#include "device/device_manager_t.h"
#include "device/hzconvert_t.h"
#include "device/pinyin_readings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> keys_of(const char* text, const hzconvert_t& converter = g_hz_converter)
{
    hzconvert_t::slot_t slot = hzconvert_t::AllocMemory();
    EXPECT_NE(slot, nullptr);
    int count = converter.CellConvertHZToPY_UTF(text, slot);
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back((*slot)[i]);
    hzconvert_t::ReleaseMemory(slot, count);
    return keys;
}

std::string convert(const char* in, int first_letter, int keep_alternatives, int spaces, int full_width,
                    char* sink = nullptr)
{
    char out[256];
    size_t n = hzconvert_t::utf8_to_pinyin(in, out, sizeof out, first_letter, keep_alternatives, spaces,
                                           full_width, sink);
    EXPECT_EQ(n, std::strlen(out));
    return out;
}

using keys_t = std::vector<std::string>;

TEST(PinyinKeysTest, TextsGiveTheirKeys)
{
    const std::string twenty(20, 'x');
    struct case_t {
        std::string text;
        keys_t keys;
    };
    const case_t cases[] = {
        {"北京", {"bj"}},
        {"上海", {"sh"}},
        {"丁", {"d"}},              // ding|zheng: the first reading only
        {"长沙", {"zs"}},           // zhang|chang, sha|suo
        {"1号楼", {"1hl"}},
        {"Cam 2", {"Cam2"}},
        {"A  B ", {"AB"}},          // an empty word between two spaces
        {"A", {"A"}},
        {"a|b", {"a", "b"}},
        {"x a|b c|d", {"xac", "xad", "xbc", "xbd"}},
        {"a|a", {"a"}},             // duplicates dropped
        {"||", {"|", ""}},          // alternatives past the word's end add nothing
        {"\xB0" "abc", {}},         // a bad first byte
        {"ab\xE4\xB8", {}},         // cut short inside the 20-byte window
        {twenty + "\xB0" "tail", {twenty}}, // a bad byte after 20: converted up to it
        {twenty + "北\xE4\xB8", {twenty + "b"}},
        {"", {}},
        {"\xEF\xBC\xA1", {"\xEF\xBC\xA1"}}, // full-width A stays as it is
        {"兙", {"兙"}},            // U+5159 has no reading
        {"é北", {"éb"}},           // outside the table: copied
    };
    for (const case_t& c : cases)
        EXPECT_EQ(keys_of(c.text.c_str()), c.keys) << "text \"" << c.text << "\"";
    EXPECT_EQ(keys_of(nullptr), keys_t{});
    EXPECT_EQ(hzconvert_t::hz2py("北京", nullptr), 0);

    const hzconvert_t other(static_cast<_CODE_TYPE>(1));
    EXPECT_EQ(keys_of("北京", other), keys_t{}) << "only UTF-8 gives keys";

    EXPECT_FALSE(hzconvert_t::IsChineseChar(""));
    EXPECT_FALSE(hzconvert_t::IsChineseChar(nullptr));
    EXPECT_FALSE(hzconvert_t::IsChineseChar("A北"));
    EXPECT_TRUE(hzconvert_t::IsChineseChar("北A"));
}

// The keys as the straightforward conversion makes them: the whole text
// through utf8_to_pinyin into a work area, split into words at spaces, every
// combination of alternatives by Recursive, duplicates dropped.
keys_t straightforward_keys(const std::string& text)
{
    if (!hzconvert_t::is_utf8_string(text.c_str()))
        return {};
    std::vector<char> work(text.size() + 2);
    char sink[7] = {};
    size_t length = hzconvert_t::utf8_to_pinyin(text.c_str(), work.data(), work.size() - 1, 1, 0, 0, 0, sink);
    if (length == 0)
        return {};
    if (work[length - 1] != ' ')
        work[length++] = ' ';
    std::vector<hzconvert_t::word_t> words;
    size_t start = 0;
    size_t count = 1;
    for (size_t i = 0; i < length; ++i) {
        if (work[i] != ' ')
            continue;
        hzconvert_t::word_t word{work.data() + start, i - start, 1};
        for (size_t j = start; j < i; ++j)
            word.branches += work[j] == '|';
        words.push_back(word);
        count = std::min<size_t>(count * word.branches, hzconvert_t::k_max_keys);
        start = i + 1;
    }
    std::vector<std::vector<char>> buffers(count, std::vector<char>(length + 1, '\0'));
    std::vector<char*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());
    hzconvert_t::Recursive(words.data(), words.size(), pointers.data(), static_cast<int>(count));
    keys_t keys;
    for (char* p : pointers)
        if (std::find(keys.begin(), keys.end(), std::string(p)) == keys.end())
            keys.emplace_back(p);
    return keys;
}

// hz2py converts a text without "|" in one pass of its own; its keys, and
// first_key, must be those of the straightforward conversion for any text.
TEST(PinyinKeysTest, TheOnePassKeyIsTheStraightforwardOne)
{
    const std::string twenty(20, 'x');
    const std::string named[] = {
        "",
        " ",
        "   ",
        "北京",
        "长沙 丁",                      // several readings: the first one's letter
        "广州天河 1号楼 Cam 2",
        "IPC-1234\t前台\r\n",             // only spaces go
        "兙",                           // no reading: copied
        "é北\xF0\x9F\x98\x80z",             // two- and four-byte characters copied
        "\xEF\xBC\xA1\xE3\x80\x80",             // full width stays
        "\xF8\x88\x80\x80\x80 a",              // five-byte form
        "\xB0" "abc",                     // bad first byte: no keys
        "\xE4\xB8",                       // cut short
        twenty + "\x80tail",
        " " + twenty + "\xE5\x8C",
        twenty + "\xE4" "ab",              // past the window: decoded as it stands
        twenty + "\xE0" "ab",
        twenty + "\xE0|b",               // a "|" inside a copied sequence
        twenty + "\xC3 a\xE0 b",          // spaces inside copied sequences go too
        "a|b 北|京",
        "x a|b c|d",
        "||",
        "a b|",
        twenty + "\x80|",                // the "|" after the stop is never read
    };
    for (const std::string& text : named) {
        EXPECT_EQ(keys_of(text.c_str()), straightforward_keys(text)) << "text \"" << text << "\"";
    }

    // Random texts of the pieces above.
    const std::string pieces[] = {"北", "京", "长", "丁", "兙", "号", "a", "Z", "7", " ", "  ", "\t", "|", "-",
                                  "é", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "\xE3\x80\x80", "\x80", "\xFF",
                                  "\xE4\xB8", "\xE4", "\xC3", "鿥", "一", "\xE4\xB8\x80"};
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int n = static_cast<int>(random() % 12);
        for (int j = 0; j < n; ++j)
            text += pieces[random() % std::size(pieces)];
        if (random() % 4 == 0)
            text = twenty + text;
        const keys_t expected = straightforward_keys(text);
        ASSERT_EQ(keys_of(text.c_str()), expected) << "text \"" << text << "\"";
        std::string first = "unchanged";
        ASSERT_EQ(g_hz_converter.first_key(text.c_str(), first), !expected.empty()) << text;
        ASSERT_EQ(first, expected.empty() ? "unchanged" : expected[0]) << text;
    }
    std::string first = "unchanged";
    EXPECT_FALSE(g_hz_converter.first_key(nullptr, first));
    EXPECT_FALSE(hzconvert_t(static_cast<_CODE_TYPE>(1)).first_key("北京", first)) << "only UTF-8 gives keys";
    EXPECT_EQ(first, "unchanged");
}

TEST(PinyinKeysTest, ConversionFlagsShapeTheReadings)
{
    struct case_t {
        const char* in;
        int first_letter, keep_alternatives, spaces, full_width;
        const char* out;
    };
    const case_t cases[] = {
        {"长沙", 0, 1, 1, 0, "zhang|chang sha|suo "},
        {"长沙", 1, 1, 0, 0, "z|cs|s"},
        {"长沙", 0, 0, 0, 0, "zhangsha"},
        {"A长 B", 0, 0, 1, 0, "A zhang  B"},
        {"\xEF\xBC\xA1\xE3\x80\x80\xEF\xBD\x9E", 0, 0, 0, 1, "A ~"},
        {"\xEF\xBC\xA1\xE3\x80\x80", 0, 0, 0, 0, "\xEF\xBC\xA1\xE3\x80\x80"},
        {"a\xC3\xA9\xF0\x9F\x98\x80z", 0, 0, 0, 0, "a\xC3\xA9\xF0\x9F\x98\x80z"},
        {"a\x80z", 0, 0, 0, 0, "a\x80z"},   // without a sink a bad byte is copied
    };
    for (const case_t& c : cases)
        EXPECT_EQ(convert(c.in, c.first_letter, c.keep_alternatives, c.spaces, c.full_width), c.out) << c.in;

    char sink[7] = {};
    EXPECT_EQ(convert("ab\x80zz", 0, 0, 0, 0, sink), "ab");
    EXPECT_EQ(sink[0], '\x80');
    std::memset(sink, 0, sizeof sink);
    EXPECT_EQ(convert("ab\xE5\x8C", 0, 0, 0, 0, sink), "ab");
    EXPECT_EQ(sink[0], '\x8C') << "the bytes of a cut sequence land on the sink's first byte";
    EXPECT_EQ(sink[1], 0);
}

TEST(PinyinKeysTest, ConversionStaysInsideTheAreaItIsGiven)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "长";
    char out[16 + 8];
    std::memset(out, '#', sizeof out);
    size_t n = hzconvert_t::utf8_to_pinyin(text.c_str(), out, 16, 0, 1, 1, 0, nullptr);
    EXPECT_LT(n, 16u);
    EXPECT_EQ(out[n], '\0');
    EXPECT_EQ(std::string(out, n), "zhang|chang ") << "whole readings only";
    for (size_t i = 16; i < sizeof out; ++i)
        EXPECT_EQ(out[i], '#') << "byte " << i;
    EXPECT_EQ(hzconvert_t::utf8_to_pinyin("abc", out, 1, 0, 0, 0, 0, nullptr), 0u);
    EXPECT_EQ(out[0], '\0');
}

TEST(PinyinKeysTest, HostileAndLongNamesStayBounded)
{
    std::string hostile;
    for (int i = 0; i < 40; ++i)
        hostile += "a|b ";
    keys_t keys = keys_of(hostile.c_str());
    ASSERT_EQ(keys.size(), static_cast<size_t>(hzconvert_t::k_max_keys));
    EXPECT_EQ(keys.front(), std::string(40, 'a')) << "the key the sort reads comes first";
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());

    // Longer than the 5,120-byte work area: the area grows.
    std::string long_name;
    for (int i = 0; i < 3000; ++i)
        long_name += "北";
    keys = keys_of(long_name.c_str());
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], std::string(3000, 'b'));
    keys = keys_of(std::string(20000, 'q').c_str());
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].size(), 20000u);
}

TEST(PinyinKeysTest, TheUtf8CheckReadsTwentyBytes)
{
    const std::string nineteen(19, 'x');
    struct case_t {
        std::string text;
        bool ok;
    };
    const case_t cases[] = {
        {"plain", true},
        {"北京", true},
        {"\xF8\x88\x80\x80\x80", true},  // five-byte form
        {"\xFE", false},
        {"\x80", false},
        {"\xE4\xB8", false},             // cut by the end of the text
        {"\xE4" "a" "\x80", false},
        {nineteen + "\xE4", true},      // cut by the window
        {std::string(20, 'x') + "\xFF", true},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(hzconvert_t::is_utf8_string(c.text.c_str()), c.ok) << c.text;
    EXPECT_FALSE(hzconvert_t::is_utf8_string(nullptr));
}

TEST(PinyinKeysTest, TheGeneratedTableHasAReadingForAllButTen)
{
    const std::set<uint32_t> without = {0x5159, 0x5161, 0x55E7, 0x685B, 0x70EA,
                                        0x74E7, 0x74F0, 0x74F1, 0x74FC, 0x7505};
    ASSERT_EQ(k_pinyin_count, 20902u);
    EXPECT_EQ(sizeof(k_pinyin_readings) / sizeof(k_pinyin_readings[0]), 20902u);
    int bad = 0;
    for (uint32_t c = k_pinyin_first; c <= k_pinyin_last; ++c) {
        const char* entry = pinyin_reading(c);
        if (without.count(c)) {
            EXPECT_EQ(entry, nullptr) << std::hex << c;
            continue;
        }
        ASSERT_NE(entry, nullptr) << std::hex << c;
        const size_t n = std::strlen(entry);
        bool ok = n >= 1 && n <= k_pinyin_max_length && entry[0] != '|' && entry[n - 1] != '|' &&
                  std::strspn(entry, "abcdefghijklmnopqrstuvwxyz|") == n && !std::strstr(entry, "||");
        if (!ok && ++bad < 10)
            ADD_FAILURE() << std::hex << c << ": \"" << entry << "\"";
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(pinyin_reading(0x4DFF), nullptr);
    EXPECT_EQ(pinyin_reading(0x9FA6), nullptr);

    struct reading_t {
        const char* character;
        const char* entry;
    };
    const reading_t readings[] = {
        {"北", "bei"}, {"京", "jing"}, {"上", "shang"}, {"海", "hai"},   {"丁", "ding|zheng"},
        {"号", "hao|xiao"}, {"楼", "lou"}, {"长", "zhang|chang"}, {"沙", "sha|suo"}, {"女", "nv|ru"},
        {"绿", "lv|lu"},
    };
    for (const reading_t& r : readings) {
        const auto* b = reinterpret_cast<const unsigned char*>(r.character);
        const uint32_t c = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
        EXPECT_STREQ(pinyin_reading(c), r.entry) << r.character;
    }
}

TEST(PinyinKeysTest, TheManagerOrderIsTheKeyOrder)
{
    // compare_node_names on single nodes, as the sort uses it.
    auto group = [](const char* name) {
        device_t* n = device_t::create();
        _GROUP_NODE_INFO info{const_cast<char*>(name), nullptr};
        _DEVICE_NODE_CONFIG record{1, NODE_TYPE_GROUP, &info, nullptr};
        n->set_device_config(DEVICE_COMMAND_NODE, &record, 0);
        return n;
    };
    // Non-ASCII first bytes after ASCII; keys by bytes (a full-width letter
    // keeps its three bytes, above every letter); no key, then no name, last.
    const char* ordered[] = {"A", "B a", "Bb", "b", "北京", "上海", "\xEF\xBC\xA1", "\xB0" "bad", nullptr};
    std::vector<device_t*> nodes;
    for (const char* name : ordered)
        nodes.push_back(group(name));
    for (size_t i = 0; i < nodes.size(); ++i)
        for (size_t j = 0; j < nodes.size(); ++j)
            EXPECT_EQ(device_manager_t::compare_node_names(nodes[i], nodes[j]), i < j)
                << (ordered[i] ? ordered[i] : "-") << " vs " << (ordered[j] ? ordered[j] : "-");
    for (device_t* n : nodes)
        n->release();
}

} // namespace
