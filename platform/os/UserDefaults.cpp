#include "os/UserDefaults.h"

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

void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex());
    standardInstance().reset();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    if (!FileManager::fileExists(path_)) return;
    auto text = FileManager::readFile(path_);
    if (!text) {
        std::fprintf(stderr, "UserDefaults: %s\n", text.error().c_str());
        return;
    }
    auto parsed = Json::parse(*text);
    if (!parsed || !parsed->is_object()) {
        // Keep running on empty defaults; the next write replaces the file.
        std::fprintf(stderr, "UserDefaults: ignoring unreadable %s\n", path_.c_str());
        return;
    }
    values_ = std::move(parsed).value();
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
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "YES" || s == "yes" || s == "true" || s == "TRUE" || s == "Y" || s == "y") return true;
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
    std::lock_guard lock(mu_);
    if (values_.erase(key) == 0) return;
    dirty_ = true;
    writeLocked();
}

void UserDefaults::store(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mu_);
    auto it = values_.find(key);
    if (it != values_.end() && *it == value && !dirty_) return;
    values_[key] = std::move(value);
    dirty_ = true;
    writeLocked();
}

Status UserDefaults::synchronize() {
    std::lock_guard lock(mu_);
    if (!dirty_) return succeeded();
    return writeLocked();
}

Status UserDefaults::writeLocked() {
    std::string text = Json::dump(values_, 1);
    Status s = FileManager::writeFileAtomically(path_, text, 0600);
    if (s) {
        dirty_ = false;
    } else {
        std::fprintf(stderr, "UserDefaults: %s\n", s.error().c_str());
    }
    return s;
}

nlohmann::json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mu_);
    return values_;
}

}  // namespace os
