#pragma once
#include <functional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace peers {

// How an office peer keeps the records it is sent in its lists (newest
// first): each row may be changed first (the server keeps a field its own
// way), and one may be stored late (its list shows it only from the look
// after the next). Guarded by its peer's lock.
struct StoredRows {
    std::function<void(nlohmann::json&)> reshape;
    bool lateNext = false;
    std::vector<std::pair<nlohmann::json*, nlohmann::json>> late;  // stored, listed after the next look

    // A record stored in front of its list (or held back for the next look).
    void store(nlohmann::json& list, nlohmann::json row) {
        if (reshape) reshape(row);
        if (lateNext) {
            lateNext = false;
            late.emplace_back(&list, std::move(row));
            return;
        }
        list.insert(list.begin(), std::move(row));
    }
    // After a look at the list: what was stored late shows from now on.
    void looked(nlohmann::json& list) {
        for (auto it = late.begin(); it != late.end();) {
            if (it->first != &list) {
                ++it;
                continue;
            }
            list.insert(list.begin(), std::move(it->second));
            it = late.erase(it);
        }
    }
    // The list as the server holds it, late rows too.
    nlohmann::json held(const nlohmann::json& list) const {
        nlohmann::json rows = list;
        for (const auto& [of, row] : late)
            if (of == &list) rows.insert(rows.begin(), row);
        return rows;
    }
};

}  // namespace peers
