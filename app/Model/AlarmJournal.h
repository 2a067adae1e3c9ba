#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pushstore::testing {
struct JournalAccess;
}

// The journal of the alarms the push store has not taken yet: a file beside
// the database, one line an alarm (or a read mark or delete the store could
// not take), appended with write(2) on a descriptor opened O_APPEND, so no
// buffer stands between a write's result and the disk. A line counts only
// once its write succeeded whole; what a refused write left is cut off again.
// Lines are read back from any offset in slices of bounded bytes.
//
// The first line names the journal's generation: the store keeps how far
// into which generation it has stored, in the transaction of the rows.
class AlarmJournal {
public:
    struct Alarm {
        std::string phone, pushId, whereflag, title, content, time;
        bool read = false;
    };
    // One line read back.
    struct Entry {
        // Read / Delete: a mark on a stored row; KeptRead / KeptDelete: one on
        // an alarm still waiting, by the offset of its line.
        enum class Kind { Alarm, Read, Delete, KeptRead, KeptDelete } kind = Kind::Alarm;
        std::uint64_t offset = 0, end = 0;  // of the line, and after it
        Alarm alarm;                        // Kind::Alarm
        long long row = 0;                  // a mark: the stored row's id, or the marked line's offset
    };

    // A line (with its line end) for an alarm, and for a mark (on a stored
    // row, or on the line of an alarm still waiting).
    static std::string lineOf(const Alarm& alarm);
    static std::string markLineOf(Entry::Kind kind, long long row);
    // A line (without its line end); false when it is not one.
    static bool parse(std::string_view line, Entry& entry);

    explicit AlarmJournal(std::string path);
    ~AlarmJournal();
    AlarmJournal(const AlarmJournal&) = delete;
    AlarmJournal& operator=(const AlarmJournal&) = delete;

    // Beside the path: a journal whose head was found damaged, set aside
    // while what it holds is read back, and kept under the second name once
    // it is all stored.
    static constexpr const char* kDamagedSuffix = ".damaged";
    static constexpr const char* kUnreadableSuffix = ".unreadable";

    const std::string& path() const { return path_; }
    // The file open (the path, one set aside, or the earlier build's).
    const std::string& file() const { return file_; }
    // Another path, while the file is not open.
    void setPath(std::string path) {
        if (fd_ < 0) path_ = std::move(path);
    }
    // The earlier build's file of alarms kept aside (lines without a head
    // or a kind), read back when no journal is left.
    void setEarlierPath(std::string path) { earlier_ = std::move(path); }
    // Whether a run left a file to adopt.
    bool anyLeft() const;
    // Opens what a run left, oldest first: the earlier build's file, a
    // journal set aside as damaged, the journal at the path. True when
    // there is one with lines to read. A journal whose head cannot be read
    // is set aside whole and named in the log; its whole lines are read
    // (those that cannot be read are passed over and counted).
    bool adopt();
    // Appends the lines (each ending in '\n'), in order, creating the file
    // with its first line when there is none. Returns how many were written
    // whole; the file ends after the last of them. `ends` gets the offset
    // after each line written.
    std::size_t append(const std::vector<std::string>& lines, std::vector<std::uint64_t>* ends = nullptr);
    // Whole lines from `from` (a line's start) up to `limit`, about
    // `maxBytes` of them (more when one line is longer); returns the offset
    // after the last whole line read. Lines that cannot be read count in
    // `unreadable` and are passed over.
    std::uint64_t read(std::uint64_t from, std::uint64_t limit, std::size_t maxBytes, std::vector<Entry>& out,
                       std::size_t* unreadable = nullptr) const;
    // The line at `at` (a line's start); false when it cannot be read.
    bool readAt(std::uint64_t at, Entry& entry) const;
    // The end of the last whole line (start() when there is none).
    std::uint64_t lastLineEnd() const;
    // Cuts the file at `at` (what follows the last whole line of a run that ended).
    bool cut(std::uint64_t at);
    // Closes the file, left on disk for the next run.
    void close();
    // Closes and removes the file.
    void remove();

    bool open() const { return fd_ >= 0; }
    // The last write was refused (the file could not be made, the disk is
    // full or low, a file-size limit): true until a write goes whole.
    bool refusing() const { return refusing_; }
    std::uint64_t generation() const { return generation_; }
    // After the first line, and the end of the file as written.
    std::uint64_t start() const { return start_; }
    std::uint64_t end() const { return end_; }
    // The disk's last bytes that no line may take (tests set another
    // through Model/testing/PushStoreTesting.h).
    static constexpr std::uint64_t kDefaultMinFreeBytes = 64 * 1024 * 1024;

private:
    friend struct pushstore::testing::JournalAccess;
    static void setMinFreeBytes(std::uint64_t bytes);
    bool create();
    bool adoptFile(const std::string& file, bool earlier);
    std::string path_, file_, earlier_;
    bool keepWhenDone_ = false;  // a damaged journal is kept once stored
    int fd_ = -1;
    std::uint64_t generation_ = 0, start_ = 0, end_ = 0;
    std::uint64_t checkedAt_ = 0;  // end_ when the free disk was last looked at
    bool diskLow_ = false;
    bool broken_ = false;    // a refused write could not be cut off: no more lines
    bool refusing_ = false;  // the last write was refused (said once)
    // The first refusal of a spell is logged; the others are not.
    void refuse(const std::string& why);
};
