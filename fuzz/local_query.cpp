// The on-device filter of a downloaded list over arbitrary records and
// condition texts. Input: the records (a reply's JSON rows) up to the first
// NUL byte, then condition lines "group<TAB>field<TAB>value" (the group by its
// first byte: exact, normal, between, fuzzy, not_in; a not_in value is a
// comma list). The result is a subset of the records in their order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"
#include "kit/ServerReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto split = input.find('\0');
    std::string recordText(input.substr(0, split));
    std::string_view rest = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    nlohmann::json records = nlohmann::json::array();
    if (auto rows = ServerReply::rows(recordText)) records = *rows;
    else if (auto one = ServerReply::object(recordText)) records.push_back(*one);

    static const char* const kGroups[] = {"exact", "normal", "between", "fuzzy", "not_in"};
    CCMutableDDictionary conditions;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto tab1 = line.find('\t');
        if (line.empty() || tab1 == std::string_view::npos) continue;
        auto tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) continue;
        const char* group = kGroups[static_cast<unsigned char>(line[0]) % 5];
        std::string field(line.substr(tab1 + 1, tab2 - tab1 - 1));
        std::string value(line.substr(tab2 + 1));
        if (std::string_view(group) == "not_in") {
            nlohmann::json list = nlohmann::json::array();
            std::size_t at = 0;
            for (;;) {
                auto comma = value.find(',', at);
                list.push_back(value.substr(at, comma - at));
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            conditions.setValue(list, group, field);
        } else {
            conditions.setValue(value, group, field);
        }
    }

    CCLocalQuery query;
    nlohmann::json result = query.LocalQuery(records, conditions);
    if (!result.is_array() || result.size() > records.size()) std::abort();
    // Every record kept is one of the records, in their order.
    std::size_t at = 0;
    for (const auto& kept : result) {
        while (at < records.size() && records[at] != kept) ++at;
        if (at == records.size()) std::abort();
        ++at;
    }
    for (const auto& r : records) (void)CCLocalQuery::printedForm(r);
    return 0;
}
