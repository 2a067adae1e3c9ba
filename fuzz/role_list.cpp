// The role list of the notification form: the reply read for its role names.
// A refused reply gives none; the names never hold the separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/ServerReply.h"
#include "office/OnlineNotificationView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reply = ServerReply::object(std::string(reinterpret_cast<const char*>(data), size));
    if (!reply) return 0;
    auto roles = OnlineNotificationView::rolesOf(*reply);
    if (roles && ServerReply::text(*reply, "returnCode") != "0") std::abort();
    if (roles)
        for (const auto& role : *roles)
            if (role.find(',') != std::string::npos) std::abort();
    return 0;
}
