// What the reply funnel reads as a record's id: one rule for texts and
// numbers; what the answer to something sent says of it.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/ReplyEnvelope.h"
#include "kit/ServerReply.h"

namespace {

using nlohmann::json;

TEST(ReplyId, AWholeNumberAboveZeroOrAVisibleTextThatSpellsNoNothing) {
    struct Case {
        const char* what;
        json value;
        std::string id;  // "" : no id
    };
    const Case cases[] = {
        // Texts: trimmed of white space and format characters, as they are otherwise.
        {"a text", "C 77", "C 77"},
        {"white space around", "\u3000\u00a0C 77\t\n\u2028", "C 77"},
        {"format characters around", "\ufeff\u200b\u200eC 77\u2060\u00ad", "C 77"},
        {"a format character inside stays", "C\u200b77", "C\u200b77"},
        {"a number as text", " 42 ", "42"},
        {"leading zeros", "007", "007"},
        {"zero then more", "0A", "0A"},
        {"a word holding null", "nullable", "nullable"},
        {"empty", "", ""},
        {"white space", " \t\r\n\u3000", ""},
        {"zero-width space", "\u200b", ""},
        {"byte-order marks", "\ufeff\ufeff", ""},
        {"direction marks and a tag", "\u200e\u200f\U000E0041", ""},
        {"0", "0", ""},
        {"-0", "-0", ""},
        {"+00", "+00", ""},
        {"0.0", "0.0", ""},
        {".0", ".0", ""},
        {"0e3", "0E+3", ""},
        {"0x0", "0x00", ""},
        {"0 in format characters", "\ufeff0\u200b", ""},
        {"null", "null", ""},
        {"NULL", " NULL ", ""},
        {"<null>", "<null>", ""},
        {"(null)", "(null)", ""},
        {"nil", "nil", ""},
        {"undefined", "Undefined", ""},
        {"a malformed byte stays", "\xff", "\xff"},
        // Numbers: a whole number above 0, in decimal.
        {"a whole number", 78, "78"},
        {"the largest", json(18446744073709551615ull), "18446744073709551615"},
        {"a whole number written as a fraction", 78.0, "78"},
        {"0", 0, ""},
        {"-0", json::parse("-0"), ""},
        {"-0.0", -0.0, ""},
        {"negative", -5, ""},
        {"a fraction", 7.5, ""},
        {"past exact integers", 1e300, ""},
        // Other kinds.
        {"true", true, ""},
        {"null", nullptr, ""},
        {"a list", json::array({5}), ""},
        {"an object", json{{"C", 78}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReplyEnvelope::id(c.value), c.id);
        EXPECT_EQ(ServerReply::id(json{{"id", c.value}}), c.id);
    }
    EXPECT_EQ(ServerReply::id(json{{"Id", "K1"}}), "");
    EXPECT_EQ(ServerReply::id(json{{"Id", "K1"}}, "Id"), "K1");
    EXPECT_EQ(ServerReply::id(json::array({json{{"id", "K1"}}})), "");
}

// A refusal is read only from a code that plainly says no; any other code
// leaves the outcome unknown, as no answer does: the server may hold what
// was sent, so it is neither sent as new nor given up.
TEST(ReplyOutcome, TakenOnlyForTheTextZeroRefusedOnlyForACodeThatPlainlySaysNo) {
    using Outcome = ReplyEnvelope::Outcome;
    struct Case {
        const char* what;
        json reply;
        Outcome outcome;
    };
    auto code = [](json c) { return json{{"returnCode", std::move(c)}, {"returnMsg", "失败"}, {"id", "5"}}; };
    const Case cases[] = {
        {"the text 0", code("0"), Outcome::Taken},
        // Texts that say no.
        {"1", code("1"), Outcome::Refused},
        {"-1", code("-1"), Outcome::Refused},
        {"500", code("500"), Outcome::Refused},
        {"a word", code("error"), Outcome::Refused},
        {"letters and digits", code("E01"), Outcome::Refused},
        {"a space inside", code("1 0"), Outcome::Refused},
        {"no message", json{{"returnCode", "1"}}, Outcome::Refused},
        // Codes of other types.
        {"the number 0", code(0), Outcome::Unknown},
        {"the number 1", code(1), Outcome::Unknown},
        {"a negative number", code(-1), Outcome::Unknown},
        {"0.0", code(0.0), Outcome::Unknown},
        {"null", code(nullptr), Outcome::Unknown},
        {"true", code(true), Outcome::Unknown},
        {"false", code(false), Outcome::Unknown},
        {"a list holding the text 0", code(json::array({"0"})), Outcome::Unknown},
        {"an empty list", code(json::array()), Outcome::Unknown},
        {"an object", code(json{{"code", "0"}}), Outcome::Unknown},
        // Texts that are not plainly a refusal.
        {"0 and a space", code("0 "), Outcome::Unknown},
        {"a space and 0", code(" 0"), Outcome::Unknown},
        {"0 and a line end", code("0\n"), Outcome::Unknown},
        {"0 after a zero-width space", code("\u200b0"), Outcome::Unknown},
        {"0 after a byte-order mark", code("\ufeff0"), Outcome::Unknown},
        {"a full-width space", code("0\u3000"), Outcome::Unknown},
        {"1 and a space", code("1 "), Outcome::Unknown},
        // Control characters, wherever they are: a reader stopping at the NUL sees "0".
        {"0 and a NUL", code(std::string("0\0", 2)), Outcome::Unknown},
        {"0 and a NUL, as the wire has it", json::parse(R"({"returnCode":"0\u0000"})"), Outcome::Unknown},
        {"a NUL inside", code(std::string("0\0" "1", 3)), Outcome::Unknown},
        {"1 and a NUL", code(std::string("1\0", 2)), Outcome::Unknown},
        {"a NUL alone", code(std::string("\0", 1)), Outcome::Unknown},
        {"0 after an escape", code("\x1b" "0"), Outcome::Unknown},
        {"1 and a delete", code("1\x7f"), Outcome::Unknown},
        {"a bell inside", code("E\a01"), Outcome::Unknown},
        {"0 and a C1 control", code("0\u0085"), Outcome::Unknown},
        {"0 and a C1 control, U+009F", code("0\u009f"), Outcome::Unknown},
        {"a letter past the C1 controls stays a refusal", code("E\u00a9"), Outcome::Refused},
        {"empty", code(""), Outcome::Unknown},
        {"blank", code(" "), Outcome::Unknown},
        {"00", code("00"), Outcome::Unknown},
        {"0.0", code("0.0"), Outcome::Unknown},
        {"-0", code("-0"), Outcome::Unknown},
        {"the word null", code("null"), Outcome::Unknown},
        {"<null>", code("<null>"), Outcome::Unknown},
        {"the word true", code("true"), Outcome::Unknown},
        {"OK", code("OK"), Outcome::Unknown},
        {"Success", code("Success"), Outcome::Unknown},
        // No envelope at all.
        {"no answer", nullptr, Outcome::Unknown},
        {"no code", json{{"returnMsg", "成功"}, {"id", "5"}}, Outcome::Unknown},
        {"a list", json::array({json{{"returnCode", "0"}}}), Outcome::Unknown},
        {"a text", "0", Outcome::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReplyEnvelope::outcome(c.reply), c.outcome);
        // Success is the text "0" alone, whatever is unknown.
        EXPECT_EQ(ReplyEnvelope::succeeded(c.reply), c.outcome == Outcome::Taken);
    }
}

}  // namespace
