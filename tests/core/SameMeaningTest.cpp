// A value listed back by a server against the value sent: by meaning, not
// by spelling.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Common/SameMeaning.h"
#include "os/DateFormat.h"

namespace {

using A = SameMeaning::Agreement;

// Each row is one call of compare with the sent value first. Times are cut to the minute:
// 10:30:59.250 still agrees with 10:30, while 10:31:00 does not. A day without a time against the
// same day with one is Maybe in both directions, since the clock part cannot be checked.
TEST(SameMeaning, ReadsTimesToTheMinuteNumbersAsNumbersAndTextsTrimmed) {
    struct Case {
        const char* sent;
        const char* listed;
        A agreement;
    };
    // The number rows bound what counts as a number: "3.00" equals "3" and "-0" equals "0", but
    // "1e3", "3." and "0138" are held against the other side as text and differ. Trimming at the
    // ends takes U+200B as well as blanks. Blanks inside a text are not trimmed, so a doubled or
    // ideographic space there lowers the answer to Maybe.
    const Case cases[] = {
        {"2026-12-12 10:30", "2026-12-12 10:30", A::Same},
        {"2026-12-12 10:30", "2026-12-12 10:30:00", A::Same},
        {"2026-12-12 10:30", "2026-12-12 10:30:59.250", A::Same},
        {"2026-12-12 10:30", "2026-12-12T10:30:00", A::Same},
        {"2026-12-12 10:30", "2026/12/12 10:30", A::Same},
        {"2026-12-12 10:30", "2026-12-12 10:31:00", A::Differs},
        {"2026-12-12 10:30", "2026-12-12 18:30", A::Differs},
        {"2026-12-12 10:30", "2026-12-13 10:30", A::Differs},
        {"2026-12-12 10:30", "2026-12-12", A::Maybe},
        {"2026-12-12", "2026-12-12 00:00:00", A::Maybe},
        {"2026-12-12", "2026-12-11", A::Differs},
        {"2026-12-12 10:30", "2026-12-12 10:30 +0800", A::Differs},  // no time: read as text
        {"2026-13-12 10:30", "2026-13-12 10:30:00", A::Differs},     // no month 13: texts
        {"3", "3.0", A::Same},
        {"3", "3.00", A::Same},
        {"1.5", "1.50", A::Same},
        {"-0", "0", A::Same},
        {"3", "4", A::Differs},
        {"0138", "138", A::Differs},  // a leading zero is part of the text
        {"13800000000", "13800000000", A::Same},
        {"1e3", "1000", A::Differs},
        {"3.", "3", A::Differs},
        {" 消防检查 ", "消防检查", A::Same},
        {"消防检查\u200b", "消防检查", A::Same},
        {"消防  检查", "消防 检查", A::Maybe},
        {"消防\u3000检查", "消防 检查", A::Maybe},
        {"消防检查", "消防检査", A::Differs},
        {"", "消防检查", A::Differs},
        {"", "", A::Same},
        {"abc", "ABC", A::Differs},
    };
    // Both strings go into the message because the loop has no other mark of the failing row.
    for (const auto& c : cases)
        EXPECT_EQ(SameMeaning::compare(c.sent, c.listed), c.agreement) << c.sent << " | " << c.listed;
}

// Another spelling of the value sent may be it: never plainly it, never
// plainly another.
TEST(SameMeaning, AnotherSpellingOfTheValueSentMayBeIt) {
    // The epoch value comes from the project's own parser, so the rows built on it follow the zone
    // that parser reads in.
    auto local = os::DateFormat::parse("2026-12-12 10:30:00", os::DateFormat::kDateTime);
    ASSERT_TRUE(local);
    const long long unix = std::chrono::duration_cast<std::chrono::seconds>(local->time_since_epoch()).count();
    // Strings rather than char pointers: some rows are built with std::to_string, and a pointer
    // into such a temporary would dangle after the table is made.
    struct Case {
        std::string sent, listed;
        A agreement;
    };
    // The rows with an hour added, or with full-width digits reading 11:30, show that a spelling
    // is decoded before it earns Maybe. With "000" appended the seconds become milliseconds.
    // Shortening counts one way only: a listed beginning of the sent text is Maybe, a listed text
    // longer than the sent one Differs, and an ellipsis with nothing before it Differs.
    const Case cases[] = {
        {"2026-12-12 10:30", "2026-12-12T10:30:00+08:00", A::Maybe},
        {"2026-12-12 10:30", "2026-12-12T10:30:00Z", A::Maybe},
        {"2026-12-12 10:30", "2026-12-12T10:30+0800", A::Maybe},
        {"2026-12-12 10:30", std::to_string(unix), A::Maybe},
        {"2026-12-12 10:30", std::to_string(unix) + "000", A::Maybe},
        {"2026-12-12 10:30", std::to_string(unix + 3600), A::Differs},
        {"2026-12-12", std::to_string(unix), A::Maybe},
        {"2026-12-12 10:30", "２０２６-１２-１２ １０:３０", A::Maybe},
        {"2026-12-12 10:30", "２０２６-１２-１２ １１:３０", A::Differs},
        {"报修1", "报修１", A::Maybe},
        {"30.1", "３０.１０", A::Maybe},
        {"渗水\"B座\"", "渗水&quot;B座&quot;", A::Maybe},
        {"A&B", "A&amp;B", A::Maybe},
        {"中", "&#x4E2D;", A::Maybe},
        {"中", "&#20013;", A::Maybe},
        {"a<b", "a&lt;b", A::Maybe},
        {"水泵房管道渗水", "水泵房管...", A::Maybe},
        {"水泵房管道渗水", "水泵房管…", A::Maybe},
        {"水泵房管道渗水", "水泵房", A::Maybe},
        {"水泵房", "水泵房管道渗水", A::Differs},
        {"水泵房管道渗水", "...", A::Differs},
        {"中", "&#0;", A::Differs},
        {"中", "&bogus;", A::Differs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameMeaning::compare(c.sent, c.listed), c.agreement) << c.sent << " | " << c.listed;
}

// What a question may call a row like the one sent: another letter case,
// another clock minutes or a zone away; never another day or text.
TEST(SameMeaning, ResemblesOtherCasesAndOtherClocksOnly) {
    // 18:35 is 10:30 plus eight hours and five minutes, so the epoch row needs the zone shift and
    // the minutes' slack together. An hour more makes 19:35, which fits neither.
    auto local = os::DateFormat::parse("2026-12-12 18:35:00", os::DateFormat::kDateTime);
    ASSERT_TRUE(local);
    const long long unix = std::chrono::duration_cast<std::chrono::seconds>(local->time_since_epoch()).count();
    struct Case {
        std::string sent, listed;
        bool resembles;
    };
    // The slack is ten minutes, inclusive, around the same clock time or one eight hours off.
    // 10:20 passes and 10:19:59 fails; 02:39 passes, being nine minutes from 02:30; 14:30, four
    // hours off, fails.
    const Case cases[] = {
        {"abc报修", "ABC报修", true},
        {"abc报修", "abd报修", false},
        {"2026-12-12 10:30", "2026-12-12 10:40", true},
        {"2026-12-12 10:30", "2026-12-12 10:19:59", false},
        {"2026-12-12 10:30", "2026-12-12 10:20", true},
        {"2026-12-12 10:30", "2026-12-12 18:30", true},
        {"2026-12-12 10:30", "2026-12-12 02:39", true},
        {"2026-12-12 10:30", "2026-12-12 14:30", false},
        {"2026-12-12 10:30", "2026-12-13 10:30", false},
        {"2026-12-12 10:30", std::to_string(unix), true},
        {"2026-12-12 10:30", std::to_string(unix + 3600), false},
        {"2026-12-12 10:30", "2026-12-12 10:30:00", true},
        {"", "", true},
        {"报修", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameMeaning::resembles(c.sent, c.listed), c.resembles) << c.sent << " | " << c.listed;
}

// The order from weak to strong is Differs, Maybe, Same, so one field that differs settles a row
// whatever the others say.
TEST(SameMeaning, BothIsTheWeaker) {
    EXPECT_EQ(SameMeaning::both(A::Same, A::Same), A::Same);
    EXPECT_EQ(SameMeaning::both(A::Same, A::Maybe), A::Maybe);
    EXPECT_EQ(SameMeaning::both(A::Differs, A::Maybe), A::Differs);
}

}  // namespace
