/*
 * Decides what a server reply means: whether it parses, whether its rows can be read, whether it
 * reports success, and which record id a value holds. succeeded() is the strict test that
 * failureMessage() and outcome() build on; outcome() adds the doubtful case, using the spelling
 * tests in the unnamed namespace. id() shares the tests for zero and null, so such texts never
 * become a record's key. The functions keep no state between calls.
 */
#include "Common/ReplyEnvelope.h"

#include <cmath>
#include <cstdint>

#include "os/Json.h"
#include "os/Url.h"

bool ReplyEnvelope::rowsWithin(const nlohmann::json& rows, const Limits& limits) {
    if (!rows.is_array()) return true;
    // The cap itself still passes: 500 rows are read under kPage, 501 are not.
    if (rows.size() > limits.maxRows) return false;
    for (const auto& row : rows)
        if (!row.is_object()) return false;
    return true;
}

bool ReplyEnvelope::isEnvelope(const nlohmann::json& reply) { return reply.is_object() && reply.contains("returnCode"); }

bool ReplyEnvelope::succeeded(const nlohmann::json& reply) {
    if (!reply.is_object()) return false;
    auto code = reply.find("returnCode");
    // The type is tested first, since get_ref() throws on a value that is no string.
    return code != reply.end() && code->is_string() && code->get_ref<const std::string&>() == "0";
}

std::optional<nlohmann::json> ReplyEnvelope::parse(std::string_view body) {
    auto parsed = os::Json::parse(body, kMaxValues);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed).value();
}

bool ReplyEnvelope::delivered(int status, const std::string& body) {
    // A 2xx body is not looked at here, so an HTML page sent with 200 passes and is left to the
    // caller's parse. A 500 passes only with a body such as {"returnCode":"1"}.
    if (status >= 200 && status <= 299) return true;
    auto parsed = parse(body);
    return parsed && isEnvelope(*parsed);
}

std::string ReplyEnvelope::failureMessage(const std::string& body) {
    auto parsed = parse(body);
    if (!parsed || !isEnvelope(*parsed)) return {};
    // A success gives no text, even when it carries a "returnMsg".
    if (succeeded(*parsed)) return {};
    return os::Json::text(*parsed, "returnMsg");
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal or hexadecimal number whose value is zero: "0", "-0", "+00",
// "0.0", ".0", "0e5", "0x0".
bool spellsZero(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Needs a digit after the prefix: "-0x00" is zero, while a bare "0x" falls through and fails
    // at the left-over x.
    if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X'))
        return s.find_first_not_of('0', i + 2) == std::string_view::npos;
    // Zeros are counted on both sides of the point, so "0." and ".0" pass but a lone "." does not.
    std::size_t zeros = 0;
    for (; i < s.size() && s[i] == '0'; ++i) ++zeros;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] == '0'; ++i) ++zeros;
    if (zeros == 0) return false;
    // An exponent cannot change a zero, but it needs at least one digit: "0e5" passes, "0e" does
    // not.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t digits = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == digits) return false;
    }
    // Anything left over means another value: "0.01" stops at the 1 and is not zero.
    return i == s.size();
}

// Whether s is one of the words, in any case of ASCII letters.
template <std::size_t N>
bool isWord(std::string_view s, const std::string_view (&words)[N]) {
    // Only s is folded to lower case, so the words in the lists must be written in lower case.
    for (std::string_view word : words) {
        if (word.size() != s.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < s.size() && same; ++i) {
            char c = s[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == word[i];
        }
        if (same) return true;
    }
    return false;
}

bool spellsNothing(std::string_view s) {
    static constexpr std::string_view kNothing[] = {"null", "<null>", "(null)", "nil", "undefined"};
    return isWord(s, kNothing);
}

bool spellsYes(std::string_view s) {
    static constexpr std::string_view kYes[] = {"true", "yes", "ok", "success", "succeeded", "succeed"};
    return isWord(s, kYes);
}

// A control character (C0, DEL, C1) anywhere: a reader that stops at a NUL
// or drops what it cannot show sees another code than the text holds.
bool hasControlCharacter(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Where char is signed, the bytes of non-ASCII text would be negative and pass for control
        // characters without this cast.
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // UTF-8 writes C1 as C2 followed by 80 to 9F: U+0085 is C2 85 and is caught, while the
        // no-break space C2 A0 is not.
        if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            return true;  // U+0080 ... U+009F
    }
    return false;
}

// Whether a "returnCode" other than "0" plainly says no (ReplyEnvelope::outcome).
bool refusalCode(const nlohmann::json& code) {
    if (!code.is_string()) return false;
    const std::string& text = code.get_ref<const std::string&>();
    if (text.empty() || hasControlCharacter(text) || os::Url::trimInvisible(text) != text) return false;
    // "1" or "E42" is a refusal; "00", "NULL" and "OK" are not, and outcome() then answers
    // Unknown.
    return !spellsZero(text) && !spellsNothing(text) && !spellsYes(text);
}

}  // namespace

ReplyEnvelope::Outcome ReplyEnvelope::outcome(const nlohmann::json& reply) {
    // Comes first, so that at("returnCode") below finds its key and does not throw.
    if (!isEnvelope(reply)) return Outcome::Unknown;
    if (succeeded(reply)) return Outcome::Taken;
    return refusalCode(reply.at("returnCode")) ? Outcome::Refused : Outcome::Unknown;
}

std::string ReplyEnvelope::id(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::string: {
        // The trimmed text is what is returned: " 78 " and "78" name the same record.
        std::string id = os::Url::trimInvisible(value.get_ref<const std::string&>());
        return id.empty() || spellsZero(id) || spellsNothing(id) ? std::string() : id;
    }
    // -0 reads as a signed 0, 0 as an unsigned one: neither names a record.
    case nlohmann::json::value_t::number_integer: {
        auto v = value.get<std::int64_t>();
        return v > 0 ? std::to_string(v) : std::string();
    }
    case nlohmann::json::value_t::number_unsigned: {
        // Read as unsigned, so an id above the largest signed 64-bit number keeps its value.
        auto v = value.get<std::uint64_t>();
        return v > 0 ? std::to_string(v) : std::string();
    }
    // 78.0 is the whole number 78; a fraction, or one past exact integers, is none.
    case nlohmann::json::value_t::number_float: {
        double v = value.get<double>();
        // The negated range also turns away NaN, for which both comparisons are false, and keeps
        // the cast below within range. 0.5 fails the range, 78.5 the floor test.
        if (!(v >= 1 && v <= 9007199254740992.0) || std::floor(v) != v) return {};
        return std::to_string(static_cast<std::int64_t>(v));
    }
    default: return {};
    }
}
