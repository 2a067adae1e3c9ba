/*
 * Tests turning times into text and back by fixed patterns, in local time. The time zone comes
 * from the TZ variable and the current time from a replaceable clock. Both are shared by the whole
 * process, so a test sets its zone before it converts anything, the fixture puts TZ back, and the
 * test that replaces the clock restores it itself.
 */
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "os/DateFormat.h"
#include "testsupport/TestHome.h"

namespace {

using os::DateFormat;
using Clock = std::chrono::system_clock;

class OsDateFormatTest : public testsupport::HomeTest {
protected:
    void SetUp() override {
        // The text is copied because the pointer from getenv may become invalid once setenv is
        // called. The flag tells an unset variable from one set to an empty text, which TearDown
        // has to restore differently.
        if (const char* tz = std::getenv("TZ")) saved_ = tz, hadTz_ = true;
    }
    void TearDown() override {
        if (hadTz_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // tzset makes the C library take up the new value, as changing the variable alone need not
    // affect later conversions. In this notation the sign is reversed: CST-8 lies 8 hours east of
    // UTC, so 05:45:06 UTC becomes 13:45:06.
    static void zone(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(OsDateFormatTest, FormatsAndParsesInLocalTime) {
    zone("CST-8");
    const auto t = Clock::from_time_t(1709185506);  // 2024-02-29 05:45:06 UTC
    EXPECT_EQ(DateFormat::format(t, DateFormat::kDate), "2024-02-29");
    EXPECT_EQ(DateFormat::format(t, DateFormat::kDateTime), "2024-02-29 13:45:06");
    EXPECT_EQ(DateFormat::format(t, DateFormat::kStamp), "20240229134506");
    EXPECT_EQ(DateFormat::format(t, DateFormat::kDateTimeMinutes), "2024-02-29 13:45");
    EXPECT_EQ(DateFormat::format(t, DateFormat::kTime), "13:45:06");
    // Fractions of a second are cut off, not rounded: 999 ms past :06 is still :06.
    EXPECT_EQ(DateFormat::format(t + std::chrono::milliseconds(999), DateFormat::kTime), "13:45:06");
    EXPECT_EQ(DateFormat::parse("2024-02-29 13:45:06", DateFormat::kDateTime), t);
    EXPECT_EQ(DateFormat::parse("20240229134506", DateFormat::kStamp), t);
    // A date without a time means local midnight, here 16:00 UTC on the day before.
    EXPECT_EQ(DateFormat::parse("2024-02-29", DateFormat::kDate), Clock::from_time_t(1709136000));
    EXPECT_EQ(DateFormat::parse("08:00:01", DateFormat::kTime), Clock::from_time_t(1));  // 1970-01-01 local

    zone("UTC0");
    EXPECT_EQ(DateFormat::format(t, DateFormat::kDateTime), "2024-02-29 05:45:06");
    EXPECT_EQ(DateFormat::format(Clock::from_time_t(-1), DateFormat::kDateTime), "1969-12-31 23:59:59");
}

TEST_F(OsDateFormatTest, RoundTripsAcrossAYearWithDaylightSaving) {
    // One hour ahead of UTC in winter and two in summer, changing on the last Sundays of March and
    // October.
    zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const char* patterns[] = {DateFormat::kDate, DateFormat::kDateTime, DateFormat::kStamp,
                              DateFormat::kDateTimeMinutes, DateFormat::kTime};
    int exact = 0, samples = 0;
    // Covers the 366 days of 2024. The step of 7919 s is longer than the 7200 s that the repeated
    // autumn hour lasts in both passes together, so at most one sample falls in it, which is why
    // one mismatch is allowed below.
    for (std::time_t s = 1704067200; s < 1704067200 + 366 * 86400; s += 7919) {
        auto t = Clock::from_time_t(s);
        for (const char* p : patterns) {
            std::string text = DateFormat::format(t, p);
            auto back = DateFormat::parse(text, p);
            ASSERT_TRUE(back) << text << " / " << p;
            // Texts are compared and not times, because most patterns lose something: a date alone
            // comes back as midnight but must give the same date again.
            EXPECT_EQ(DateFormat::format(*back, p), text) << p;
        }
        ++samples;
        if (DateFormat::parse(DateFormat::format(t, DateFormat::kStamp), DateFormat::kStamp) == t) ++exact;
    }
    // Only the repeated autumn hour can map back to its twin.
    EXPECT_GE(exact, samples - 1);
}

TEST_F(OsDateFormatTest, BadTextsAreNoDate) {
    struct Case { const char* text; const char* pattern; };
    // Fields out of range must be refused and not carried over, as mktime would turn 2024-02-30
    // into March 1. The whole text has to match as well, so a trailing space or letter fails.
    const Case bad[] = {
        {"", DateFormat::kDate},
        {"2024-13-01", DateFormat::kDate},
        {"2024-02-30", DateFormat::kDate},
        {"2023-02-29", DateFormat::kDate},
        {"2024-00-10", DateFormat::kDate},
        {"2024/01/01", DateFormat::kDate},
        {"2024-01-01 ", DateFormat::kDate},
        {"24-01-01", DateFormat::kDate},
        {"-2024-01-01", DateFormat::kDate},
        {"2024-01-01 24:00:00", DateFormat::kDateTime},
        {"2024-01-01 12:60:00", DateFormat::kDateTime},
        {"2024-01-01 12:00:60", DateFormat::kDateTime},
        {"2024-01-01 12:00", DateFormat::kDateTime},
        {"2024010112000", DateFormat::kStamp},
        {"20240101120000x", DateFormat::kStamp},
        {"2024011a120000", DateFormat::kStamp},
        {"abc", DateFormat::kTime},
        {"<null>", DateFormat::kDateTime},
        // beyond what the clock can count
        {"0002-01-05", DateFormat::kDate},
        {"1600-01-01", DateFormat::kDate},
        {"9999-12-31 23:59:59", DateFormat::kDateTime},
    };
    for (const auto& c : bad) EXPECT_FALSE(DateFormat::parse(c.text, c.pattern)) << c.text;
    // Unpadded fields between separators are read, as the phone reads them.
    EXPECT_EQ(DateFormat::parse("2024-1-5", DateFormat::kDate), DateFormat::parse("2024-01-05", DateFormat::kDate));
}

TEST_F(OsDateFormatTest, CurrentTimeComesFromTheClock) {
    zone("CST-8");
    DateFormat::setClock([] { return Clock::from_time_t(1709185506); });
    EXPECT_EQ(DateFormat::formatNow(DateFormat::kStamp), "20240229134506");
    // An empty function brings back the real clock; otherwise the fixed time would stay in force
    // for later tests.
    DateFormat::setClock({});
    EXPECT_NE(DateFormat::formatNow(DateFormat::kStamp), "20240229134506");
}

}  // namespace
