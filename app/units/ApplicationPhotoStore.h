#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/Result.h"

namespace ui {
class Image;
}

// The draft of one application form, kept on the device until the server
// has taken the application and each of its photos: one JPEG file per photo
// in Documents and a note in "unit-application.json" (by account, then by
// form: "new" for the new-unit form, "change:<unit id>" for the change of
// one unit), rewritten whole and atomically at every change. A draft is its
// form's alone: its texts, its photos, the send whose answer never came and,
// once the server gave one, the application's id; a submission cut short
// (no network, the app killed) goes on from it.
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
        nlohmann::json texts;           // the form's entries by name (null: none kept)
        // The application text of a send whose answer never came: the server
        // may hold it, so it is what the next send carries, unchanged.
        std::optional<std::string> open;
        // The application texts a send of which went unanswered: the server
        // may hold any of them, and "already have it" answers only those.
        std::vector<std::string> unsure;
        // The first of `photos` went and no answer that could be read came
        // (or the app stopped before it): the server may hold it, so it goes
        // again only on the person's word.
        bool photoOut = false;
        bool empty() const { return id.empty() && !sitePlan && photos.empty() && texts.is_null() && !open; }
        bool operator==(const Note&) const = default;
    };

    // The form key of the new-unit form, and of the change of a unit.
    static std::string newUnitForm() { return "new"; }
    static std::string changeForm(const std::string& unitId) { return "change:" + unitId; }

    ApplicationPhotoStore(std::string account, std::string form)
        : account_(std::move(account)), form_(std::move(form)) {}

    // The form's draft; an empty one when there is none (or it cannot be read).
    Note load() const;
    // Replaces the form's draft (an empty note removes it); the failure when
    // it could not be written, and then the last note stands.
    os::Status save(const Note& note);

    // Writes a picked photo, as its slot shows it, to a new file (JPEG, quality 1.0).
    static os::Result<std::string> keep(const ui::Image& image);
    // Removes a photo's file.
    static void drop(const std::string& path);
    // Removes the application photo files the note names nowhere any more
    // (the server took them just before the app stopped). While the note
    // cannot be read, or one set aside from it is beside it, every file stays.
    static void sweep();
    // The note file.
    static std::string notePath();
    // What the form tells the person of the note as it opens: that it cannot
    // be read and stays as it is (each time), or that a note set aside may
    // have held this form's draft (once for each account and form); "" :
    // nothing.
    std::string noteTrouble() const;

private:
    std::string account_, form_;
};
