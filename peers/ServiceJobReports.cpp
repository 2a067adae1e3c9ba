/*
 * Takes job reports on a submit route and, when a list is asked for, attaches them to the demo's
 * job rows by job number. The newest report visible for a job decides whether an open job appears
 * as finished, so nothing is moved between the stored lists. The setters make the server alter,
 * delay, refuse or misreport what it holds; they share one mutex-guarded State with the route
 * handlers. Counters of arrived reports and answered list requests give these settings their
 * timing.
 */
#include "peers/ServiceJobReports.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>

#include "peers/ImageRoutes.h"

namespace peers {

namespace {
// Used both as the route to serve and as the path looked up among the demo rows, so a spelling
// that differs from the data file leaves that list empty.
constexpr const char* kOnline = "/jd/service/*/Online/";
constexpr const char* kHistory = "/jd/service/*/History/";

// "2026/12/12 11:45" as "2026-12-12 11:45:00"; any other text as it is.
std::string withSeconds(const std::string& time) {
    // Only the length and the two slashes are checked. "2026-12-12 11:45" has dashes already and
    // comes back without seconds.
    if (time.size() != 16 || time[4] != '/' || time[7] != '/') return time;
    std::string out = time + ":00";
    out[4] = out[7] = '-';
    return out;
}

// Each ","-separated piece through `f`.
template <class F>
std::string pieces(const std::string& joined, F f) {
    std::string out, piece;
    // Runs one step past the end so that the last piece is handled too. Empty pieces also go
    // through `f`, which keeps the number of commas: "a,,b" still has three pieces.
    for (std::size_t i = 0; i <= joined.size(); ++i) {
        if (i == joined.size() || joined[i] == ',') {
            out += f(piece);
            if (i != joined.size()) out += ',';
            piece.clear();
        } else {
            piece += joined[i];
        }
    }
    return out;
}

// Rewrites the string members as a server with its own formats might: "2026/12/12 11:45" becomes
// "2026-12-12 11:45:00", and other texts gain a trailing blank. "No" stays exact because list()
// matches reports to jobs by it.
nlohmann::json keptOwnWay(nlohmann::json report) {
    for (auto& [key, value] : report.items()) {
        if (!value.is_string()) continue;
        std::string text = value.get<std::string>();
        if (key == "StartTime" || key == "EndTime")
            value = pieces(text, withSeconds);
        else if (key == "Duration" || key == "Quantity")
            value = pieces(text, [](const std::string& n) {
                // Only pieces made of digits and minus signs gain ".0": "2,1.5" becomes "2.0,1.5",
                // and an empty piece stays empty.
                return !n.empty() && n.find_first_not_of("-0123456789") == std::string::npos ? n + ".0" : n;
            });
        else if (!text.empty() && key != "No")
            value = text + " ";
    }
    return report;
}

// The local time moved by the offset, which may be negative; 3600 gives a clock one hour ahead.
std::string clockText(long offsetSeconds) {
    std::time_t now = std::time(nullptr) + offsetSeconds;
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}
}  // namespace

struct ServiceJobReports::State {
    struct Kept {
        nlohmann::json report;
        int listedFrom = 0;  // the list requests answered before it shows
    };
    mutable std::mutex mu;
    std::vector<Kept> reports;
    std::vector<nlohmann::json> photos;
    // Goes up for each submit request, malformed and refused ones included.
    int arrived = 0;
    // Compared with the value of arrived, which is at least 1 when tested, so 0 refuses nothing.
    int refuseAt = 0;
    int listRequests = 0;
    int lateNext = 0;
    Keeping keeping = Keeping::AsSent;
    // Unset leaves "SubmitTime" as sent, while an offset of 0 stamps the present time.
    std::optional<long> clockOffset;
    ListShape shape = ListShape::Envelope;
    bool photosListed = false;
    std::optional<std::pair<Reply, bool>> nextAnswer;  // the answer, whether it is kept
    nlohmann::json online = nlohmann::json::array(), history = nlohmann::json::array();

    // The caller holds mu.
    void keep(nlohmann::json report) {
        if (keeping == Keeping::OwnWay) report = keptOwnWay(std::move(report));
        if (keeping == Keeping::RewritesNote && report["FaultRRremark"].is_string())
            report["FaultRRremark"] = report["FaultRRremark"].get<std::string>() + "（已审核）";
        // Stamped after the rewriting above, so the time does not get the trailing blank of
        // OwnWay.
        if (clockOffset) report["SubmitTime"] = clockText(*clockOffset);
        // With 4 list requests answered and lateNext 2, listedFrom is 6: the 5th and 6th requests
        // leave the report out and the 7th shows it.
        reports.push_back({std::move(report), listRequests + lateNext});
        lateNext = 0;
    }

    // The demo's rows of one list with the kept reports applied (under mu).
    nlohmann::json list(bool finished) const {
        nlohmann::json rows = nlohmann::json::array();
        for (const nlohmann::json* from : {&online, &history})
            for (nlohmann::json row : *from) {
                if (!row.is_object()) continue;
                const std::string no = row.value("No", "");
                nlohmann::json kept = nlohmann::json::array();
                // Reports are kept in order of arrival, so the last one collected is the newest
                // that is visible yet.
                for (const auto& r : reports)
                    if (r.listedFrom <= listRequests && r.report.value("No", "") == no) kept.push_back(r.report);
                // Rows of the history list are finished whatever their reports say. An open job
                // counts as finished while its newest visible report says "完成", and a later report
                // saying otherwise brings it back.
                const bool done = from == &history || (!kept.empty() && kept.back().value("FinishOrnot", "") == "完成");
                if (done != finished) continue;
                // Replaces any "Reports" the demo row had, with an empty array when none is
                // visible.
                row["Reports"] = std::move(kept);
                if (photosListed) {
                    nlohmann::json listed = nlohmann::json::array();
                    for (const auto& p : photos)
                        if (p.value("Serverid", "") == no) listed.push_back(p);
                    row["Photos"] = std::move(listed);
                }
                rows.push_back(std::move(row));
            }
        return rows;
    }

    // Envelope is the normal answer. The other shapes give a login page with status 200, the real
    // rows followed by 10001 made-up ones, or the rows without a returnCode.
    Reply listReply(nlohmann::json rows) const {
        switch (shape) {
            case ListShape::Envelope: break;
            case ListShape::Html200:
                return Reply::text("<html><head><title>登录</title></head><body>请先登录</body></html>",
                                   "text/html; charset=utf-8", 200);
            case ListShape::PastCap:
                for (int i = 0; i < 10001; ++i) rows.push_back({{"No", "FW-X" + std::to_string(i)}});
                break;
            case ListShape::NoReturnCode: return Reply::json({{"returnStatus", std::move(rows)}});
        }
        return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", std::move(rows)}});
    }
};

std::shared_ptr<ServiceJobReports> ServiceJobReports::install(PlatformServer& server) {
    auto self = std::make_shared<ServiceJobReports>();
    auto state = self->state_ = std::make_shared<State>();
    server.route("GET", "/jd/service/Submit", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        // Counted before any check, so a malformed report also uses up a turn towards the refusal
        // set by refuse().
        const int n = ++state->arrived;
        auto report = nlohmann::json::parse(request.param("info"), nullptr, false);
        if (!report.is_object()) return Reply::json({{"returnCode", "1"}, {"returnMsg", "作业报告格式错误"}});
        // A refused report is not kept, and a reply set by answerNext stays waiting for the next
        // one.
        if (n == state->refuseAt) return Reply::json({{"returnCode", "1"}, {"returnMsg", "作业报告保存失败"}});
        if (auto next = std::move(state->nextAnswer)) {
            // Moving from an optional leaves it engaged, so without the reset each later report
            // would be answered this way too.
            state->nextAnswer.reset();
            if (next->second) state->keep(std::move(report));
            return next->first;
        }
        state->keep(std::move(report));
        return Reply::json({{"returnCode", "0"}, {"returnMsg", "成功"}});
    });
    return self;
}

std::shared_ptr<ServiceJobReports> ServiceJobReports::install(PlatformServer& server, const std::string& dataDir) {
    // Submit is served by the other install; this one adds the demo rows and the two list routes.
    auto self = install(server);
    auto state = self->state_;
    for (const auto& [path, rows] : demoRows(dataDir + "/routes/maintenance-service.json")) {
        if (path == kOnline) state->online = rows;
        if (path == kHistory) state->history = rows;
    }
    for (bool finished : {false, true})
        server.route("GET", finished ? kHistory : kOnline, [state, finished, &server](const RecordedRequest&) {
            Reply reply;
            {
                std::lock_guard lock(state->mu);
                reply = state->listReply(state->list(finished));
                // Counted after the reply is built, so list() sees the number of earlier requests.
                // Both lists share the counter: fetching each once advances it by two.
                ++state->listRequests;
            }
            // Works on the local reply alone, so the lock is already released.
            server.fillMarks(reply);
            return reply;
        });
    return self;
}

void ServiceJobReports::refuse(int nth) {
    std::lock_guard lock(state_->mu);
    // Counted from now: after 3 arrivals, refuse(1) refuses the 4th. A second call replaces the
    // first.
    state_->refuseAt = state_->arrived + nth;
}

void ServiceJobReports::answerNext(Reply reply, bool keep) {
    std::lock_guard lock(state_->mu);
    state_->nextAnswer.emplace(std::move(reply), keep);
}

// Goes through the same keep(), so rewriting, clock and delay apply, but arrived does not change.
// The report must be a JSON object, as list() reads its members by name.
void ServiceJobReports::keepFromElsewhere(nlohmann::json report) {
    std::lock_guard lock(state_->mu);
    state_->keep(std::move(report));
}

void ServiceJobReports::listLate(int listRequests) {
    std::lock_guard lock(state_->mu);
    state_->lateNext = listRequests;
}

void ServiceJobReports::setKeeping(Keeping keeping) {
    std::lock_guard lock(state_->mu);
    state_->keeping = keeping;
}

void ServiceJobReports::setClockOffset(long seconds) {
    std::lock_guard lock(state_->mu);
    state_->clockOffset = seconds;
}

void ServiceJobReports::setListShape(ListShape shape) {
    std::lock_guard lock(state_->mu);
    state_->shape = shape;
}

void ServiceJobReports::listPhotos(ImageRoutes& images) {
    {
        std::lock_guard lock(state_->mu);
        state_->photosListed = true;
    }
    // A weak pointer keeps the upload callback from holding the State alive; once that is gone,
    // uploads are ignored.
    std::weak_ptr<State> weak = state_;
    images.setAccepted([weak](const RecordedRequest& request) {
        auto state = weak.lock();
        if (!state) return;
        auto info = nlohmann::json::parse(request.param("info"), nullptr, false);
        // Only uploads of "Type" "3" are collected here, and list() assigns them to jobs by
        // "Serverid".
        if (!info.is_object() || info.value("Type", "") != "3") return;
        std::lock_guard lock(state->mu);
        state->photos.push_back(std::move(info));
    });
}

// Gives the reports as kept, after any rewriting, including those the lists do not show yet.
std::vector<nlohmann::json> ServiceJobReports::reports() const {
    std::lock_guard lock(state_->mu);
    std::vector<nlohmann::json> out;
    for (const auto& r : state_->reports) out.push_back(r.report);
    return out;
}

std::vector<nlohmann::json> ServiceJobReports::photos(const std::string& job) const {
    std::lock_guard lock(state_->mu);
    std::vector<nlohmann::json> out;
    for (const auto& p : state_->photos)
        if (p.value("Serverid", "") == job) out.push_back(p);
    return out;
}

int ServiceJobReports::arrived() const {
    std::lock_guard lock(state_->mu);
    return state_->arrived;
}

// Both counters run on, and a pending refusal, a pending answer and the demo rows stay. Uploads
// are still collected if listPhotos was called, but rows show them only after it is called again.
void ServiceJobReports::clear() {
    std::lock_guard lock(state_->mu);
    state_->reports.clear();
    state_->photos.clear();
    state_->lateNext = 0;
    state_->keeping = Keeping::AsSent;
    state_->clockOffset.reset();
    state_->shape = ListShape::Envelope;
    state_->photosListed = false;
}

}  // namespace peers
