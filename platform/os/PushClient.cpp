#include "os/PushClient.h"

#include <algorithm>

#include "os/NotificationCenter.h"
#include "os/RunLoop.h"

namespace os {

namespace {

void postLater(const std::weak_ptr<int>& alive, std::string name, nlohmann::json info = nullptr) {
    RunLoop::main().post([alive, name = std::move(name), info = std::move(info)] {
        if (alive.expired()) return;
        NotificationCenter::defaultCenter().postNotification(name, info);
    });
}

}  // namespace

PushClient& PushClient::shared() {
    static PushClient client;
    return client;
}

void PushClient::registerForRemoteNotificationTypes(unsigned types) {
    registered_ = true;
    types_ = types;
}

void PushClient::unregisterForRemoteNotifications() {
    registered_ = false;
    types_ = 0;
}

void PushClient::setupWithOption(const nlohmann::json& launchOptions) {
    launchOptions_ = launchOptions;
    setUp_ = true;
    if (registrationID_.empty()) registrationID_ = "local-registration";
    postLater(generation_, kNetworkDidSetupNotification);
    postLater(generation_, kNetworkDidRegisterNotification, {{"RegistrationID", registrationID_}});
    postLater(generation_, kNetworkDidLoginNotification);
}

void PushClient::registerDeviceToken(const std::string& token) { deviceToken_ = token; }

void PushClient::setTags(const std::vector<std::string>& tags, const std::string& alias,
                         TagsAliasCallback callback) {
    std::vector<std::string> unique;
    for (const auto& t : tags)
        if (std::find(unique.begin(), unique.end(), t) == unique.end()) unique.push_back(t);
    calls_.push_back({unique, alias});
    int code = kResultOk;
    if (!results_.empty()) {
        code = results_.front();
        results_.pop_front();
    }
    std::weak_ptr<int> alive = generation_;
    RunLoop::main().post([alive, code, unique, alias, callback = std::move(callback)] {
        if (alive.expired() || !callback) return;
        callback(code, unique, alias);
    });
}

void PushClient::deliverMessage(const std::string& title, const std::string& content,
                                const nlohmann::json& extras) {
    postLater(generation_, kNetworkDidReceiveMessageNotification,
              {{"title", title}, {"content", content}, {"extras", extras.is_null() ? nlohmann::json::object() : extras}});
}

void PushClient::closeConnection() { postLater(generation_, kNetworkDidCloseNotification); }

void PushClient::reportError(const nlohmann::json& info) { postLater(generation_, kServiceErrorNotification, info); }

void PushClient::reset() {
    *this = PushClient();
}

}  // namespace os
