/*
 * Keeps observers in one list, in the order they were added, and calls the matching ones on the
 * posting thread. The mutex guards the list and the id counter but is released while a handler
 * runs, so a handler can post, add or remove without deadlock.
 */
#include "os/NotificationCenter.h"

#include <algorithm>

namespace os {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const void* owner, const std::string& name,
                                                               Handler handler) {
    std::lock_guard lock(mu_);
    ObserverId id = next_++;
    // Shared, so a snapshot keeps the handler alive even when its entry is erased during the call.
    entries_.push_back({id, owner, name, std::make_shared<Handler>(std::move(handler))});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mu_);
    std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    std::lock_guard lock(mu_);
    // An empty name matches every entry of the owner.
    std::erase_if(entries_, [&](const Entry& e) { return e.owner == owner && (name.empty() || e.name == name); });
}

void NotificationCenter::postNotification(const std::string& name, nlohmann::json userInfo, std::any object) {
    postNotification(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::postNotification(const Notification& note) {
    // Snapshot first: handlers may add or remove observers while they run.
    std::vector<std::pair<ObserverId, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(mu_);
        for (const auto& e : entries_)
            if (e.name == note.name) targets.emplace_back(e.id, e.handler);
    }
    for (auto& target : targets) {
        const ObserverId id = target.first;  // a plain variable: clang 14 cannot capture bindings
        bool live;
        {
            // Looked up again before each call: an observer that an earlier handler removed is
            // skipped, while one added during this post is not in the snapshot and waits for the
            // next.
            std::lock_guard lock(mu_);
            live = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
        }
        if (live) (*target.second)(note);
    }
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mu_);
    return std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
}

void NotificationCenter::removeAll() {
    std::lock_guard lock(mu_);
    entries_.clear();
}

}  // namespace os
