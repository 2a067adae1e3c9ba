/*
 * Answers list requests from a JSON object: rows are filtered by the request's parameters, cut to
 * one page, stripped of hidden fields and wrapped in a reply. The object's shape is checked once,
 * when the handler is built, and the filtering and paging code relies on that check. answer() gets
 * its rows through select(), which calls matching(); when counters are wanted, answer() calls
 * matching() again for the uncut list. Nothing is kept between requests, since each works on
 * copies of the rows.
 */
#include "peers/ListRoutes.h"

#include <algorithm>
#include <cctype>

namespace peers {

namespace {

using nlohmann::json;

// Empty parts are kept, so a part's index stays its position: "a,,b" gives "a", "" and "b", and an
// empty text gives one empty part.
std::vector<std::string> splitAt(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// Gives a JSON value the form it has in a query, so the two compare as text: the string "5" and
// the number 5 both become 5, and null becomes empty.
std::string textOf(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return v.dump();
}

// One condition on a row: the value sent for it against the row's field.
bool holds(const json& cond, const std::string& sent, const json& row) {
    if (sent.empty() || !cond.is_object()) return true;
    std::string want = sent;
    // A sent value with no entry in "values" is compared as it stands.
    if (auto v = cond.find("values"); v != cond.end() && v->is_object()) {
        auto mapped = v->find(sent);
        if (mapped != v->end() && mapped->is_string()) want = mapped->get<std::string>();
    }
    std::string field = cond.value("field", "");
    // A row without the field counts as holding an empty text, so it fails unless the wanted text
    // was itself mapped to empty.
    auto it = row.find(field);
    std::string have = it == row.end() ? "" : textOf(*it);
    if (cond.value("match", "equals") == "contains") return have.find(want) != std::string::npos;
    return have == want;
}

bool rowMatches(const json& queries, const json& row, const RecordedRequest& request) {
    for (const auto& q : queries) {
        std::string param = q.value("param", "");
        // A parameter the request leaves out puts no condition on the rows.
        if (!request.hasParam(param)) continue;
        std::string text = request.param(param);
        if (auto p = q.find("positions"); p != q.end()) {
            auto parts = splitAt(text, ',');
            // The rule's positions drive the loop: with two positions, "A" leaves the second
            // empty, which matches every row, and in "A,B,C" the "C" is ignored.
            for (std::size_t i = 0; i < p->size(); ++i)
                if (!holds((*p)[i], i < parts.size() ? parts[i] : "", row)) return false;
        } else if (auto m = q.find("members"); m != q.end()) {
            // With exceptions off, unreadable text parses to a discarded value, which is not an
            // object and so falls to the check below.
            auto sent = json::parse(text, nullptr, false);
            if (!sent.is_object()) continue;  // a query that cannot be read filters nothing
            for (const auto& [name, cond] : m->items()) {
                auto v = sent.find(name);
                if (v != sent.end() && !holds(cond, textOf(*v), row)) return false;
            }
        } else if (!holds(q, text, row)) {
            return false;
        }
    }
    return true;
}

// The page asked for: 0 when the list is not paged, -1 when it cannot be read.
long pageOf(const json& list, const RecordedRequest& request) {
    auto pageRule = list.find("page");
    if (pageRule == list.end() || list.value("pageSize", 0) <= 0) return 0;
    std::string text;
    if (pageRule->is_string() && *pageRule == "path") {
        // Later matches overwrite earlier ones, so "/a/3/b/12/" gives "12"; a segment such as "v2"
        // is passed over because it is not all digits.
        for (const auto& part : splitAt(request.path, '/'))
            if (!part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }))
                text = part;
    } else if (pageRule->is_object()) {
        text = request.param(pageRule->value("param", ""));
    }
    // Nine digits at most keep std::stol in range even where long has 32 bits. A sign or a space
    // also makes the page unreadable.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    long page = std::stol(text);
    return page >= 1 ? page : -1;
}

// Returns the first problem found, or an empty text when the list is usable. Later code indexes
// "rows" and reads "param" as text without testing again, so a new key that is read that way needs
// its check here.
std::string checkList(const json& list) {
    if (!list.is_object()) return "\"list\" must be an object";
    if (!list.contains("rows") || !list["rows"].is_array()) return "\"list\" needs \"rows\" (an array)";
    for (const auto& r : list["rows"])
        if (!r.is_object()) return "every row must be an object";
    if (list.contains("pageSize") && !list["pageSize"].is_number_integer()) return "\"pageSize\" must be a number";
    if (auto p = list.find("page"); p != list.end() && !(*p == "path" || (p->is_object() && p->contains("param"))))
        return "\"page\" is \"path\" or {\"param\": NAME}";
    if (auto q = list.find("queries"); q != list.end()) {
        if (!q->is_array()) return "\"queries\" must be an array";
        for (const auto& e : *q)
            if (!e.is_object() || !e.contains("param") || !e["param"].is_string())
                return "every query needs a \"param\" text";
    }
    if (auto r = list.find("reply"); r != list.end() && !r->is_object()) return "\"reply\" must be an object";
    if (auto h = list.find("hidden"); h != list.end() && !h->is_array()) return "\"hidden\" must be an array";
    if (auto c = list.find("counts"); c != list.end()) {
        if (!c->is_object()) return "\"counts\" must be an object";
        for (const auto& [name, rule] : c->items())
            if (!rule.is_object() || (rule.contains("field") && !rule["field"].is_string()) ||
                (rule.contains("from") && !rule["from"].is_number_integer()) ||
                (rule.contains("to") && !rule["to"].is_number_integer()))
                return "every count is {\"field\": NAME, \"from\": N, \"to\": N}";
    }
    return "";
}

// Whether a row counts under a "counts" rule: every row without a field,
// else the rows whose field is a whole number within [from, to].
bool counted(const json& rule, const json& row) {
    if (!rule.contains("field")) return true;
    auto it = row.find(rule["field"].get<std::string>());
    if (it == row.end()) return false;
    std::string text = textOf(*it);
    // Spaces go first, so " -3 " is read as -3.
    std::erase(text, ' ');
    // Skips one leading minus sign in the digit check; a lone "-" is then refused by the length
    // test. The limit of 12 characters keeps std::stoll from overflowing.
    std::size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    if (text.size() <= digits || text.size() > 12 ||
        !std::all_of(text.begin() + long(digits), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    long long value = std::stoll(text);
    // Both ends are inclusive and a missing end is open: with only "to": -1, a field of "-1"
    // counts and "0" does not.
    return (!rule.contains("from") || value >= rule["from"].get<long long>()) &&
           (!rule.contains("to") || value <= rule["to"].get<long long>());
}

}  // namespace

json ListRoutes::matching(const json& list, const RecordedRequest& request) {
    json chosen = json::array();
    json queries = list.value("queries", json::array());
    for (const auto& row : list["rows"])
        if (rowMatches(queries, row, request)) chosen.push_back(row);
    return chosen;
}

json ListRoutes::select(const json& list, const RecordedRequest& request) {
    json chosen = matching(list, request);
    long page = pageOf(list, request);
    if (page == 0) return chosen;
    json cut = json::array();
    std::size_t size = static_cast<std::size_t>(list.value("pageSize", 0));
    if (page < 0) return cut;
    // Pages count from 1: page 3 with a size of 10 starts at row 20 and ends before row 30. Past
    // the last row the loop never runs and the result is an empty array.
    std::size_t from = (static_cast<std::size_t>(page) - 1) * size;
    for (std::size_t i = from; i < chosen.size() && i < from + size; ++i) cut.push_back(chosen[i]);
    return cut;
}

Reply ListRoutes::answer(const json& list, const RecordedRequest& request) {
    json rows = select(list, request);
    // Hidden fields are removed only after select() has filtered on them, and from copies, so the
    // next request can still filter by them.
    if (auto h = list.find("hidden"); h != list.end())
        for (auto& row : rows)
            for (const auto& name : *h)
                if (name.is_string()) row.erase(name.get<std::string>());
    json reply = {{"returnCode", "0"}, {"returnMsg", ""}};
    // The order of writing decides who wins: "reply" may replace the default code and message, a
    // counter replaces a "reply" member of the same name, and "returnStatus" is set last so that
    // it always holds the rows.
    if (auto extra = list.find("reply"); extra != list.end())
        for (const auto& [k, v] : extra->items()) reply[k] = v;
    if (auto counts = list.find("counts"); counts != list.end()) {
        // The rows above are already cut to a page and stripped, while a counter covers all pages
        // and may test a hidden field, so the filter runs again.
        json all = matching(list, request);
        for (const auto& item : counts->items()) {
            const json& rule = item.value();
            // Counters are sent as text, "12" rather than 12.
            reply[item.key()] =
                std::to_string(std::count_if(all.begin(), all.end(), [&](const json& row) { return counted(rule, row); }));
        }
    }
    reply["returnStatus"] = std::move(rows);
    return Reply::json(reply);
}

std::optional<PlatformServer::Handler> ListRoutes::handler(const json& list, std::string* error) {
    if (std::string why = checkList(list); !why.empty()) {
        if (error) *error = why;
        return std::nullopt;
    }
    // The lambda holds its own copy of the list, so the handler may outlive the caller's object.
    return PlatformServer::Handler([list](const RecordedRequest& r) { return answer(list, r); });
}

}  // namespace peers
