/*
 * Checks the life of a service application on a PlatformServer with demo data: sent through
 * applyOnline, listed by applyHis, evaluated through applyHisPut. The handle that install()
 * returns gives a second view, holding only what was sent, and lets a test change how the server
 * behaves: replace an answer, alter a row as it is kept, or list a record late. Rows are found by
 * position, newest first, or by Num, so the order of sends and list reads matters throughout.
 */
#include "peers/ServiceApplications.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/JsonGet.h"
#include "peers/PlatformServer.h"

namespace {

using nlohmann::json;

using peerstest::get;

// "SQ" and the day of the application, as the stored ones read.
std::string dayNumber(const json& application) {
    // The first ten characters are the date: "2026-12-12 10:30" gives "2026-12-12", and without
    // its dashes "SQ20261212". A row without Applytime yields just "SQ", which then fails the
    // comparison.
    std::string day = application.value("Applytime", "").substr(0, 10);
    std::erase(day, '-');
    return "SQ" + day;
}

TEST(ServiceApplications, ASentApplicationLeadsTheDemoListNumberedByItsDayAsTheStoredOnes) {
    peers::PlatformServer server;
    std::vector<std::string> errors;
    ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
    auto applications = peers::ServiceApplications::install(server, peers::demoDataDir());
    ASSERT_TRUE(server.start());

    json before = get(server, "/port/myoffice/applyHis", {{"name", "demo"}});
    ASSERT_TRUE(before.is_object());
    std::size_t stored = before["returnStatus"].size();
    ASSERT_GT(stored, 0u);
    // Shows that the stored rows follow the numbering rule before a sent one is held to it.
    for (const auto& a : before["returnStatus"]) EXPECT_EQ(a.value("Num", ""), dayNumber(a));

    json record = {{"SystemType", "防排烟系统"}, {"Type", "维修"}, {"Title", "风机 & 阀门"}, {"SystemName", "排烟风机"},
                   {"Applytime", "2026-12-12 10:30"}, {"Contact", "张伟"}};
    json reply = get(server, "/port/myoffice/applyOnline", {{"Putstatusre", record.dump()}});
    EXPECT_EQ(reply.value("returnCode", ""), "0");
    // Compared exactly, blanks included, while the row in the list carries the same digits without
    // blanks.
    EXPECT_EQ(reply.value("id", ""), " 20 261212 ");  // its day
    EXPECT_EQ(get(server, "/port/myoffice/applyOnline", {{"Putstatusre", "<not json>"}}).value("returnCode", ""), "1");

    json after = get(server, "/port/myoffice/applyHis", {{"name", "demo"}})["returnStatus"];
    ASSERT_EQ(after.size(), stored + 1);
    EXPECT_EQ(after[0].value("Num", ""), "SQ20261212");
    EXPECT_EQ(after[0].value("Title", ""), "风机 & 阀门");
    // Sent as SystemName, listed as DeviceName. The status checked next was not sent at all: the
    // server sets it.
    EXPECT_EQ(after[0].value("DeviceName", ""), "排烟风机");
    EXPECT_EQ(after[0].value("Applystatus", ""), "待调度");
    EXPECT_EQ(after[1], before["returnStatus"][0]);

    // A day whose number is taken (sent or stored) gives the next one free.
    for (auto [time, number] : {std::pair{"2026-12-12 16:00", "SQ20261213"}, {"2026-12-03 09:00", "SQ20261204"}}) {
        // The first send took 12-12, so the second application of that day becomes 20261213. A
        // stored row holds 12-03, so that one becomes 20261204. It still leads the list, which
        // goes by the order of sending and not by number.
        record["Applytime"] = time;
        ASSERT_EQ(get(server, "/port/myoffice/applyOnline", {{"Putstatusre", record.dump()}}).value("returnCode", ""), "0");
        EXPECT_EQ(get(server, "/port/myoffice/applyHis", {{"name", "demo"}})["returnStatus"][0].value("Num", ""), number);
    }
    server.stop();
}


// What the settling of a lost answer relies on: a record kept whose answer
// is replaced, its photo in its row, and an evaluation on the application's row.
TEST(ServiceApplications, KeepsWhatALostAnswerLeavesAndListsItsPhotoAndEvaluation) {
    peers::PlatformServer server;
    ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
    auto applications = peers::ServiceApplications::install(server, peers::demoDataDir());
    ASSERT_TRUE(server.start());

    // Replaces the answer to the next request only. The empty body does not parse, so the sender
    // sees a discarded value although the record is stored.
    applications->answerNext(peers::Reply::text("", "application/json"));
    json record = {{"Title", "丢失答复"}, {"Applytime", "2026-12-12 10:30"}};
    EXPECT_TRUE(get(server, "/port/myoffice/applyOnline", {{"Putstatusre", record.dump()}}).is_discarded());
    // Counts sent applications only; the demo rows in the list are not among them.
    ASSERT_EQ(applications->applications().size(), 1u);
    json row = get(server, "/port/myoffice/applyHis")["returnStatus"][0];
    EXPECT_EQ(row.value("Title", ""), "丢失答复");
    EXPECT_EQ(row.value("id", ""), "20261212");
    // The next one is answered as usual.
    record["Title"] = "照常";
    EXPECT_EQ(get(server, "/port/myoffice/applyOnline", {{"Putstatusre", record.dump()}}).value("returnCode", ""), "0");

    peers::RecordedRequest photo;
    // Serverid ties a photo to its application by the row's id, not by its Num.
    photo.params.insert({"info", R"({"ImageDescription":"一号","Imagetime":"2026-12-12 10:30","Type":"1","Serverid":"20261212"})"});
    applications->takePhoto(photo);
    // insert() does not overwrite an info already there, so the first one has to go before the
    // second is given.
    photo.params.clear();
    photo.params.insert({"info", R"({"ImageDescription":"二号","Imagetime":"2026-12-12 10:31","Type":"1","Serverid":"20261212"})"});
    applications->takePhoto(photo);
    // The application sent since then is row 0, so the one with the photos has moved to row 1.
    row = get(server, "/port/myoffice/applyHis")["returnStatus"][1];
    // Descriptions and times are joined by commas in the same order, so the nth of one belongs to
    // the nth of the other.
    EXPECT_EQ(row.value("Imageramker", ""), "一号,二号");
    EXPECT_EQ(row.value("Imagetime", ""), "2026-12-12 10:30,2026-12-12 10:31");

    // An evaluation finds its application by Num, here one of the demo rows.
    json evaluation = {{"Efficiency", "满意"}, {"Remark", "好"}, {"Num", "SQ20261128"}};
    EXPECT_EQ(get(server, "/port/myoffice/applyHisPut", {{"Status", evaluation.dump()}}).value("returnCode", ""), "0");
    // No application has this number, so the evaluation is refused and not kept, as the count of
    // one below shows.
    EXPECT_EQ(get(server, "/port/myoffice/applyHisPut", {{"Status", json({{"Num", "SQ1"}}).dump()}}).value("returnCode", ""), "1");
    ASSERT_EQ(applications->evaluations().size(), 1u);
    // Kept in a named value because the loop runs over a reference into it, which would dangle if
    // taken from a temporary.
    const json listed = get(server, "/port/myoffice/applyHis");
    for (const auto& r : listed["returnStatus"])
        if (r.value("Num", "") == "SQ20261128") {
            EXPECT_EQ(r.value("Applystatus", ""), "已评价");
            EXPECT_EQ(r.value("Remark", ""), "好");
        }
    server.stop();
}

// A server that keeps what it is sent its own way, or a moment late: the
// row as changed, and a record stored late (an application or an
// evaluation) listed only from the look after the next.
TEST(ServiceApplications, KeepsRowsItsOwnWayAndListsALateOneAfterTheNextLook) {
    peers::PlatformServer server;
    ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
    auto applications = peers::ServiceApplications::install(server, peers::demoDataDir());
    ASSERT_TRUE(server.start());
    // Each call fetches the list anew and so counts as one look at it, which matters once
    // storeLate() is in play.
    auto first = [&] { return get(server, "/port/myoffice/applyHis")["returnStatus"][0]; };

    // The hook edits the row the server keeps, so "10:30" is listed as "10:30:00". It stays in
    // force until nullptr takes it off.
    applications->keepAs([](json& row) { row["Applytime"] = row.value("Applytime", "") + ":00"; });
    json record = {{"Title", "带秒"}, {"Applytime", "2026-12-12 10:30"}};
    ASSERT_EQ(get(server, "/port/myoffice/applyOnline", {{"Putstatusre", record.dump()}}).value("returnCode", ""), "0");
    EXPECT_EQ(first().value("Applytime", ""), "2026-12-12 10:30:00");
    applications->keepAs(nullptr);

    applications->storeLate();
    record["Title"] = "迟存";
    ASSERT_EQ(get(server, "/port/myoffice/applyOnline", {{"Putstatusre", record.dump()}}).value("returnCode", ""), "0");
    EXPECT_EQ(applications->applications().size(), 2u);  // held all the same
    // The two equal calls are two looks: the first still misses the late record, the second shows
    // it. Another fetch of the list between them would use up the look that must miss it.
    EXPECT_EQ(first().value("Title", ""), "带秒");
    EXPECT_EQ(first().value("Title", ""), "迟存");

    applications->storeLate();
    json evaluation = {{"Remark", "迟评"}, {"Num", "SQ20261128"}};
    ASSERT_EQ(get(server, "/port/myoffice/applyHisPut", {{"Status", evaluation.dump()}}).value("returnCode", ""), "0");
    // Also one look per call. It is false both when the row lacks the new remark and when there is
    // no such row.
    auto evaluated = [&] {
        const json listed = get(server, "/port/myoffice/applyHis");
        for (const auto& r : listed["returnStatus"])
            if (r.value("Num", "") == "SQ20261128") return r.value("Remark", "") == "迟评";
        return false;
    };
    // The same pair of looks as for the late application, so these two lines cannot be merged or
    // swapped.
    EXPECT_FALSE(evaluated());
    EXPECT_TRUE(evaluated());
    server.stop();
}

}  // namespace
