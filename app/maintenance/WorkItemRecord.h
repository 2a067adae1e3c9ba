#pragma once
#include <string>
#include <vector>

#include "Common/RecordText.h"

// What a work item's execution reads and sends: its check points from the
// item's "TaskContent" ("Ω" between points, "Φ" between a point's fields)
// and the result record, wrapped as the server wants it.
class WorkItemRecord {
public:
    // One check point; a field the text does not hold is empty.
    struct CheckPoint {
        std::string title, hint, first, second;
    };
    static std::vector<CheckPoint> checkPoints(const std::string& taskContent);
    // title₀Φresult₀Ωtitle₁Φresult₁... (empty without points).
    static std::string taskContent(const std::vector<std::string>& titles, const std::vector<std::string>& results);

    // The 15 keys of a work-item record, in the order sent.
    static const std::vector<std::string>& keys();
    // {"<wrapper>":[{...}]}: the members as compact JSON texts.
    static std::string body(const std::string& wrapper, const RecordText::Members& members);
    // A photo description as it joins the record's lists: without ",".
    static std::string listedDescription(const std::string& text);
    // The number of characters of a UTF-8 text.
    static std::size_t characters(const std::string& text);
};
