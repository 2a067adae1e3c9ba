#include "bas/mem.h"
#include "bas/timer_r.h"
#include "sdk_init.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

class TimesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        setenv("TZ", "Asia/Shanghai", 1); // a zone without daylight saving
        tzset();
    }
    times_r times; // its operations use no object
};

int64_t local(int y, int mo, int d, int h, int mi, int s)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = 0;
    return std::mktime(&tm);
}

TEST_F(TimesTest, TextsAndSecondsRoundTrip)
{
    int64_t t = local(2015, 3, 9, 8, 7, 6);
    char* text = times->time2string(static_cast<uint64_t>(t));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "2015-03-09 08:07:06");
    mem_free(text);

    struct parse_case {
        const char* text;
        int64_t expected;
    };
    const parse_case cases[] = {
        {"2015-03-09 08:07:06", t},
        {"2015/03/09 08:07:06", t},
        {"2015-03-09T08:07:06", t},
        {"2015.03.09 08:07:06", t},
        {"2015--03  09::08:07:06", t}, // runs of delimiters count as one
        {"2015-03-09", local(2015, 3, 9, 0, 0, 0)},
        {"2015-03-09 08:07:06:99", t}, // fields beyond six are ignored
        {"2015", local(2015, 1, 0, 0, 0, 0)}, // month absent: the record keeps 0
        {"", local(1900, 1, 0, 0, 0, 0)},     // the all-zero record
        {nullptr, local(1900, 1, 0, 0, 0, 0)},
        {"99999999999999999999-1-1", local(100000000, 1, 1, 0, 0, 0)}, // clamped, no overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(times->string2time(c.text), c.expected);
    }

    time_info_t info = times->get_time_info(static_cast<uint64_t>(t));
    EXPECT_EQ(info.year, 2015);
    EXPECT_EQ(info.month, 3);
    EXPECT_EQ(info.day, 9);
    EXPECT_EQ(info.hour, 8);
    EXPECT_EQ(info.minute, 7);
    EXPECT_EQ(info.second, 6);
}

TEST_F(TimesTest, TimeTextIsBoundedForAnySeconds)
{
    const uint64_t huge[] = {UINT64_MAX, static_cast<uint64_t>(INT64_MAX), 1ull << 40};
    for (uint64_t s : huge) {
        char* text = times->time2string(s);
        EXPECT_EQ(text, nullptr) << s;
        mem_free(text);
    }
    char* last = times->time2string(static_cast<uint64_t>(local(9999, 12, 31, 23, 59, 59)));
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last, "9999-12-31 23:59:59");
    mem_free(last);
}

// The milliseconds read between two readings of the seconds lie within
// them, however long the thread waits between the readings. The seconds
// come from a clock that may lag the other by a tick of the system's timer.
TEST_F(TimesTest, MillisecondsAgreeWithSeconds)
{
    const int64_t tick_ms = 100;
    const int64_t before = times->get_local_time();
    const int64_t ms = times->get_sys_millseconds();
    const int64_t after = times->get_local_time();
    EXPECT_GE(ms, 1000 * before);
    EXPECT_LT(ms, 1000 * (after + 1) + tick_ms);
}

} // namespace
