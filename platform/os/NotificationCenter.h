#pragma once
#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace os {

struct Notification {
    std::string name;
    std::any object;          // the sender, when it matters
    nlohmann::json userInfo;  // a dictionary, or null
};

// Named notifications delivered synchronously on the posting thread (the run
// loop's, in the app). Observers are grouped by an owner key so a screen can
// remove all of its own at once.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = std::uint64_t;

    static NotificationCenter& defaultCenter();

    ObserverId addObserver(const void* owner, const std::string& name, Handler handler);
    void removeObserver(ObserverId id);
    // Every observer of `owner`, or only those of one name.
    void removeObserver(const void* owner, const std::string& name = {});
    void postNotification(const std::string& name, nlohmann::json userInfo = nullptr, std::any object = {});
    void postNotification(const Notification& note);
    std::size_t observerCount(const std::string& name) const;
    void removeAll();

private:
    struct Entry {
        ObserverId id;
        const void* owner;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex mu_;
    std::vector<Entry> entries_;
    ObserverId next_ = 1;
};

}  // namespace os
