// The paging core: arbitrary bytes as the reply to a pull-down and then to a
// pull-up of one list, read as every list reads them (the rows kept, a row's
// values as its cells show them). Nothing may crash or recurse through a reply,
// and only replies with a list of records change the rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/CCSimpleTableViewCellContent.h"
#include "kit/ListTable.h"
#include "kit/PageLoader.h"
#include "kit/ServerReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    PageLoader pages(PageLoader::Settings{});
    std::size_t seen = 0;
    pages.answered = [&](const nlohmann::json& reply, bool) {
        seen += ServerReply::text(reply, "TotalCount").size() + ServerReply::text(reply, "returnMsg").size();
    };
    pages.arrived = [&](const nlohmann::json&, nlohmann::json& rows, bool) {
        if (!rows.is_array()) std::abort();
        for (const auto& row : rows)
            if (!row.is_object()) std::abort();  // the core hands on objects only
    };
    const bool readable = ServerReply::rows(text).has_value();
    pages.pageArrived(true, text, true, "");
    const std::size_t first = pages.rows().size();
    if (!readable && first != 0) std::abort();
    // The same rows again are no further page: the list keeps what it has.
    pages.pageArrived(false, text, true, "");
    if (pages.rows().size() != (readable ? first : 0)) std::abort();

    // Each row as a list cell and a lifecycle tint read it.
    CCSimpleTableViewCellContent cell(ui::Rect(0, 0, 320, 40), {"Title", "Num", "id", "LifeCycle"}, {80, 80, 80, 80});
    std::size_t n = 0;
    for (const auto& row : pages.rows()) {
        if (++n > 64) break;
        cell.reset(row);
        for (std::size_t c = 0; c < 4; ++c) seen += cell.columnText(c).size();
        for (const auto& [key, value] : row.items()) seen += ServerReply::text(row, key).size();
        (void)ListTable::lifeCycleTint(ServerReply::text(row, "LifeCycle"));
    }
    return seen == static_cast<std::size_t>(-1);
}
