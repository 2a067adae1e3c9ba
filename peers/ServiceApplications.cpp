/*
 * Answers three GET routes from one State: one turns a sent record into a numbered list row, one
 * merges an evaluation into the row with its number, and one lists the sent rows ahead of the
 * stored ones. The handlers and the public methods take the same mutex, so replies, delays and
 * statuses can be set while the server runs. A list request also brings in evaluations that were
 * stored late, so reading the list changes what the next reading shows. Photos reach a row only
 * after its application was sent, since they are matched by the id given then.
 */
#include "peers/ServiceApplications.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "os/DateFormat.h"
#include "peers/PlatformServer.h"
#include "peers/StoredRows.h"
#include "peers/SentOfficeRecords.h"

namespace peers {

// Owned jointly by the object and the route handlers, which capture the shared_ptr, so the routes
// keep working after the ServiceApplications object is gone.
struct ServiceApplications::State {
    std::mutex mu;
    nlohmann::json stored = nlohmann::json::array();
    nlohmann::json sent = nlohmann::json::array();
    std::set<int> numbers;  // taken, stored and sent
    nlohmann::json evaluations = nlohmann::json::array();
    std::optional<Reply> answerNext;
    const PlatformServer* server = nullptr;  // for the photos' addresses
    StoredRows rows;  // how the records are kept
    std::vector<nlohmann::json> lateEvaluations;  // rows evaluated, shown (by "Num") after a look

    // The reply kept for the next record, or the record's own.
    Reply answer(Reply own) {
        // Called with mu held, after the record has been stored. A refused record returns before
        // reaching this, so the kept reply waits for the next accepted one.
        if (!answerNext) return own;
        Reply r = std::move(*answerNext);
        answerNext.reset();
        return r;
    }
};

namespace {

// An application's number is its day, yyyyMMdd: the day its record was made
// ("Applytime" begins "yyyy-MM-dd"), else today.
int dayNumber(const std::string& applytime) {
    // "2026-03-05 08:10" gives 20260305. A text shorter than ten characters is passed on whole,
    // and one that does not parse falls back to today.
    auto day = os::DateFormat::parse(std::string_view(applytime).substr(0, 10), os::DateFormat::kDate);
    return std::atoi(os::DateFormat::format(day ? *day : os::DateFormat::now(), "yyyyMMdd").c_str());
}

}  // namespace

std::optional<nlohmann::json> ServiceApplications::application(const std::string& recordText) {
    // With exceptions off, a malformed text parses to a discarded value, which is no object and so
    // ends in nullopt as well.
    auto record = nlohmann::json::parse(recordText, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    // A member that is missing or is not a string becomes "", so the row has the same string
    // members whatever was sent.
    auto text = [&](const char* key) {
        auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // The record's "SystemName" becomes the row's "DeviceName". The three "Image..." lists start
    // empty and are filled by takePhoto.
    return nlohmann::json{{"Num", ""},                {"ApplyType", text("Type")},
                          {"Title", text("Title")},           {"Applytime", text("Applytime")},
                          {"Applyuser", text("Applyuser")},    {"Applystatus", "待调度"},
                          {"Faultlocation", text("Faultlocation")}, {"SystemType", text("SystemType")},
                          {"DeviceName", text("SystemName")},  {"Description", text("Description")},
                          {"Priority", text("Priority")},      {"Time", text("Time")},
                          {"Contact", text("Contact")},        {"Address", ""},
                          {"Telno", text("Telno")},            {"Imageurl", ""},
                          {"Imageramker", ""},                 {"Imagetime", ""},
                          {"ProcessingRecords", ""},           {"Proposedmeasures", ""}};
}

std::shared_ptr<ServiceApplications> ServiceApplications::install(PlatformServer& server, const std::string& dataDir) {
    auto self = std::make_shared<ServiceApplications>();
    auto state = self->state_ = std::make_shared<State>();
    std::ifstream in(dataDir + "/routes/office-service.json");
    // A missing or malformed file gives a discarded value, and the stored list then stays an empty
    // array.
    auto routes = nlohmann::json::parse(in, nullptr, false);
    if (routes.is_array())
        for (const auto& r : routes)
            if (r.value("path", "") == "/port/myoffice/applyHis" && r.contains("body"))
                state->stored = r["body"].value("returnStatus", nlohmann::json::array());
    // The stored numbers are taken.
    for (const auto& r : state->stored) {
        std::string no = r.is_object() ? r.value("Num", "") : "";
        // "SQ20260305" takes 20260305. Numbers with another prefix are left out, as they cannot
        // clash with the "SQ" numbers given here.
        if (no.size() > 2 && no.rfind("SQ", 0) == 0) state->numbers.insert(std::atoi(no.c_str() + 2));
    }

    server.route("GET", "/port/myoffice/applyOnline", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        auto made = application(request.param("Putstatusre"));
        if (!made) return Reply::json({{"returnCode", "1"}, {"returnMsg", "申请数据格式错误"}});
        // Numbered as the stored ones are, by its day; a second one of a day
        // takes the next number free.
        int number = dayNumber((*made)["Applytime"].get<std::string>());
        while (!state->numbers.insert(number).second) ++number;
        // The number need not remain a date: a second application of 2026-01-31 gets 20260132,
        // which is free and therefore good enough.
        std::string digits = std::to_string(number);
        (*made)["Num"] = "SQ" + digits;
        (*made)["id"] = digits;
        // The number goes out with blanks around and inside it, as the server writes it.
        state->rows.store(state->sent, *made);
        // 20260305 goes out as " 20 260305 ", while the row keeps "20260305". An upload must name
        // the id without blanks to match in takePhoto.
        return state->answer(Reply::json(
            {{"returnCode", "0"},
             {"returnMsg", ""},
             {"id", " " + digits.substr(0, 2) + " " + digits.substr(std::min<std::size_t>(2, digits.size())) + " "}}));
    });
    server.route("GET", "/port/myoffice/applyHisPut", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        auto evaluation = nlohmann::json::parse(request.param("Status"), nullptr, false);
        // A "Num" that is absent or not a string leaves num empty, and the search below matches no
        // row for an empty number.
        std::string num = evaluation.is_object() && evaluation.value("Num", nlohmann::json()).is_string()
                              ? evaluation["Num"].get<std::string>()
                              : std::string();
        nlohmann::json* row = nullptr;
        // The first match wins, with sent rows before stored ones. The pointer stays good only
        // while the lock is held and neither list grows or shrinks.
        for (auto* list : {&state->sent, &state->stored})
            for (auto& r : *list)
                if (!row && r.is_object() && r.value("Num", "") == num && !num.empty()) row = &r;
        // An evaluation without a row is neither recorded nor allowed to use up the reply set by
        // answerNext.
        if (!row) return Reply::json({{"returnCode", "1"}, {"returnMsg", "未找到该申请"}});
        // Recorded as it was sent, before any reshaping, and at once even when the list is to show
        // it late.
        state->evaluations.push_back(evaluation);
        // Built on a copy, so that the listed row stays as it was if the evaluation is to show
        // late.
        nlohmann::json evaluated = *row;
        evaluated["Applystatus"] = "已评价";
        // Runs after the status is set, so an "Applystatus" inside the evaluation would replace
        // "已评价". "Num" is skipped because it is the key the row is found by.
        for (auto& [key, value] : evaluation.items())
            if (key != "Num") evaluated[key] = value;
        // The whole merged row passes through, including the members that came from the
        // application.
        if (state->rows.reshape) state->rows.reshape(evaluated);
        // Stored late: the list shows it evaluated only after the next look.
        if (state->rows.lateNext) {
            // Good for one record only; the next evaluation goes straight onto its row.
            state->rows.lateNext = false;
            state->lateEvaluations.push_back(std::move(evaluated));
        } else {
            *row = std::move(evaluated);
        }
        return state->answer(Reply::json({{"returnCode", "0"}, {"returnMsg", ""}}));
    });
    const PlatformServer* served = &server;
    // Kept as a plain pointer for takePhoto, so the server must outlive the use of this object.
    state->server = &server;
    server.route("GET", "/port/myoffice/applyHis", [state, served](const RecordedRequest&) {
        std::lock_guard lock(state->mu);
        // The answer is copied before the late evaluations are applied below. An evaluation stored
        // late is therefore missing from this reply and present in the following one.
        nlohmann::json rows = state->sent;
        // The stored photos name the server by its mark.
        for (const auto& r : SentOfficeRecords::withServer(state->stored, *served)) rows.push_back(r);
        state->rows.looked(state->sent);
        // Each waiting copy replaces the whole row with its number, in whichever list holds it.
        for (auto& evaluated : state->lateEvaluations)
            for (auto* list : {&state->sent, &state->stored})
                for (auto& r : *list)
                    if (r.is_object() && r.value("Num", "") == evaluated.value("Num", "")) r = evaluated;
        // Without this, every later list request would put the old copies back and undo a
        // setStatus made since.
        state->lateEvaluations.clear();
        return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", rows}});
    });
    return self;
}

nlohmann::json ServiceApplications::applications() const {
    std::lock_guard lock(state_->mu);
    // An evaluation stored late is not on these rows until a list request has applied it, although
    // evaluations() already has it.
    return state_->rows.held(state_->sent);
}

void ServiceApplications::keepAs(std::function<void(nlohmann::json& row)> reshape) {
    std::lock_guard lock(state_->mu);
    state_->rows.reshape = std::move(reshape);
}

void ServiceApplications::storeLate() {
    std::lock_guard lock(state_->mu);
    state_->rows.lateNext = true;
}

nlohmann::json ServiceApplications::evaluations() const {
    std::lock_guard lock(state_->mu);
    return state_->evaluations;
}

void ServiceApplications::answerNext(Reply reply) {
    std::lock_guard lock(state_->mu);
    // A second call before the next record replaces the reply that was waiting.
    state_->answerNext = std::move(reply);
}

// A number found in neither list changes nothing. Going back to "待评价" removes just the seven
// members named here, so others that an evaluation added stay on the row.
void ServiceApplications::setStatus(const std::string& num, const std::string& status) {
    std::lock_guard lock(state_->mu);
    for (auto* list : {&state_->sent, &state_->stored})
        for (auto& r : *list)
            if (r.is_object() && r.value("Num", "") == num) {
                r["Applystatus"] = status;
                // Waiting for an evaluation again: it carries none.
                if (status == "待评价")
                    for (const char* key : {"Confirm", "Measure", "Efficiency", "Attitude", "Complex", "Result", "Remark"})
                        r.erase(key);
            }
}

void ServiceApplications::takePhoto(const RecordedRequest& request) {
    // Parsed before the lock is taken, as it needs nothing shared. Uploads of another "Type"
    // belong to other lists and are passed over.
    auto info = nlohmann::json::parse(request.param("info"), nullptr, false);
    if (!info.is_object() || info.value("Type", "") != "1") return;
    std::lock_guard lock(state_->mu);
    // Only sent rows are searched, by the id their reply gave; the key order below is address,
    // time, description, as addPhoto expects.
    for (auto& r : state_->sent)
        if (r.value("id", "") == info.value("Serverid", "")) 
            SentOfficeRecords::addPhoto(r, info, {"Imageurl", "Imagetime", "Imageramker"}, ",", *state_->server);
}

}  // namespace peers
