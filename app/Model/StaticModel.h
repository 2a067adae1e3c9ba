#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserLoginModel;
class UserModel;

// The session store: server base address, login identity and user record,
// the same for every screen; plus the URL templates of InterfaceURL.plist.
class StaticModel {
public:
    // "" until a login set it.
    static std::string getServiceIP();
    static void setServiceIP(const std::string& ip);
    static std::shared_ptr<UserLoginModel> getUserLoginModel();
    static void setUserLoginModel(std::shared_ptr<UserLoginModel> model);
    static std::shared_ptr<UserModel> getUserModel();
    static void setUserModel(std::shared_ptr<UserModel> model);

    // The template stored under key in the bundle's InterfaceURL.plist, read
    // anew on every call; nothing when the file or the key is missing.
    static std::optional<std::string> returnPlistUrl(const std::string& key);

    // Host and port ("host:port") that replace the ones of the "url_ServerIP"
    // template (the address service of this run); empty: the template's own.
    static void setAddressServiceHost(const std::string& hostPort);
    static const std::string& addressServiceHost();

    // Fills "%@" (and "%d"/"%i") placeholders of a template in order.
    static std::string fillTemplate(const std::string& format, const std::vector<std::string>& args);

    // Empties the store (a fresh process).
    static void reset();
};
