#pragma once
#include <string>

namespace peers {

class PlatformServer;

// The first stage of the login: a GET that names the address ("host:port")
// of the user's platform server. It is served as a route of a PlatformServer,
// the platform server's own or a separate one.
class AddressService {
public:
    // Path of the service on its server.
    static constexpr const char* kPath = "/ServerIP";

    // Answers kPath on `server` with
    // {"returnCode":"0","returnUrl":returnUrl}, whatever the query.
    static void install(PlatformServer& server, const std::string& returnUrl);
    // The same, naming `server` itself (it must be running).
    static void install(PlatformServer& server);

    // The "url_ServerIP" format for the service on `server`: six text
    // arguments, in order phone, "1", "Apple", "Iphone", "re", "960*640".
    static std::string urlTemplate(const PlatformServer& server);
};

}  // namespace peers
