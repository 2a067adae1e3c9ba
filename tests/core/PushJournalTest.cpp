// The journal of alarms the push store has not taken: what a run that ends
// in any way leaves, and what files that stop growing do to it. A run that
// ends is a child process; the next launch is this one.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Model/AlarmJournal.h"
#include "Model/DatabaseHelper.h"
#include "Model/PushOffline.h"
#include "Model/testing/PushStoreTesting.h"
#include "PushFixture.h"
#include "shell/AppDelegate.h"
#include "os/RunLoop.h"
#include "os/UserDefaults.h"
#include "testsupport/TestHome.h"

namespace journaltest {

std::vector<PushOffline::Message> burstOf(const std::string& prefix, int from, int n) {
    std::vector<PushOffline::Message> out;
    for (int i = from; i < from + n; ++i)
        out.push_back({prefix + std::to_string(i), "0", "火警", "一号楼" + std::to_string(i) + "号探测器报警", "2024-05-01"});
    return out;
}

std::vector<std::string> idsOf(const std::string& prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// Every stored message, oldest first; a read one ends in "+".
std::vector<std::string> storedIds() {
    SQLite::Database db(DatabaseHelper::getDBPath());
    SQLite::Statement st(db, "select push_id, flag from PUSH order by id");
    std::vector<std::string> ids;
    while (st.executeStep()) ids.push_back(st.getColumn(0).getString() + (st.getColumn(1).getString() == "1" ? "+" : ""));
    return ids;
}

// Runs `body` as a run of the app in a child process; returns its exit
// code, or minus the signal that ended it. `log` gets what it wrote to
// stderr (through a pipe: no file limit of the child bounds it).
int inChild(const std::function<int()>& body, std::string* log = nullptr) {
    int fds[2];
    if (::pipe(fds) != 0) return -1000;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        const int rc = body();
        std::fflush(nullptr);
        ::_exit(rc);
    }
    ::close(fds[1]);
    std::string got;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (log) *log = std::move(got);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class PushJournalTest : public testsupport::HomeTest {
protected:
    PushJournalTest() {
        os::UserDefaults::standard().setString(pushtest::kPhone, "login_phone");
        PushOffline::resetKept();
        PushOffline().selectAllUnRead();  // the file and its tables
        std::filesystem::copy_file(DatabaseHelper::getDBPath(), empty());
    }
    ~PushJournalTest() override {
        PushOffline::resetKept();
        pushstore::testing::resetSwitches();
    }

    std::string journal() const { return home.documents() + "/" + PushOffline::kJournalFileName; }
    std::string empty() const { return home.path() + "/empty.sqlite"; }
    // Files put in the store's and the journal's place, as a run left them.
    static void put(const std::string& from, const std::string& to) {
        std::filesystem::remove(to);
        if (!from.empty()) std::filesystem::copy_file(from, to);
    }
    void restore(const std::string& db, const std::string& journalFile) {
        std::filesystem::remove(DatabaseHelper::getDBPath() + "-journal");
        put(db, DatabaseHelper::getDBPath());
        put(journalFile, journal());
    }
    // A fresh run: the clock of its slices driven; what it kept is forgotten.
    static void freshRun(double step = 0.0001) {
        PushOffline::resetKept();
        freshClock(step);
    }
    // The slices' clock, `step` later at each reading.
    static void freshClock(double step) {
        static double fake;
        fake = 0;
        pushstore::testing::setSliceClock([step] { return fake += step; });
    }
    // A run takes `alarms` in bursts while the store is locked: all kept, in the journal.
    static void keptWhileLocked(const std::string& prefix, int alarms, int burst) {
        pushtest::LockedStore locked;
        locked.block();
        PushOffline run;
        for (int sent = 0; sent < alarms; sent += burst) run.insertAll(burstOf(prefix, sent, burst));
        ASSERT_EQ(PushOffline::keptCount(), static_cast<std::size_t>(alarms));
    }
    // A launch in a child run, killed once half of `alarms` are stored: 42.
    static int killedHalfwayThroughTheLaunch(int alarms, std::string* log = nullptr) {
        return inChild([alarms] {
            freshRun();
            std::size_t committed = 0;
            pushstore::testing::setSliceHook([&](std::size_t rows, bool done) {
                if (done && (committed += rows) >= static_cast<std::size_t>(alarms / 2)) ::_exit(42);
            });
            if (!PushOffline::adoptJournal()) return 1;
            for (int i = 0; i < 100000; ++i) os::RunLoop::main().advance(PushOffline::kRetryMaxSeconds);
            return 2;
        }, log);
    }
    // A launch: the journal read back and stored, the store working.
    void launch() {
        freshRun();
        PushOffline::adoptJournal();
        auto& loop = os::RunLoop::main();
        for (int i = 0; i < 20000 && (PushOffline::keptCount() > 0 || PushOffline::readingJournal()); ++i)
            loop.advance(PushOffline::kRetryMaxSeconds);
        EXPECT_EQ(PushOffline::keptCount(), 0u);
    }
};

// A run killed at any point of a drain of 30,000 alarms (20,000 of them
// in the journal only): the next launch stores each once, in order.
TEST_F(PushJournalTest, AKillAtAnyPointOfTheDrainLeavesEachAlarmStoredOnce) {
    constexpr int kAlarms = 30000;
    keptWhileLocked("D", kAlarms, 1000);
    ASSERT_EQ(PushOffline::keptAside(), static_cast<std::size_t>(kAlarms) - PushOffline::kMaxKeptMessages);
    PushOffline::resetKept();
    const std::string keptJournal = home.path() + "/journal.keep";
    std::filesystem::copy_file(journal(), keptJournal);
    const struct Case {
        const char* what;
        std::size_t rows;  // the run ends after this many rows inserted
        bool committed;    // ... once a commit has them
    } cases[] = {
        {"at the first row", 1, false},
        {"inside a slice", 15120, false},
        {"after a commit", 25360, true},
        {"at the last row", kAlarms, false},
        {"after the last commit", kAlarms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore(empty(), keptJournal);
        const int rc = inChild([&c] {
            freshRun();
            std::size_t committed = 0;
            pushstore::testing::setSliceHook([&](std::size_t rows, bool done) {
                if (!done && !c.committed && committed + rows == c.rows) ::_exit(42);
                if (!done) return;
                committed += rows;
                if (c.committed && committed >= c.rows) ::_exit(42);
            });
            if (!PushOffline::adoptJournal()) return 1;
            for (int i = 0; i < 100000; ++i) os::RunLoop::main().advance(PushOffline::kRetryMaxSeconds);
            return 2;
        });
        ASSERT_EQ(rc, 42);
        launch();
        EXPECT_EQ(storedIds(), idsOf("D", kAlarms));
        EXPECT_FALSE(std::filesystem::exists(journal()));
    }
}

// A run ends while another connection holds the store's write lock: killed
// with 12,001 alarms kept, or quitting with 5. Every one is on disk, and
// the next launch stores it once.
TEST_F(PushJournalTest, AnEndWhileTheStoreIsLockedLosesNothing) {
    const struct Case {
        const char* what;
        int alarms;
        bool kill;
    } cases[] = {{"kill -9", static_cast<int>(PushOffline::kMaxKeptMessages) + 2001, true}, {"quit", 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore(empty(), "");
        const int rc = inChild([&c] {
            freshRun();
            pushtest::LockedStore locked;
            locked.block();
            PushOffline run;
            for (int sent = 0; sent < c.alarms; sent += 1000) run.insertAll(burstOf("E", sent, std::min(1000, c.alarms - sent)));
            if (PushOffline::keptCount() != static_cast<std::size_t>(c.alarms)) return 3;
            if (c.kill) ::raise(SIGKILL);
            freshClock(0.05);
            return PushOffline::storeKeptAtQuit(0.1) == 0 ? 0 : 4;
        });
        ASSERT_EQ(rc, c.kill ? -SIGKILL : 0);
        EXPECT_TRUE(storedIds().empty());
        launch();
        EXPECT_EQ(storedIds(), idsOf("E", c.alarms));
    }
}

// Files stop growing (a size limit, as a full disk) in the middle of a
// flood of 13,000 alarms into a locked store: what the journal could not
// take stays in memory and the store says it is full. Whatever comes
// next, each alarm is stored once, in order, or named in the log, never
// both, and the quit ends within its budget.
TEST_F(PushJournalTest, FilesThatStopGrowingMidFloodLoseNoAlarmUnnamedAndTheQuitEnds) {
    constexpr int kAlarms = 13000;
    constexpr rlim_t kLimit = 120 * 1024;
    const struct Case {
        const char* what;
        bool roomAgain, storeBack;
    } cases[] = {
        {"room and the store back", true, true},
        {"the store back, files still limited", false, true},
        {"the store still locked", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore(empty(), "");
        std::string log;
        const int rc = inChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit limited = old;
            limited.rlim_cur = kLimit;
            if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return 1;
            freshRun();
            pushtest::LockedStore locked;
            locked.block();
            {
                PushOffline run;
                for (int sent = 0; sent < kAlarms; sent += 100) run.insertAll(burstOf("F", sent, 100));
            }
            if (PushOffline::keptCount() != kAlarms) return 3;
            if (PushOffline::keptUnsaved() == 0 || !PushOffline::keptFull()) return 4;
            if (c.roomAgain) ::setrlimit(RLIMIT_FSIZE, &old);
            if (c.storeBack) locked.release();
            for (int i = 0; i < (c.roomAgain ? 3000 : 20) && PushOffline::keptCount() > 0; ++i)
                os::RunLoop::main().advance(PushOffline::kRetryMaxSeconds);
            if (c.roomAgain && PushOffline::keptCount() != 0) return 5;
            freshClock(0.1);  // the quit's budget in 20 readings
            const auto start = std::chrono::steady_clock::now();
            PushOffline::storeKeptAtQuit(AppDelegate::kQuitStoreSeconds);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "the quit took %.3f s\n", took);
            return took < 30 ? 0 : 6;  // a spin, not a slow machine: the budget is the clock's
        }, &log);
        ASSERT_EQ(rc, 0) << log.substr(0, 2000);
        std::set<int> named;
        const std::string mark = "lost 0 message F";
        for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
            named.insert(std::stoi(log.substr(at + mark.size())));
        if (c.roomAgain) EXPECT_TRUE(named.empty());
        launch();
        std::vector<std::string> expected;
        for (int i = 0; i < kAlarms; ++i)
            if (!named.contains(i)) expected.push_back("F" + std::to_string(i));
        EXPECT_EQ(storedIds(), expected) << named.size() << " named";
        EXPECT_FALSE(std::filesystem::exists(journal()));
    }
}

// A read mark or a delete of a stored message the store cannot take is
// shown as made, and the store takes it once it can: in the same run, or
// in the next when the run was killed first.
TEST_F(PushJournalTest, AReadMarkOrDeleteMadeWhileTheStoreIsLockedIsThereAfter) {
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "same run");
        restore(empty(), "");
        freshRun();
        PushOffline store;
        store.insertAll(burstOf("M", 0, 3));
        auto rows = store.selectOffset(0);  // M2, M1, M0
        ASSERT_EQ(rows.size(), 3u);
        pushtest::LockedStore locked;
        locked.block();
        store.update(rows[1].at("id"));
        store.deleteById(rows[0].at("id"));
        auto shown = store.selectOffset(0);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].at("flag"), "1");
        EXPECT_EQ(store.unreadCount(), 1);
        EXPECT_EQ(storedIds(), (std::vector<std::string>{"M0", "M1", "M2"}));
        locked.release();
        if (killed)
            launch();
        else
            for (int i = 0; i < 10; ++i) os::RunLoop::main().advance(PushOffline::kRetryMaxSeconds);
        EXPECT_EQ(storedIds(), (std::vector<std::string>{"M0", "M1+"}));
        EXPECT_EQ(store.unreadCount(), 1);
        EXPECT_FALSE(std::filesystem::exists(journal()));
    }
}

// A journal whose head is damaged: every whole line after the damage is
// stored once, the file is set aside whole and named in the log, never
// taken for empty; a run killed while it goes in doubles nothing.
TEST_F(PushJournalTest, AJournalWithADamagedHeadStoresEveryWholeLineAfterIt) {
    constexpr int kAlarms = 5000;
    keptWhileLocked("H", kAlarms, 500);
    PushOffline::resetKept();
    const std::string keptJournal = home.path() + "/journal.keep";
    std::filesystem::copy_file(journal(), keptJournal);
    std::string original;
    {
        std::FILE* f = std::fopen(keptJournal.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) original.append(buffer, n);
        std::fclose(f);
    }
    const std::size_t headEnd = original.find('\n');
    ASSERT_NE(headEnd, std::string::npos);
    // The alarms whose lines start at or after `from`, in order.
    auto whole = [&](std::size_t from) {
        std::vector<std::string> ids;
        std::size_t at = headEnd + 1;
        for (int i = 0; i < kAlarms; ++i) {
            if (at >= from) ids.push_back("H" + std::to_string(i));
            at = original.find('\n', at) + 1;
        }
        return ids;
    };
    const struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        std::vector<std::string> expected;
        bool killed;  // a run killed halfway through storing it first
    } cases[] = {
        {"its first line's end changed", [&](std::string& j) { j[headEnd] = 'x'; }, whole(0), false},
        {"its first 4 KB zeroed", [](std::string& j) { std::fill(j.begin(), j.begin() + 4096, '\0'); }, whole(4096),
         false},
        {"a letter of its mark changed", [](std::string& j) { j[3] = 'Q'; }, whole(0), false},
        {"its first 4 KB zeroed, a run killed in it", [](std::string& j) { std::fill(j.begin(), j.begin() + 4096, '\0'); },
         whole(4096), true},
        {"a letter of its mark changed, a run killed in it", [](std::string& j) { j[5] = 'Z'; }, whole(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore(empty(), "");
        std::filesystem::remove(journal() + AlarmJournal::kDamagedSuffix);
        std::filesystem::remove(journal() + AlarmJournal::kUnreadableSuffix);
        std::string damaged = original;
        c.damage(damaged);
        {
            std::FILE* f = std::fopen(journal().c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(damaged.data(), 1, damaged.size(), f), damaged.size());
            std::fclose(f);
        }
        std::string log;
        if (c.killed) {
            const int rc = killedHalfwayThroughTheLaunch(kAlarms, &log);
            ASSERT_EQ(rc, 42) << log.substr(0, 2000);
            EXPECT_FALSE(std::filesystem::exists(journal()));
            EXPECT_TRUE(std::filesystem::exists(journal() + AlarmJournal::kDamagedSuffix));
        } else {
            testing::internal::CaptureStderr();
        }
        launch();
        if (!c.killed) log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(storedIds(), c.expected);
        // Named, set aside whole, kept once stored: never taken for empty.
        EXPECT_NE(log.find("cannot be read; set aside as " + journal() + AlarmJournal::kDamagedSuffix),
                  std::string::npos)
            << log.substr(0, 2000);
        EXPECT_FALSE(std::filesystem::exists(journal()));
        EXPECT_FALSE(std::filesystem::exists(journal() + AlarmJournal::kDamagedSuffix));
        EXPECT_GE(std::filesystem::file_size(journal() + AlarmJournal::kUnreadableSuffix), damaged.size() - 4096);
    }
}

// The earlier build's file of alarms kept aside (no head, no kind on its
// lines, the last cut short as a run ended) is read back at launch: each
// alarm stored once, also when a run is killed while it goes in.
TEST_F(PushJournalTest, TheEarlierBuildsFileAsideIsStoredOnce) {
    constexpr int kAlarms = 4911;
    const std::string earlier = home.documents() + "/" + PushOffline::kEarlierAsideFileName;
    std::string file;
    std::vector<std::string> expected;
    for (int i = 0; i < kAlarms; ++i) {
        // phone, push id, kind, title, text, time, read
        file += std::string(pushtest::kPhone) + "\tA" + std::to_string(i) + "\t0\t火警\t一号楼\\t" + std::to_string(i) +
                "\t2024-05-01\t" + (i % 3 == 0 ? "1" : "0") + "\n";
        expected.push_back("A" + std::to_string(i) + (i % 3 == 0 ? "+" : ""));
    }
    file += std::string(pushtest::kPhone) + "\tCUT\t0\t火";  // cut short
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "a run killed halfway" : "one launch");
        restore(empty(), "");
        {
            std::FILE* f = std::fopen(earlier.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
            std::fclose(f);
        }
        if (killed) {
            ASSERT_EQ(killedHalfwayThroughTheLaunch(kAlarms), 42);
            EXPECT_GT(storedIds().size(), 0u);
            EXPECT_TRUE(std::filesystem::exists(earlier));
        }
        launch();
        const auto stored = storedIds();
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(PushOffline().unreadCount(), kAlarms - (kAlarms + 2) / 3);
        EXPECT_FALSE(std::filesystem::exists(earlier));
        EXPECT_FALSE(std::filesystem::exists(journal()));
    }
}

// Read marks and deletes on alarms still waiting (the store locked) are
// journaled with them: a run killed then leaves them made, counted as made
// while the next launch reads the journal back, and stored so.
TEST_F(PushJournalTest, MarksOnWaitingAlarmsSurviveAKill) {
    const int kAlarms = static_cast<int>(PushOffline::kMaxKeptMessages) + 50;  // some aside too
    restore(empty(), "");
    const int rc = inChild([kAlarms] {
        freshRun();
        pushtest::LockedStore locked;
        locked.block();
        PushOffline run;
        run.insertAll(burstOf("W", 0, 5));
        run.insertAll(burstOf("W", 5, kAlarms - 5));
        const auto kept = run.selectKept();  // newest first
        if (kept.size() != PushOffline::kMaxKeptMessages) return 3;
        const auto idOf = [&](int i) { return kept[kept.size() - 1 - static_cast<std::size_t>(i)].at("id"); };
        run.update(idOf(1));
        run.deleteById(idOf(2));
        run.update(idOf(3));
        run.deleteById(idOf(3));
        if (run.unreadCount() != kAlarms - 3) return 4;
        ::raise(SIGKILL);
        return 5;
    });
    ASSERT_EQ(rc, -SIGKILL);
    EXPECT_TRUE(storedIds().empty());
    {
        // Counted as made while the journal is read back, the store still locked.
        freshRun();
        pushtest::LockedStore locked;
        locked.block();
        ASSERT_TRUE(PushOffline::adoptJournal());
        for (int i = 0; i < 1000 && PushOffline::readingJournal(); ++i)
            os::RunLoop::main().advance(PushOffline::kRetrySeconds);
        EXPECT_EQ(PushOffline::keptCount(), static_cast<std::size_t>(kAlarms - 2));
        EXPECT_EQ(PushOffline().unreadCount(), kAlarms - 3);
        const auto kept = PushOffline().selectKept();
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.back().at("push_id"), "W0");
        EXPECT_EQ(kept[kept.size() - 2].at("push_id"), "W1");
        EXPECT_EQ(kept[kept.size() - 2].at("flag"), "1");
        EXPECT_EQ(kept[kept.size() - 3].at("push_id"), "W4");
    }
    launch();
    std::vector<std::string> expected{"W0", "W1+"};
    for (int i = 4; i < kAlarms; ++i) expected.push_back("W" + std::to_string(i));
    EXPECT_EQ(storedIds(), expected);
    EXPECT_EQ(PushOffline().unreadCount(), kAlarms - 3);
    EXPECT_FALSE(std::filesystem::exists(journal()));
}

// A launch with a full journal and a store that takes writes: a fire
// alarm that comes before the drain has gone far is taken at once, on disk
// (the link is not held behind the backlog's whole drain), and stored after
// the backlog, once; while the store cannot write, the bound holds.
TEST_F(PushJournalTest, AFireAlarmAfterALaunchWithAFullJournalIsTakenAtOnce) {
    pushstore::testing::setJournalLimit(64 * 1024);
    int backlog = 0;
    {
        pushtest::LockedStore locked;
        locked.block();
        PushOffline run;
        // The window's 10,000, then the journal's bound after them.
        while (!PushOffline::keptFull() && backlog < 20000) {
            run.insertAll(burstOf("B", backlog, 100));
            backlog += 100;
        }
        ASSERT_TRUE(PushOffline::keptFull());
        backlog = static_cast<int>(PushOffline::keptCount() - PushOffline::keptUnsaved());
        PushOffline::resetKept();  // the run ends; its journal is full
    }
    freshRun();
    ASSERT_TRUE(PushOffline::adoptJournal());
    PushOffline().insertAll({{"FIRE", "0", "火警", "一号楼", "2024-05-01"}});
    EXPECT_FALSE(PushOffline::keptFull());
    EXPECT_EQ(PushOffline::keptUnsaved(), 0u);
    EXPECT_TRUE(PushOffline::readingJournal());  // the backlog still waits, not yet counted
    launch();
    auto expected = idsOf("B", backlog);
    expected.push_back("FIRE");
    EXPECT_EQ(storedIds(), expected);
}

// Lines go to the journal whole or not at all: a write the disk refuses
// halfway leaves the file at its last whole line, and what it holds reads
// back the same in slices of any size; it is never written over.
TEST_F(PushJournalTest, ARefusedWriteLeavesOnlyWholeLinesThatReadBackInAnySlices) {
    const std::string path = home.path() + "/j.txt";
    const int rc = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited{};
        ::getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = 4000;
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return 1;
        AlarmJournal j(path);
        std::vector<std::string> lines;
        for (int i = 0; i < 100; ++i)
            lines.push_back(AlarmJournal::lineOf({"138", "P" + std::to_string(i), "0", "t\tab", "c\\n" + std::string(30, 'x'), "x", i % 2 == 0}));
        std::vector<std::uint64_t> ends;
        const std::size_t written = j.append(lines, &ends);
        if (written == 0 || written == lines.size() || ends.size() != written || j.end() != ends.back()) return 2;
        if (j.append({lines[0]}) != 0) return 3;  // still no room
        return std::filesystem::file_size(path) == j.end() ? 0 : 4;
    });
    ASSERT_EQ(rc, 0);
    AlarmJournal j(path);
    ASSERT_TRUE(j.adopt());
    EXPECT_EQ(j.lastLineEnd(), j.end());
    std::vector<std::vector<std::string>> reads;
    for (std::size_t slice : {1, 100, 1000, 1 << 20}) {
        std::vector<AlarmJournal::Entry> entries;
        for (std::uint64_t at = j.start(); at < j.end();) {
            const std::uint64_t next = j.read(at, j.end(), slice, entries);
            ASSERT_GT(next, at);
            at = next;
        }
        std::vector<std::string> ids;
        for (const auto& e : entries) {
            ASSERT_EQ(e.alarm.title, "t\tab");
            ASSERT_EQ(e.alarm.read, ids.size() % 2 == 0);
            ids.push_back(e.alarm.pushId);
        }
        reads.push_back(ids);
    }
    ASSERT_GT(reads[0].size(), 10u);
    for (const auto& r : reads) EXPECT_EQ(r, reads[0]);
    EXPECT_EQ(reads[0], idsOf("P", static_cast<int>(reads[0].size())));

    // A journal no launch has read back is never written over: a new one
    // sets it aside whole.
    const auto size = std::filesystem::file_size(path);
    AlarmJournal other(path);
    ASSERT_EQ(other.append({AlarmJournal::lineOf({"138", "N", "0", "t", "c", "x", false})}), 1u);
    EXPECT_EQ(std::filesystem::file_size(path + ".earlier-1"), size);
    EXPECT_EQ(std::filesystem::file_size(path), other.end());
}

}  // namespace journaltest
