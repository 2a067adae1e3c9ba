#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/DateFormat.h"
#include "os/Result.h"

// The records of this phone the server took, remembered for as long as they
// can matter to a lost answer: an identical record of this phone that the
// server lists only later is expected there, and is not taken for one whose
// answer was lost. By account and form (an office form, a service job), each
// record by the digest of its text and when it was taken.
//
// One file per account under the app's documents ("taken-records/"), a line
// a record: a record taken appends its line, so a write costs that line; the
// account's file is rewritten (its own records only) when lines older than
// kDays are a day past it, or past kPerAccount. A record is kept while it is
// within kDays of the clock, or among the last kKeptByOrder taken (the order
// of the file), so a clock moved back or forward forgets none this phone
// took lately; kPerAccount is only there against abuse. A file that cannot
// be read whole (a line that is no record, one cut short by a stop
// mid-write, a file that cannot be opened) is used as far as it can be read,
// and at the next record taken set aside whole ("<name>.unreadable-<time>",
// named in the log) once what could be read is written in its place. The single note of every account an earlier build kept
// ("taken-records.json") is read for an account that has no file of its own
// yet, and removed once nothing in it can matter.
class TakenRecords {
public:
    static constexpr int kDays = 30;
    static constexpr std::size_t kPerAccount = 5000;
    static constexpr std::size_t kKeptByOrder = 500;

    TakenRecords(std::string account, std::string form) : account_(std::move(account)), form_(std::move(form)) {}

    // One more record of the form taken, with this text; the failure when it could not be written.
    os::Status note(const std::string& text);
    // How many records of the form with this text were taken until `cut` (when the list before was
    // read), and after it; only those of the last kDays days by the clock (those stamped ahead of it
    // too), and none before `from` (where the list shows only records of a period: the start of that
    // period). Those kept by order alone count again once the clock is set right.
    struct Times {
        int before = 0, since = 0;
    };
    Times times(const std::string& text, os::DateFormat::TimePoint cut,
                std::optional<os::DateFormat::TimePoint> from = std::nullopt) const;

    // The account's file.
    std::string path() const;
    static std::string folder();
    // The note of every account an earlier build kept.
    static std::string oldNotePath();

private:
    struct Entry {
        std::int64_t at;
        std::string form, text;  // digests
    };
    // The account's records as its file holds them (else as the old note held them);
    // `fromFile`: its own file was there; `fault`: why it could not be read whole ("": it could).
    std::vector<Entry> load(bool* fromFile = nullptr, std::string* fault = nullptr) const;
    // Whether a record taken at `at`, `fromEnd` records before the last, is still kept at `now`.
    static bool kept(std::int64_t at, std::size_t fromEnd, std::int64_t now);
    std::string account_, form_;
};
