/*
 * Tells whether an address reads from the server or changes what it holds, and records callers
 * that state the other kind. kindOf() cuts the address down to its path, matches it against the
 * patterns of table() and takes the most specific row. check() compares that answer with the
 * caller's kind and notes a mismatch, but stops nothing. The notes are shared between threads
 * under one mutex; misuses() copies them and clearMisuses() empties them.
 */
#include "Common/ServerPaths.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <mutex>

#include "Model/StaticModel.h"

namespace {

constexpr RequestKind R = RequestKind::Read;
constexpr RequestKind C = RequestKind::Change;

// A static inside a function is built on first use, and by one thread only, so the lock is ready
// even for a call made while other globals are still being set up.
std::mutex& serverPathsLock() {
    static std::mutex m;
    return m;
}

// Returns the shared list itself, so the caller must hold serverPathsLock() for as long as it uses
// the reference.
std::vector<std::string>& serverPathsNotes() {
    static std::vector<std::string> notes;
    return notes;
}

// Whether the address's query holds the parameter (by its name as sent).
bool hasParameter(const std::string& address, std::string_view name) {
    auto q = address.find('?');
    if (q == std::string::npos) return false;
    std::string_view query(address);
    // Both searches run before the assignment narrows `query`, so their positions count from the
    // start of the address. In "a?id=5#x" the "?" is at 1 and the "#" at 6, which leaves 6 - 1 - 1
    // = 4 characters: "id=5".
    query = query.substr(q + 1, query.find('#', q) == std::string_view::npos ? std::string_view::npos
                                                                                : query.find('#', q) - q - 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // The whole name must match, in the same letter case: "uid=5" does not hold "id". A name
        // without "=" or with an empty value still counts.
        if (pair.substr(0, pair.find('=')) == name) return true;
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return false;
}

}  // namespace

// The list is built once and lives until the program ends, so kindOf() can keep pointers into it.
// A slash at the end of a pattern matters, because it adds an empty last segment. A new request
// needs a row here, or check() notes it as not named. Row order decides only between rows that
// kindOf() ranks equal.
const std::vector<ServerPaths::Entry>& ServerPaths::table() {
    static const std::vector<Entry> t = {
        // Login and the session.
        {"ServerIP", R},  // the address service: the server's base address
        {"service/", R},  // the second login stage (it reads the user's record)
        {"port/phoneService", C},  // the position report: the server keeps it

        // Unit records.
        {"port/management/NetworkingUnits", R},
        {"port/management/NetworkingUnits/*/", R},
        {"port/management/NetworkingUnits/*/Equipment", R},
        {"port/management/NetworkingUnits/*/FloorPlan", R},
        {"port/management/NetworkingUnits/Constructions", R},
        {"port/management/NetworkingUnits/Equipment", R},
        {"port/management/NetworkingUnits/FloorPlan", R},
        {"port/management/NetworkingUnits/Gateway/*/null", R},
        {"port/management/NetworkingUnits/Planlist", R},
        {"port/management/NetworkingUnits/*/BasicInfo/*/", R},
        {"port/management/Equipment/Tag/*/", R},
        {"port/management/FireDisaster", R},
        {"port/management/VkeySite", R},
        {"port/management/networkOnline/*/", R},
        {"port/management/networkOnlineCondition", R},
        {"port/management/networkOnlineDetail", R},
        {"port/certification/*/", R},
        // The unit applications: the area's rows, the records, a new
        // application and the approval (a decision the server keeps).
        {"port/requestschanged/*/AddRequest/", R},
        {"port/requestschanged/*", R},
        {"port/requestschanged/*/AddCommit", C},
        {"port/requestschanged/*/*/Detail/*/*/*/", C},

        // Monitoring.
        {"port/fireinmation/*/FireData", R},
        {"port/fireinmation/*/FireDataHistory", R},
        {"port/fireinmation/*/FirefaultHistory", R},
        {"port/fireinmation/*/GetFireCondition", R},
        {"port/fireinmation/*/GetFireConditionHistory", R},
        {"port/fireinmation/*/GetFireData/*/", R},
        {"port/fireinmation/*/GetFireDataHistory/*/", R},
        {"port/fireinmation/*/GetFirefaultConditionHistory", R},
        {"port/fireinmation/*/GetFirefaultHistory/*/", R},
        {"port/fireinmation/*/GetRealtimestatus/*/", R},
        {"port/fireinmation/*/GetRealtimestatusCondition", R},
        {"port/fireinmation/*/Getfirefault/*/", R},
        {"port/fireinmation/*/GetfirefaultCondition", R},
        {"port/fireinmation/*/Getmonitor/*/", R},
        {"port/fireinmation/*/GetmonitorCondition", R},
        {"port/fireinmation/*/firefault", R},
        {"port/fireinmation/*/monitor", R},
        {"port/fireinmation/HisRealtimestatus", R},
        {"port/fireinmation/Realtimestatus/", R},
        {"port/firehistory", R},
        {"port/videocamera", R},

        // Supervision: the tasks, a temporary task (a GET that makes one),
        // the inspection result, the history and the statistics.
        {"port/mytask/onlinework/*", R},
        {"port/fireinmation/GetJdcfgitem", C},
        {"port/mytask/onlinework/", C, "Committee"},  // the inspection result (its list: an account's)
        {"port/mytask/getworkdata/*", R},
        {"port/mytask/getworkdata/*/*", R},
        {"ad/SupervisionHistoryListActivity/init", R},
        {"jd/dcxc/TaskDetail", R},
        {"jd/dc/TaskQuery", R},
        {"jd/xc/TaskQuery", R},
        {"jd/common/TaskResultList", R},
        {"port/SupervisionStatistics/Center", R},
        {"port/SupervisionStatistics/Censor", R},
        {"port/SupervisionStatistics/Statistics", R},
        {"port/SupervisionStatistics/list/*/*", R},

        // Office.
        {"port/myoffice/applyOnline", C},
        {"port/myoffice/applyOnline/Systemtype", R},
        {"port/myoffice/applyHis", R},
        {"port/myoffice/applyHisPut", C},
        {"port/myoffice/OnlineNotification", C},
        {"port/myoffice/OnlineNotification/RoleTypes", R},
        {"port/myoffice/notificationRecord", R},
        {"port/myoffice/BenotificationRecord", R},
        {"port/myoffice/BenotificationRecord", C, "id"},  // marks one notification read
        {"port/AttendancePut", C},
        {"port/AttendanceGet", R},
        {"port/complaint/Commit", C},
        {"port/complaint/*/Record/", R},
        {"port/ImageUpload", C},  // every photo

        // Information and training; the read and download counts are kept.
        {"port/fireinformation/*/*/*", R},
        {"port/fireinformation/*/*", R},
        {"port/FireTrainExam/FiretTrainDirectory", R},
        {"port/train/courseware/*/Description/", R},
        {"port/train/courseware/*/Read/", C},
        {"port/train/courseware/*/Download/", C},
        {"port/train/exam/*/*/*/", R},
        {"port/train/rule/*/", R},
        {"port/train/scene/*/", R},

        // Maintenance.
        {"jd/weihu/*/Online/", R},
        {"jd/weihu/*/History/", R},
        {"jd/weihu/*/TaskList/*/", R},
        {"jd/weihu/bujian/*/", C},
        {"jd/service/*/Online/", R},
        {"jd/service/*/History/", R},
        {"jd/service/Submit", C},

        // Live video: a snapshot the server keeps.
        {"jd/video/savevideo", C},
    };
    return t;
}

// Compares segment by segment. A "*" stands for exactly one whole segment and never spans a slash.
bool ServerPaths::matches(std::string_view pattern, std::string_view path) {
    for (;;) {
        const auto p = pattern.find('/');
        const auto s = path.find('/');
        const std::string_view head = pattern.substr(0, p), segment = path.substr(0, s);
        if (head != "*" && head != segment) return false;
        // At least one side has no slash left, so the two are equal only when both ended together.
        // "port/firehistory" therefore does not match "port/firehistory/".
        if (p == std::string_view::npos || s == std::string_view::npos) return p == s;
        pattern.remove_prefix(p + 1);
        path.remove_prefix(s + 1);
    }
}

std::string ServerPaths::pathOf(const std::string& address) {
    std::string path = address;
    const std::string base = StaticModel::getServiceIP();
    // The configured base goes first, since it may hold part of a path besides the host. An empty
    // base is passed over because every text starts with it.
    if (!base.empty() && path.starts_with(base)) {
        path.erase(0, base.size());
    } else {
        const auto scheme = path.find("://");
        if (scheme != std::string::npos) {
            // Searching from three past the scheme skips the slashes of "://", so the one found
            // ends the host. With none there, the path is empty.
            const auto slash = path.find('/', scheme + 3);
            path = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        }
    }
    // The query goes here, so a parameter plays no part in matches(); kindOf() looks for it in the
    // full address. With neither mark, the text stays whole.
    path = path.substr(0, path.find_first_of("?#"));
    while (path.starts_with('/')) path.erase(0, 1);
    return path;
}

std::optional<RequestKind> ServerPaths::kindOf(const std::string& address) {
    // The entry naming most of the request wins: one for a parameter over
    // one without, then "port/mytask/onlinework/" over
    // "port/mytask/onlinework/*" (a "*" may stand for an empty segment).
    const std::string path = pathOf(address);
    const Entry* best = nullptr;
    std::ptrdiff_t fewest = 0;
    for (const Entry& e : table()) {
        if (!matches(e.pattern, path)) continue;
        // A row that names a parameter is out when the address lacks it. "port/mytask/onlinework/"
        // without "Committee" is then left to the row ending in "*", and is a read.
        if (e.withParameter && !hasParameter(address, e.withParameter)) continue;
        const std::string_view pattern = e.pattern;
        // Taking off 100 puts a row with a parameter ahead of one without, as long as patterns
        // hold far fewer stars than that. With "Committee" present, "port/mytask/onlinework/"
        // scores 0 - 100 = -100 against 1 for the "*" row, so it is a change.
        const auto stars = std::count(pattern.begin(), pattern.end(), '*') - (e.withParameter ? 100 : 0);
        // The comparison is strict, so the earlier row stays on a tie.
        if (!best || stars < fewest) best = &e, fewest = stars;
    }
    if (!best) return std::nullopt;
    return best->kind;
}

void ServerPaths::check(const std::string& address, RequestKind kind) {
    const auto named = kindOf(address);
    // An empty optional equals no kind, so an address without a row goes on to be noted whichever
    // kind the caller gave.
    if (named == kind) return;
    // Only the path goes into the note, which keeps parameter values out of the list and the error
    // output.
    std::string note = std::string(kind == RequestKind::Read ? "read " : "change ") + pathOf(address) +
                       (named ? ": named as the other kind" : ": not named");
    std::fprintf(stderr, "server paths: %s\n", note.c_str());
    // Taken after the note is built and printed, so the lock is held for the push alone. Repeated
    // mismatches each add a note, and the list grows until clearMisuses().
    std::lock_guard lock(serverPathsLock());
    serverPathsNotes().push_back(std::move(note));
}

std::vector<std::string> ServerPaths::misuses() {
    std::lock_guard lock(serverPathsLock());
    // The copy is made before the guard lets go, so the caller can read it while other threads add
    // notes.
    return serverPathsNotes();
}

void ServerPaths::clearMisuses() {
    std::lock_guard lock(serverPathsLock());
    serverPathsNotes().clear();
}
