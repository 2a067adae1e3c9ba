// The categories of the law and common-knowledge lists: the reply read for
// its category names. Only a text gives categories; none holds the separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/ServerReply.h"
#include "os/Json.h"
#include "training/KnowledgeListView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reply = ServerReply::object(std::string(reinterpret_cast<const char*>(data), size));
    if (!reply) return 0;
    auto categories = KnowledgeListView::categoriesOf(*reply);
    if (categories.has_value() != os::Json::value(*reply, "returnStatus").is_string()) std::abort();
    if (categories)
        for (const auto& c : *categories)
            if (c.find(KnowledgeListView::kSeparator) != std::string::npos) std::abort();
    return 0;
}
