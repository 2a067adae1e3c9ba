#pragma once
#include <optional>
#include <string>

#include "os/DateFormat.h"
#include "os/Result.h"

// The office record whose answer was lost, kept on the device until it is
// settled, so that a form left or an app stopped meanwhile settles it before
// anything else is sent: in "office-unsettled.json" of the app's documents,
// by account, then by form, rewritten whole and atomically at every change.
class OfficeUnsettledStore {
public:
    struct Record {
        std::string text;                    // the record text exactly as it went
        os::DateFormat::TimePoint sentAt{};  // when it went
        int known = 0;                       // rows like it this app had seen taken before
        bool operator==(const Record&) const = default;
    };

    OfficeUnsettledStore(std::string account, std::string form)
        : account_(std::move(account)), form_(std::move(form)) {}

    // The form's record, if one is kept (nothing when the note cannot be read).
    std::optional<Record> load() const;
    // Keeps the record (nothing: forgets it); the failure when it could not be written.
    os::Status save(const std::optional<Record>& record);

    static std::string notePath();

private:
    std::string account_, form_;
};
