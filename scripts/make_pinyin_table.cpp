// Writes the table of toneless Mandarin readings of U+4E00..U+9FA5 as C++
// source, from the Unicode Han database's readings file (bzip2, as Debian's
// unicode-data ships it). Built and run by the build of the library.
//
// Per code point: the kMandarin reading first, then the other readings of
// kHanyuPinlu (most frequent first), kXHC1983 and kHanyuPinyin; tone and
// combining marks removed, "ü" written "v", duplicates dropped, joined by
// "|", and trailing alternatives dropped so that no entry exceeds 22 letters.
//
// Usage: make_pinyin_table Unihan_Readings.txt.bz2 out.cpp
#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t k_first = 0x4E00, k_last = 0x9FA5;
constexpr size_t k_max_length = 22;

std::optional<std::string> read_bz2(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return std::nullopt;
    int error = BZ_OK;
    BZFILE* bz = BZ2_bzReadOpen(&error, f, 0, 0, nullptr, 0);
    std::string text;
    char buf[1 << 16];
    while (error == BZ_OK) {
        int n = BZ2_bzRead(&error, bz, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    }
    const bool ok = error == BZ_STREAM_END;
    BZ2_bzReadClose(&error, bz);
    std::fclose(f);
    if (!ok)
        return std::nullopt;
    return text;
}

// Decodes one UTF-8 character at s[i]; advances i.
uint32_t next_code_point(const std::string& s, size_t& i)
{
    auto b = static_cast<unsigned char>(s[i++]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    while (extra-- > 0 && i < s.size())
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return c;
}

// The reading in letters a-z, or nothing when it holds a letter we do not know.
std::optional<std::string> toneless(const std::string& reading)
{
    static const std::map<uint32_t, char> marked = {
        {0xE0, 'a'},  {0xE1, 'a'},  {0x101, 'a'}, {0x1CE, 'a'},                             // à á ā ǎ
        {0xE8, 'e'},  {0xE9, 'e'},  {0x113, 'e'}, {0x11B, 'e'}, {0xEA, 'e'},                // è é ē ě ê
        {0x1EBF, 'e'}, {0x1EC1, 'e'},                                                       // ế ề
        {0xEC, 'i'},  {0xED, 'i'},  {0x12B, 'i'}, {0x1D0, 'i'},                             // ì í ī ǐ
        {0xF2, 'o'},  {0xF3, 'o'},  {0x14D, 'o'}, {0x1D2, 'o'},                             // ò ó ō ǒ
        {0xF9, 'u'},  {0xFA, 'u'},  {0x16B, 'u'}, {0x1D4, 'u'},                             // ù ú ū ǔ
        {0xFC, 'v'},  {0x1D6, 'v'}, {0x1D8, 'v'}, {0x1DA, 'v'}, {0x1DC, 'v'},               // ü ǖ ǘ ǚ ǜ
        {0x144, 'n'}, {0x148, 'n'}, {0x1F9, 'n'}, {0x1E3F, 'm'},                            // ń ň ǹ ḿ
    };
    std::string out;
    for (size_t i = 0; i < reading.size();) {
        uint32_t c = next_code_point(reading, i);
        if (c >= 'a' && c <= 'z')
            out += static_cast<char>(c);
        else if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if (c >= 0x300 && c <= 0x36F)
            continue; // combining mark
        else if (auto it = marked.find(c); it != marked.end())
            out += it->second;
        else
            return std::nullopt;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

struct readings_t {
    std::vector<std::string> mandarin, pinlu, xhc, hanyu;
};

void parse_field(readings_t& r, const std::string& field, const std::string& value)
{
    if (field == "kMandarin") {
        r.mandarin = split(value, ' ');
    } else if (field == "kHanyuPinlu") {
        // "lè(283) yuè(54)": by count, the most frequent first
        std::vector<std::pair<long, std::string>> counted;
        for (const std::string& item : split(value, ' ')) {
            size_t open = item.find('(');
            long count = open == std::string::npos ? 0 : std::strtol(item.c_str() + open + 1, nullptr, 10);
            counted.emplace_back(count, item.substr(0, open));
        }
        std::stable_sort(counted.begin(), counted.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto& [count, reading] : counted)
            r.pinlu.push_back(reading);
    } else if (field == "kXHC1983" || field == "kHanyuPinyin") {
        // "0683.040:lè 1430.060:yuè", "10002.050:dīng,zhēng"
        auto& into = field == "kXHC1983" ? r.xhc : r.hanyu;
        for (const std::string& item : split(value, ' ')) {
            size_t colon = item.rfind(':');
            for (const std::string& reading : split(item.substr(colon + 1), ','))
                into.push_back(reading);
        }
    }
}

std::string entry_of(const readings_t& r, uint32_t code_point, int& unknown)
{
    std::vector<std::string> seen;
    for (const auto* list : {&r.mandarin, &r.pinlu, &r.xhc, &r.hanyu}) {
        for (const std::string& reading : *list) {
            auto plain = toneless(reading);
            if (!plain) {
                std::fprintf(stderr, "make_pinyin_table: U+%04X: unknown letter in \"%s\"\n", code_point,
                             reading.c_str());
                ++unknown;
                continue;
            }
            if (std::find(seen.begin(), seen.end(), *plain) == seen.end())
                seen.push_back(*plain);
        }
    }
    std::string entry;
    for (const std::string& reading : seen) {
        size_t length = entry.size() + (entry.empty() ? 0 : 1) + reading.size();
        if (length > k_max_length)
            break;
        if (!entry.empty())
            entry += '|';
        entry += reading;
    }
    return entry;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_pinyin_table Unihan_Readings.txt.bz2 out.cpp\n");
        return 2;
    }
    auto text = read_bz2(argv[1]);
    if (!text) {
        std::fprintf(stderr, "make_pinyin_table: cannot read %s (package unicode-data)\n", argv[1]);
        return 1;
    }
    std::vector<readings_t> readings(k_last - k_first + 1);
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 3 || line.compare(0, 2, "U+") != 0)
            continue;
        size_t tab1 = line.find('\t');
        size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos)
            continue;
        uint32_t c = static_cast<uint32_t>(std::strtoul(line.c_str() + 2, nullptr, 16));
        if (c < k_first || c > k_last)
            continue;
        parse_field(readings[c - k_first], line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1));
    }

    std::string out = "// Generated by make_pinyin_table from the Unicode Han database; do not edit.\n"
                      "#include \"device/pinyin_readings.h\"\n\n"
                      "const char* const k_pinyin_readings[k_pinyin_count] = {\n";
    int with_reading = 0, unknown = 0;
    for (uint32_t c = k_first; c <= k_last; ++c) {
        std::string entry = entry_of(readings[c - k_first], c, unknown);
        char line_buf[64];
        if (entry.empty()) {
            std::snprintf(line_buf, sizeof line_buf, "    nullptr, // U+%04X\n", c);
        } else {
            ++with_reading;
            std::snprintf(line_buf, sizeof line_buf, "    \"%s\",\n", entry.c_str());
        }
        out += line_buf;
    }
    out += "};\n";
    if (unknown > 0)
        return 1;

    std::string tmp = std::string(argv[2]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0 ||
        std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "make_pinyin_table: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("make_pinyin_table: %d of %u code points have a reading\n", with_reading, k_last - k_first + 1);
    return 0;
}
