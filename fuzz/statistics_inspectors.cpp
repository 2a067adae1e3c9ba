// The inspector text of the statistics ("name,id,name,id,..."): reading
// never crashes, names and ids stay paired, a choice by any positions
// takes only ids of the list, and a complete text reads back as it came.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "supervision/StatisticsInspectors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (bool keepEmpty : {false, true}) {
        StatisticsInspectors inspectors;
        bool complete = inspectors.read(text, keepEmpty);
        if (inspectors.names().size() != inspectors.ids().size()) std::abort();
        if (complete && keepEmpty) {
            std::vector<std::string> pairs;
            for (std::size_t i = 0; i < inspectors.names().size(); ++i) {
                pairs.push_back(inspectors.names()[i]);
                pairs.push_back(inspectors.ids()[i]);
            }
            if (StatisticsInspectors::joined(pairs) != text) std::abort();
        }
        auto [names, ids] = inspectors.choice({"a"}, {-1, 0, 1 << 20});
        if (names != "a" || !ids.empty()) std::abort();  // no picker shown: no ids
    }
    return 0;
}
