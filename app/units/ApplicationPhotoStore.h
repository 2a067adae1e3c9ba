#pragma once
#include <optional>
#include <string>
#include <vector>

#include "os/Result.h"

namespace ui {
class Image;
}

// The photos of an account's unit application, kept on the device until the
// server has taken each, and how far its submission came: one JPEG file per
// photo in Documents and a note of them in "unit-application.json" (one
// entry per account), rewritten whole and atomically at every change. A
// submission cut short (no network, the app killed) goes on from the note.
class ApplicationPhotoStore {
public:
    struct Photo {
        std::string path, time, description;
        bool operator==(const Photo&) const = default;
    };
    struct Note {
        std::string id;                 // the application's id, once the server took it
        std::optional<Photo> sitePlan;  // goes up with the application
        std::vector<Photo> photos;      // the appearance photos still to go, in order
        bool empty() const { return id.empty() && !sitePlan && photos.empty(); }
        bool operator==(const Note&) const = default;
    };

    explicit ApplicationPhotoStore(std::string account) : account_(std::move(account)) {}

    // The account's note; an empty one when there is none (or it cannot be read).
    Note load() const;
    // Replaces the account's note (an empty note removes it); false when it
    // could not be written, and then the last note stands.
    bool save(const Note& note);

    // Writes a picked photo, as its slot shows it, to a new file (JPEG, quality 1.0).
    static os::Result<std::string> keep(const ui::Image& image);
    // Removes a photo's file.
    static void drop(const std::string& path);
    // Removes the application photo files no note lists any more (the
    // server took them just before the app stopped).
    static void sweep();
    // The note file.
    static std::string notePath();

private:
    std::string account_;
};
