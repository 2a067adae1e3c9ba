// The categories of the law and common-knowledge lists: the reply read for
// its category names. Only a text under the envelope's success gives
// categories; none holds the separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Common/ReplyEnvelope.h"
#include "kit/ServerReply.h"
#include "os/Json.h"
#include "training/KnowledgeListView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reply = ServerReply::object(std::string(reinterpret_cast<const char*>(data), size));
    if (!reply) return 0;
    auto categories = KnowledgeListView::categoriesOf(*reply);
    bool readable = ReplyEnvelope::succeeded(*reply) && os::Json::value(*reply, "returnStatus").is_string();
    if (categories.has_value() != readable) std::abort();
    if (categories)
        for (const auto& c : *categories)
            if (c.find(KnowledgeListView::kSeparator) != std::string::npos) std::abort();
    return 0;
}
