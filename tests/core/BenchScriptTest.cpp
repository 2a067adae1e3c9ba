// scripts/bench's closing table: each ratio line that misses its goal is
// marked, and the goals met and missed are counted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"

namespace {

namespace fs = std::filesystem;

// Climbs two levels from the fixtures directory to reach scripts/bench. A trailing slash on
// fixturesDir() would use up one parent_path() call and leave the path one level short.
std::string benchScript() {
    return (fs::path(testsupport::fixturesDir()).parent_path().parent_path() / "scripts" / "bench").string();
}

TEST(BenchScriptTest, LinesThatMissTheirGoalAreMarkedAndCounted) {
    testsupport::TestHome home;
    std::string input = home.tmp() + "/lines.txt";
    struct Case {
        std::string line;
        bool missed;
    } cases[] = {
        {"ratio: yuv_to_rgb/neon 0.82 (0.80-0.90, 15 runs) goal <= 1.1", false},
        {"ratio: yuv_to_rgb/1080p 1.35 (1.20-1.50, 15 runs) goal <= 1.1", true},
        {"ratio: wire_throughput 1.00 (0.97-1.02, 9 runs) goal >= 1", false},  // the goal itself is met
        {"ratio: http_roundtrip 0.94 (0.90-0.99, 9 runs) goal >= 0.95", true},
        {"ratio: list_page/bytes 12.00 (12.00-12.00, 5 runs) goal < 12", true},  // not below
        {"ratio: strand_post 0.01 (0.01-0.02, 5 runs) goal < 0.02", false},
        {"video_decode: failed (exit 1), see build/bench-logs/video_decode.log", false},
    };
    {
        // The inner block closes the stream, so every line is on disk before the script reads the
        // file.
        std::ofstream out(input);
        for (const auto& c : cases) out << c.line << "\n";
    }
    // The single quotes keep a path with spaces as one shell word.
    std::string command = "'" + benchScript() + "' --mark < '" + input + "'";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines;
    char buf[512];
    // A line longer than 511 characters would arrive in pieces and upset the line count.
    while (fgets(buf, sizeof buf, p)) {
        std::string l = buf;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    // pclose returns a wait status, not the exit code, hence the two macros below.
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // One output line per input line plus the totals. This must hold before the loop indexes
    // lines.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[i], cases[i].line + (cases[i].missed ? "  MISSED" : "")) << i;
    // 0.82, 1.00 and 0.01 meet their goals; 1.35, 0.94 and 12.00 miss. The failed benchmark has no
    // ratio, so it counts in neither total.
    EXPECT_EQ(lines.back(), "goals: 3 met, 3 missed");
}

}  // namespace
