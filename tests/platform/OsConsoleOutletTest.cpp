// A console read slowly never holds the threads that write to it.
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/ConsoleOutlet.h"

namespace {

// A console nobody reads while 2 MB of lines are written to it: every write
// returns at once (a pipe alone would hold the writer after 64 KB), whole
// lines past the bound are dropped and counted; once it is read, what was
// kept comes in order, each line whole, with one line saying how many were
// dropped (in all), and finish() writes out the rest however slowly it is read.
TEST(OsConsoleOutletTest, ASlowReaderNeverHoldsTheWriterAndWhatIsDroppedIsCounted) {
    int console[2];
    ASSERT_EQ(::pipe(console), 0);
    constexpr std::size_t kBound = 64 * 1024;
    os::ConsoleOutlet outlet(console[1], kBound);
    ASSERT_TRUE(outlet.active());

    constexpr int kLines = 20000;
    auto writing = std::async(std::launch::async, [&] {
        for (int i = 0; i < kLines; ++i) {
            std::string line = std::to_string(i) + ":" + std::string(90, 'x') + "\n";
            if (::write(console[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
        }
        return true;
    });
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the writer was held";
    EXPECT_TRUE(writing.get());

    std::string read;
    std::thread reader([&] {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(console[0], buf, sizeof buf)) > 0) read.append(buf, static_cast<std::size_t>(n));
    });
    outlet.finish();
    ::close(console[1]);  // the descriptor is the console's again: its last writer goes
    reader.join();
    ::close(console[0]);
    // Counted once the outlet has read all that was written: the writes
    // return before its own thread has taken the last of them.
    const std::size_t dropped = outlet.dropped();
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(dropped, static_cast<std::size_t>(kLines));

    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = read.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(read.substr(at, nl - at));
    int next = 0, said = 0;
    std::size_t saidDropped = 0;
    const std::string tail = " lines dropped (the console was read too slowly)";
    for (const std::string& line : lines) {
        if (line.rfind("console: ", 0) == 0) {
            ASSERT_TRUE(line.ends_with(tail)) << line;
            saidDropped += std::stoul(line.substr(9));
            ++said;
            continue;
        }
        const int number = std::stoi(line.substr(0, line.find(':')));
        ASSERT_GE(number, next) << line;  // in order, a line dropped here and there
        ASSERT_EQ(line.size(), std::to_string(number).size() + 91) << line;
        next = number + 1;
    }
    EXPECT_GE(said, 1);
    EXPECT_EQ(saidDropped, dropped);
    EXPECT_EQ(lines.size(), kLines - dropped + said);
}

}  // namespace
