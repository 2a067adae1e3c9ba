#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "peers/PlatformServer.h"

namespace peers {

// Lists served from data: the rows of a list kept in a data file, filtered by
// what the request asks and cut into pages, as the platform server's list
// requests answer. A route entry of the demo data set holds it under "list":
//   {"path": "/port/fireinmation/*/GetFireData/*/", "list": {
//      "rows": [{...}, ...],
//      "pageSize": 10,                      // absent or 0: the whole list at once
//      "page": "path" | {"param": "pno"},   // "path": the path's last number
//      "queries": [                         // every one must hold for a row
//        {"param": "search", "positions": [{"field": "orgname"}, {"field": "statedesc"}]},
//        {"param": "info", "members": {"Counties": {"field": "Counties"}}},
//        {"param": "Search", "field": "UnitName", "match": "contains"}],
//      "hidden": ["Counties"],              // fields used to filter, not sent
//      "counts": {"TotalCount": {},         // counters of the whole filtered list:
//                 "ExpriedCount": {"field": "LifeCycle", "to": -1}},  // rows whose number is in [from, to]
//      "reply": {"returnMsg": ""}}}         // members of the reply besides "returnStatus"
// A position's text is the query text split at ","; "members" read a JSON
// object text. An empty value matches every row; "match" is "equals"
// (default) or "contains"; "values" maps a sent value to the row's value
// ({"Y": "在线"}). A page past the end, or a page that is no number, is an
// empty list. The reply is {"returnCode": "0", "returnMsg": "", "returnStatus": [...]}.
class ListRoutes {
public:
    // The handler of one "list" object; nothing (with `error` set) when it is malformed.
    static std::optional<PlatformServer::Handler> handler(const nlohmann::json& list, std::string* error = nullptr);

    // The rows the request's queries select, all pages.
    static nlohmann::json matching(const nlohmann::json& list, const RecordedRequest& request);
    // The rows the request selects: its page of them when the list is paged.
    static nlohmann::json select(const nlohmann::json& list, const RecordedRequest& request);
    // Those rows (hidden fields removed) in the reply envelope.
    static Reply answer(const nlohmann::json& list, const RecordedRequest& request);
};

}  // namespace peers
