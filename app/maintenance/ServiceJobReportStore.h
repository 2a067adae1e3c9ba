#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/Result.h"

namespace ui {
class Image;
}

// The job report a screen sent and has not yet seen through, kept on the
// device from the moment it goes until the server is known to hold it and
// each of its photos: one note per account and job in
// "service-job-reports.json" in Documents, rewritten whole and atomically
// at every change, and one JPEG file per photo still to go. A job screen
// opened again, or after the app was stopped, takes the note up before it
// sends anything. The reports taken are remembered apart (TakenRecords); what
// an earlier build kept of them here ("~taken", without bound) is dropped at
// the next write.
class ServiceJobReportStore {
public:
    enum class Stage {
        Sending,         // sent; no answer yet (the app may have stopped meanwhile)
        Unsettled,       // no plain answer came: the server may hold it
        Filed,           // the server holds it; photos are still to go
        PhotoUnsettled,  // ... and the first photo's answer was lost
    };
    struct Photo {
        std::string path, time, description;
        bool operator==(const Photo&) const = default;
    };
    struct Note {
        std::string report;  // the exact text that went
        std::string sentAt;  // when, "yyyy-MM-dd HH:mm:ss"
        Stage stage = Stage::Sending;
        // The same report the server was already known to hold before this
        // send (listed before it went, or taken from this device): those do
        // not count for it. kUnknown: what was there before is not known.
        int heldBefore = 0;
        int nearBefore = 0;  // reports only near it listed before
        nlohmann::json form = nlohmann::json::object();  // the form's entries, to show it again
        std::vector<Photo> photos;                       // still to go, in order
        // The upload descriptions of the photos the server took for this report.
        std::vector<nlohmann::json> photosTaken;
        // The photos of the job listed before the report went, by the
        // upload description of a photo to go (its JSON text): how many
        // plainly alike. Null: not known.
        nlohmann::json photosBefore;
        bool operator==(const Note&) const = default;
    };

    static constexpr int kUnknown = -1;

    ServiceJobReportStore(std::string account, std::string job) : account_(std::move(account)), job_(std::move(job)) {}

    // The job's note; nothing when there is none (or it cannot be read).
    std::optional<Note> load() const;
    // Replaces the job's note (nothing removes it); the failure when it could
    // not be written, and then the last note stands.
    os::Status save(const std::optional<Note>& note);

    // Writes a photo, as its slot shows it, to a new file.
    static os::Result<std::string> keep(const ui::Image& image);
    static void drop(const std::string& path);
    static std::string notePath();

    static const char* stageName(Stage stage);

private:
    std::string account_, job_;
};
