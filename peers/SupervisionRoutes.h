#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/PlatformServer.h"

namespace peers {

// The inspection side of the platform server, with state:
//   GET  /port/mytask/onlinework/<account>   the account's open tasks
//   POST /port/mytask/onlinework/            a result record (body JSON);
//        one record per TaskId: a repeat replaces it and counts once (or
//        is ignored, setIgnoreRepeats)
//   GET  /port/fireinmation/GetJdcfgitem     a temporary task for a unit
//   POST /port/ImageUpload?info=<json>       a photo; Type "6" photos are
//        kept once per owner and content and served back in ImageUrl
//   GET  /port/mytask/getworkdata/<account>[/<unit>]   the performed
//        inspections, paged ("page", "pagesize") and filtered, with counters
//   GET  /ad/SupervisionHistoryListActivity/init   the history's filter lists
//   GET  /jd/dcxc/TaskDetail?id=             one performed inspection: a
//        committed record, or the demo's (its findings follow its result)
// Each account gets a dozen demo tasks on first use: every result colour, a
// re-check task, two due within three days, overdue ones; one unit has none.
class SupervisionRoutes {
public:
    // A fault the next matching requests meet.
    // StoreThenStall: a commit is kept, but its answer never comes (the
    // sender times out); other requests meet it as Stall. StoreNoEnvelope:
    // a commit is kept and answered 200 with JSON that holds no
    // "returnCode" (as a gateway in front of the server may); other
    // requests get that JSON.
    enum class Fault { None, RefuseCommit, Stall, Drop, NotJson, EmptyStatus, StoreThenStall, StoreNoEnvelope };

    static std::shared_ptr<SupervisionRoutes> install(PlatformServer& server);

    // "yyyy-MM-dd" the demo deadlines count from (default: today).
    void setToday(const std::string& day);
    // The next `count` requests of task lists, commits and photos meet the fault.
    void setFault(Fault fault, int count = 1);
    // The nth photo upload from now (1-based) is refused; 0: none.
    void refusePhoto(int nth);
    // From the nth photo upload from now (1-based) on, every photo request
    // closes its connection without a reply; 0: none.
    void dropPhotosFrom(int nth);
    // A record for a task already held is answered returnCode "0",
    // "重复提交，已忽略", and the held record stays (as some servers do).
    void setIgnoreRepeats(bool on);

    // State, for tests.
    std::vector<nlohmann::json> tasks(const std::string& account);
    void setTasks(const std::string& account, std::vector<nlohmann::json> tasks);
    std::map<std::string, nlohmann::json> records();  // by TaskId
    int commits();                                    // record requests accepted (repeats included)
    struct Photo {
        std::string owner, description, time, bytes;
    };
    std::vector<Photo> photos();  // kept photos, in arrival order
    int photoUploads();           // photo requests accepted (repeats included)
    // The inspections committed here, one row each as the statistics read
    // them: TaskId, NetworkingUnits, UnitId, Community, InspectionResults,
    // CheckType, CheckContact (the committing account), CheckTime (today).
    std::vector<nlohmann::json> performed();

    // Where a detail asked for by an id this side does not hold is looked
    // for: the list row of that id (TaskId, NetworkingUnits, InspectionResults,
    // CheckContact, CheckTime, ...), or nothing. Called without the routes' lock.
    using DetailSource = std::function<std::optional<nlohmann::json>(const std::string& id)>;
    void addDetailSource(DetailSource source);

    static std::vector<nlohmann::json> demoTasks(const std::string& account, const std::string& today);
    // The demo's performed inspections before anything is committed, newest first.
    static std::vector<nlohmann::json> demoHistory(const std::string& today);
    static const char* const kUnitWithoutTasks;
    // "yyyy-MM-dd" days from `day`, and today's date.
    static std::string addDays(const std::string& day, int days);
    static std::string localToday();
    // The person behind a demo account ("demo" → "演示用户"); another account as it is.
    static std::string personName(const std::string& account);

private:
    Reply taskList(const RecordedRequest& r);
    Reply commit(const RecordedRequest& r);
    Reply photo(const RecordedRequest& r);
    Reply temporaryTask(const RecordedRequest& r);
    Reply history(const RecordedRequest& r);
    Reply detail(const RecordedRequest& r);
    bool takeFault(Fault& fault);
    std::string base() const;  // "http://127.0.0.1:PORT/"
    static Reply faulty(Fault fault, Reply normal);
    std::vector<nlohmann::json>& accountTasks(const std::string& account);

    std::mutex mu_;
    std::string today_;
    Fault fault_ = Fault::None;
    int faultCount_ = 0;
    int photoCount_ = 0;
    int refusePhotoAt_ = 0;
    int dropPhotosAt_ = 0;
    int commits_ = 0;
    bool ignoreRepeats_ = false;
    std::map<std::string, std::vector<nlohmann::json>> tasks_;
    std::map<std::string, nlohmann::json> records_;
    std::map<std::string, nlohmann::json> recordTasks_;  // the task each record answered
    std::vector<Photo> photos_;
    std::set<std::string> photoKeys_;
    struct PhotoPlace {
        std::string description, time, url;  // url: "" until the photo came
    };
    std::map<std::string, std::vector<PhotoPlace>> photoPlaces_;  // by TaskId, in the form's order
    std::vector<DetailSource> sources_;
    PlatformServer* host_ = nullptr;
};

}  // namespace peers
