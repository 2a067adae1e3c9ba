/*
 * Keeps one Store for the process, built on first use, and reads URL templates from the bundle.
 * ScreenSession::url joins the base address kept here with a template filled by fillTemplate. The
 * two models are shared pointers, so a caller that still holds one keeps it alive after reset.
 */
#include "Model/StaticModel.h"

#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "os/Bundle.h"
#include "os/Json.h"

namespace {

struct Store {
    std::string serviceIP;
    std::shared_ptr<UserLoginModel> login;
    std::shared_ptr<UserModel> user;
    std::string addressHost;
};

Store& store() {
    static Store s;
    return s;
}

// "scheme://host:port/rest" with host:port replaced.
std::string replaceAuthority(const std::string& url, const std::string& hostPort) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    auto start = scheme + 3;
    // Path, query or fragment, whichever comes first, ends the authority; with none of them
    // everything after "://" is replaced.
    auto end = url.find_first_of("/?#", start);
    return url.substr(0, start) + hostPort + (end == std::string::npos ? std::string() : url.substr(end));
}

}  // namespace

std::string StaticModel::getServiceIP() { return store().serviceIP; }
void StaticModel::setServiceIP(const std::string& ip) { store().serviceIP = ip; }
std::shared_ptr<UserLoginModel> StaticModel::getUserLoginModel() { return store().login; }
void StaticModel::setUserLoginModel(std::shared_ptr<UserLoginModel> model) { store().login = std::move(model); }
std::shared_ptr<UserModel> StaticModel::getUserModel() { return store().user; }
void StaticModel::setUserModel(std::shared_ptr<UserModel> model) { store().user = std::move(model); }

std::optional<std::string> StaticModel::returnPlistUrl(const std::string& key) {
    auto list = os::Bundle::main().propertyList("InterfaceURL");
    if (!list.ok() || !list->is_object()) return std::nullopt;
    auto it = list->find(key);
    if (it == list->end() || !it->is_string()) return std::nullopt;
    std::string value = it->get<std::string>();
    // Only this key is redirected, and only while a host is set; scheme and path still come from
    // the plist.
    if (key == "url_ServerIP" && !store().addressHost.empty()) value = replaceAuthority(value, store().addressHost);
    return value;
}

void StaticModel::setAddressServiceHost(const std::string& hostPort) { store().addressHost = hostPort; }
const std::string& StaticModel::addressServiceHost() { return store().addressHost; }

std::string StaticModel::fillTemplate(const std::string& format, const std::vector<std::string>& args) {
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            char c = format[i + 1];
            if (c == '@' || c == 'd' || c == 'i') {
                // A placeholder with no argument left is dropped, and spare arguments are ignored.
                // Inserted text is not scanned again, so the "%20" of an escaped argument
                // survives.
                if (arg != args.end()) out += *arg++;
                ++i;
                continue;
            }
            if (c == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        // A "%" at the very end or before any other character is copied as it stands.
        out += format[i];
    }
    return out;
}

// addressHost is kept, so a redirected address service still applies to the next login.
void StaticModel::reset() {
    Store& s = store();
    s.serviceIP.clear();
    s.login.reset();
    s.user.reset();
}
