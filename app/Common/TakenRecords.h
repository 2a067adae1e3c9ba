#pragma once
#include <cstddef>
#include <string>

#include "os/DateFormat.h"
#include "os/Result.h"

// The records of this phone the server took, remembered for as long as they
// can matter to a lost answer: an identical record of this phone that the
// server lists only later is expected there, and is not taken for one whose
// answer was lost. By account and form (an office form, a service job), each
// record by the digest of its text and when it was taken, in
// "taken-records.json" of the app's documents. Pruned as it is written: the
// last kDays days, kPerForm a form, kPerAccount an account; so a write costs
// a few kilobytes whatever was taken before, and never fails for history.
class TakenRecords {
public:
    static constexpr int kDays = 30;
    static constexpr std::size_t kPerForm = 5;
    static constexpr std::size_t kPerAccount = 100;

    TakenRecords(std::string account, std::string form) : account_(std::move(account)), form_(std::move(form)) {}

    // One more record of the form taken, with this text; the failure when it could not be written.
    os::Status note(const std::string& text);
    // How many records of the form with this text were taken until `cut` (when the list before was
    // read), and after it.
    struct Times {
        int before = 0, since = 0;
    };
    Times times(const std::string& text, os::DateFormat::TimePoint cut) const;

    static std::string notePath();

private:
    std::string account_, form_;
};
