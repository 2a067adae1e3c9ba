/*
 * Compares the text helpers' output with fixed strings: MD5 digests in upper-case hex, and date
 * texts taken with the clock held at one parsed moment, so the results do not depend on when the
 * test runs.
 */
#include "Common/CCToolUtils.h"
#include "os/DateFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CCToolUtilsTest, Md5HexDigestIsUpperCaseAndStopsAtTheFirstZeroByte) {
    struct Case {
        std::string text;
        std::string digest;
    };
    const Case cases[] = {
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"", ""},
        {"The quick brown fox jumps over the lazy dog", "9E107D9D372BB6826BD81D3542A419D6"},
        // the bytes before the zero byte only: MD5("a"), and MD5("") for a leading zero
        {std::string("a\0bc", 4), "0CC175B9C0F1B6A831C399E269772661"},
        {std::string("\0x", 2), "D41D8CD98F00B204E9800998ECF8427E"},
        // UTF-8 bytes of a Chinese text
        {"消防", "A928F0CB1FE112DA11CE8EE3D948B8AB"},
    };
    for (const auto& c : cases) EXPECT_EQ(CCToolUtils::md5HexDigest(c.text), c.digest) << c.text;
    // Null gives the same empty text as an empty string, while a string that starts with a zero
    // byte gets the digest of no input.
    EXPECT_EQ(CCToolUtils::md5HexDigest(nullptr), "");
}

TEST(CCToolUtilsTest, DateTextsUseTheCurrentLocalTime) {
    auto when = os::DateFormat::parse("2026-03-04 05:06:07", os::DateFormat::kDateTime);
    ASSERT_TRUE(when);
    os::DateFormat::setClock([&] { return *when; });
    EXPECT_EQ(CCToolUtils::formatDateYMD(), "2026-03-04");
    EXPECT_EQ(CCToolUtils::formatDateYMDHMS(), "2026-03-04 05:06:07");
    EXPECT_EQ(CCToolUtils::formatDateStamp(), "20260304050607");
    EXPECT_EQ(CCToolUtils::formatDate(*when, "yyyy年MM月dd日 HH:mm"), "2026年03月04日 05:06");
    // The clock function refers to the local "when", so it has to be taken out again before this
    // test returns.
    os::DateFormat::setClock({});
}

}  // namespace
