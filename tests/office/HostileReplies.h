#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/PlatformServer.h"

// Replies a hostile or broken server may send, for the tables of the list and
// form tests of the office and training screens.
namespace hostile {

// A reply of returnCode "0" whose first record holds `key` (and "id" "7")
// nested `depth` lists deep: deeper than the parser's limit, such a reply
// cannot be read at all.
inline std::string nestedRecord(const std::string& key, int depth) {
    return R"({"returnCode":"0","id":"7","returnStatus":[{"id":"7",")" + key + R"(":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}]}";
}

inline peers::Reply nested(const std::string& key, int depth = 100000) {
    return peers::Reply::text(nestedRecord(key, depth), "application/json");
}

// An error page where JSON belongs.
inline peers::Reply html() {
    return peers::Reply::text("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
}

inline std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct Page {
    const char* name;
    peers::Reply reply;
};

// Page replies a list cannot read: it says "获取数据失败" and keeps its rows.
inline std::vector<Page> unreadablePages() {
    return {
        {"nested past the limit", nested("title")},
        {"an error page", html()},
        {"records that are no list",
         peers::Reply::json({{"returnCode", "0"}, {"returnStatus", {{"title", "x"}, {"Title", "x"}}}})},
        {"nothing at all", peers::Reply::text("", "application/json")},
        // Rows only count under the envelope's success: none, a refusal, a code of another type.
        {"rows without a code", peers::Reply::json({{"returnStatus", {{{"title", "x"}, {"Title", "x"}}}}})},
        {"rows under a refusal",
         peers::Reply::json({{"returnCode", "1"}, {"returnMsg", ""}, {"returnStatus", {{{"title", "x"}, {"Title", "x"}}}}})},
        {"rows under the number 0",
         peers::Reply::json({{"returnCode", 0}, {"returnStatus", {{{"title", "x"}, {"Title", "x"}}}}})},
        // Past the caps of every list kind (ReplyEnvelope): more rows than any list holds ...
        {"10,001 empty rows", peers::Reply::text(R"({"returnCode":"0","returnStatus":[)" + repeated("{},", 10000) + "{}]}",
                                                 "application/json")},
        // ... more bytes than any list reply (the transfer stops there) ...
        {"a 5 MB title", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", {{{"title", std::string(5 << 20, 'x')}}}}})},
        // ... and, within a page's bytes, a row of another shape with more values than a reply may make.
        {"a row holding 450,000 numbers",
         peers::Reply::text(R"({"returnCode":"0","returnStatus":[{"title":"x","Title":"x","n":[)" + repeated("0,", 449999) +
                                "0]}]}",
                            "application/json")},
    };
}

// A record whose values under `keys` are of every wrong kind in turn: a list
// nested below the limit, an object, a number past any range.
inline nlohmann::json oddRecords(const std::vector<std::string>& keys) {
    nlohmann::json deep = "x";
    for (int i = 0; i < 200; ++i) deep = nlohmann::json::array({deep});
    const nlohmann::json odd[] = {deep, {{"a", {{"b", 1}}}}, 1e300};
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& value : odd) {
        nlohmann::json row = nlohmann::json::object();
        for (const auto& key : keys) row[key] = value;
        rows.push_back(row);
    }
    return rows;
}
// What oddRecords' values show as, in order.
inline const std::vector<std::string> kOddShown{"", "", "1e+300"};

}  // namespace hostile
