// What the reply funnel reads as a record's id: one rule for texts and numbers.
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

}  // namespace
