#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/PlatformServer.h"

namespace peers {

class SupervisionRoutes;

// The statistics side of the platform server, over a demo set of performed
// supervision ("dc") and patrol ("xc") tasks of two months, plus what was
// committed through the inspection routes (counted as supervision):
//   GET /jd/common/TaskResultList              results, one text split at ","
//   GET /port/SupervisionStatistics/Center     centres ("name": the account)
//   GET /port/SupervisionStatistics/list//<account>   the area tree
//   GET /port/SupervisionStatistics/Censor     inspectors "name,id,name,id,...";
//       "checktype" 1 supervision, 2 patrol, 0 everyone
//   GET /jd/dc/TaskQuery, /jd/xc/TaskQuery     "info" (JSON) filters the tasks:
//       Counties, Street, Community, NetworkUnit (centre), Censor (ids),
//       InspectionResults, WorkdtB..WorkdtE, Keyword (unit name); "pno" pages
//       of ten, newest first; "returnStatus1" [{zs, wjc, hg, gq}] counts all
//   GET /port/SupervisionStatistics/Statistics without "info": unit names;
//       with it: rows {time, name, Censor (the inspector's id), Statisticsfield1, Statisticsfield2} by day
//       or month of the chosen inspectors, or by month of a year's results
// "全部" and "" filter nothing. A malformed "info" is refused.
class StatisticsRoutes {
public:
    enum class Step { Status, Center, Area, Inspectors, Query, Units, Statistics };
    enum class Fault {
        None,
        Drop,           // the connection closes without a reply
        Refuse,         // "returnCode" "1"
        NotJson,        // an HTML page
        TrailingName,   // the inspector text ends with a name without an id
        EmptyCounters,  // "returnStatus1" []
        WrongType,      // "returnStatus" an object where a list or a text belongs
    };
    struct Task {
        std::string id, kind;  // "dc" or "xc"
        std::string unit, county, street, community, centre;
        std::string result, inspector, inspectorId, day;  // day "yyyy-MM-dd"
    };

    // `inspections`: committed inspections count too (may be null).
    static std::shared_ptr<StatisticsRoutes> install(PlatformServer& server,
                                                     std::shared_ptr<SupervisionRoutes> inspections = nullptr);

    // "yyyy-MM-dd" the demo's two months end on (default: today).
    void setToday(const std::string& day);
    // The next `count` requests of that step meet the fault.
    void setFault(Step step, Fault fault, int count = 1);
    // Replace the demo's area tree, unit names or inspector text of a check type.
    void setArea(nlohmann::json tree);
    void setUnits(std::vector<std::string> units);
    void setInspectors(int checktype, std::string text);

    std::vector<Task> tasks(const std::string& kind);
    static std::vector<Task> demoTasks(const std::string& kind, const std::string& today);
    static nlohmann::json demoArea();

private:
    Reply status(const RecordedRequest& r);
    Reply centres(const RecordedRequest& r);
    Reply area(const RecordedRequest& r);
    Reply inspectors(const RecordedRequest& r);
    Reply query(const std::string& kind, const RecordedRequest& r);
    Reply statistics(const RecordedRequest& r);
    bool takeFault(Step step, Fault& fault);
    std::optional<Reply> faultReply(Step step, Fault& fault);
    std::vector<Task> allTasks(const std::string& kind);  // demo + committed, mu_ held

    std::mutex mu_;
    std::string today_;
    std::map<Step, std::pair<Fault, int>> faults_;
    nlohmann::json area_;
    std::vector<std::string> units_;
    std::map<int, std::string> inspectors_;
    std::weak_ptr<SupervisionRoutes> inspections_;
};

}  // namespace peers
