/*
 * Holds settings as one JSON object in memory and writes the whole object to a file from a
 * background thread. A change updates values_ and raises generation_ under mu_; the writer then
 * wakes, copies the values and writes them with mu_ free, so readers and setters do not wait for
 * the disk. The counters keep written_ <= tried_ <= generation_, and a gap between them marks a
 * pending or failed write. Where both locks are taken, writeMu_ comes before mu_. In a forked
 * child, which has no writer thread, changes are written on the caller's thread.
 */
#include "os/UserDefaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/Json.h"

namespace os {

namespace {

std::mutex& standardMutex() {
    static std::mutex mu;
    return mu;
}

std::unique_ptr<UserDefaults>& standardInstance() {
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

}  // namespace

std::string UserDefaults::standardPath() {
    std::string prefs = FileManager::appendPathComponent(AppHome::library(), "Preferences");
    FileManager::createDirectory(prefs, 0700);
    return FileManager::appendPathComponent(prefs, "defaults.json");
}

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& instance = standardInstance();
    if (!instance) instance = std::make_unique<UserDefaults>(standardPath());
    return *instance;
}

// Destroying the instance writes its pending changes while the mutex is held, so the next
// standard() opens the file after that. References got from standard() earlier are dead from here
// on.
void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex());
    standardInstance().reset();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)), owner_(::getpid()) {
    struct stat st;
    // Only a name that does not exist means a fresh start; other errors go on to the read. lstat
    // also sees a dangling link as present, where stat would report ENOENT.
    if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) return;
    auto text = FileManager::readFile(path_);
    std::string why;
    if (!text) {
        why = text.error();
    } else {
        auto parsed = Json::parse(*text);
        if (parsed && parsed->is_object()) {
            values_ = std::move(parsed).value();
            return;
        }
        why = parsed ? "not an object" : parsed.error();
        // Every setting whole before the fault is used.
        nlohmann::json salvaged = Json::salvage(*text, 1);
        if (salvaged.is_object()) values_ = std::move(salvaged);
    }
    foundUnreadable_ = asidePending_ = true;
    std::fprintf(stderr, "UserDefaults: %s cannot be read whole (%s); %zu settings of it read, the rest lost\n",
                 path_.c_str(), why.c_str(), values_.size());
    // What was read goes in its place, and the file aside.
    std::lock_guard lock(mu_);
    // Counts as a change, so the writer starts even if no setter is ever called.
    changedLocked();
}

UserDefaults::~UserDefaults() {
    {
        std::lock_guard lock(mu_);
        // Set under mu_, so the writer cannot miss the wake-up between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    // After a fork the copied thread object still looks joinable, and destroying it so would end
    // the process. An empty thread is therefore built over it without running its destructor.
    if (writer_.joinable()) {
        if (::getpid() == owner_) writer_.join();
        else new (&writer_) std::thread();  // a forked copy: its writer thread is not in this process
    }
    // Picks up a change the writer had not reached when it saw stopping_.
    writeNow(false);
}

void UserDefaults::changedLocked() {
    ++generation_;
    if (::getpid() != owner_ || stopping_) return;  // a forked copy writes on the caller's thread
    // The new thread waits on mu_ in writerLoop() until the caller lets it go.
    if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
    wake_.notify_all();
}

void UserDefaults::writerLoop() {
    std::unique_lock lock(mu_);
    for (;;) {
        // Compares tried_, not written_: after a failed write written_ stays behind, and the loop
        // would retry without pause.
        wake_.wait(lock, [&] { return stopping_ || tried_ < generation_; });
        if (stopping_) return;
        // writeNow() locks mu_ itself, and the mutex is not recursive.
        lock.unlock();
        writeNow(false);
        lock.lock();
    }
}

Status UserDefaults::writeNow(bool force) {
    // A forked copy has no writer thread, and the lock may have been held by one when it was made.
    std::unique_lock write(writeMu_, std::defer_lock);
    if (::getpid() == owner_) write.lock();
    nlohmann::json snapshot;
    std::uint64_t generation = 0;
    bool aside = false;
    {
        std::lock_guard lock(mu_);
        // With generation_ 5, tried_ 5 and written_ 4, the last write failed: only a forced call
        // goes on.
        if (written_ == generation_ || (!force && tried_ >= generation_)) return succeeded();
        snapshot = values_;
        // Taken under the same lock as the snapshot. A change made during the write raises
        // generation_ past this number and so stays pending.
        generation = tried_ = generation_;
        aside = asidePending_;
    }
    const std::string text = Json::dump(snapshot, 1);
    Status s = succeeded();
    std::string target;
    if (aside) {
        auto moved = FileManager::replaceSettingAside(path_, [&](const std::string&) { return text; }, 0600);
        if (moved) target = moved.value();
        else s = Status::failure(moved.error());
    } else {
        s = FileManager::writeFileAtomically(path_, text, 0600);
    }
    // On failure written_ and asidePending_ stay as they were, so the next try again sets the old
    // file aside first.
    if (!s) {
        std::fprintf(stderr, "UserDefaults: %s\n", s.error().c_str());
        return s;
    }
    if (!target.empty()) std::fprintf(stderr, "UserDefaults: the unreadable %s set aside as %s\n", path_.c_str(), target.c_str());
    std::lock_guard lock(mu_);
    if (!target.empty()) asidePending_ = false, setAside_ = target;
    written_ = std::max(written_, generation);
    return s;
}

std::string UserDefaults::setAsidePath() const {
    std::lock_guard lock(mu_);
    return setAside_;
}

bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    return values_.contains(key);
}

nlohmann::json UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = values_.find(key);
    return it == values_.end() ? nlohmann::json() : *it;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    nlohmann::json v = objectForKey(key);
    if (v.is_boolean()) return v.get<bool>();
    // Compared as a double, so 0.5 is true.
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "YES" || s == "yes" || s == "true" || s == "TRUE" || s == "Y" || s == "y") return true;
        // Any other text counts by its number, so "0" is false.
        return Json::toInteger(v) != 0;
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const { return Json::toInteger(objectForKey(key)); }

double UserDefaults::doubleForKey(const std::string& key) const { return Json::toDouble(objectForKey(key)); }

std::string UserDefaults::stringForKey(const std::string& key) const { return Json::toText(objectForKey(key)); }

void UserDefaults::setBool(bool value, const std::string& key) { store(key, value); }
void UserDefaults::setInteger(std::int64_t value, const std::string& key) { store(key, value); }
void UserDefaults::setDouble(double value, const std::string& key) { store(key, value); }
void UserDefaults::setString(const std::string& value, const std::string& key) { store(key, value); }

void UserDefaults::setObject(const nlohmann::json& value, const std::string& key) {
    if (value.is_null() || value.is_discarded()) {
        removeObjectForKey(key);
        return;
    }
    store(key, value);
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    {
        std::lock_guard lock(mu_);
        // Removing a missing key is no change and causes no write.
        if (values_.erase(key) == 0) return;
        changedLocked();
    }
    // Outside the block above, because writeNow() takes mu_ again.
    if (::getpid() != owner_) writeNow(false);
}

void UserDefaults::store(const std::string& key, nlohmann::json value) {
    {
        std::lock_guard lock(mu_);
        auto it = values_.find(key);
        // Unchanged: nothing to write (unless an earlier write failed).
        if (it != values_.end() && *it == value && written_ == generation_) return;
        values_[key] = std::move(value);
        changedLocked();
    }
    if (::getpid() != owner_) writeNow(false);
}

// Forced, so it repeats a write that failed. It also waits on writeMu_ for one in progress.
Status UserDefaults::synchronize() { return writeNow(true); }

nlohmann::json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mu_);
    return values_;
}

}  // namespace os
