#include <filesystem>
#include <functional>

#include "Common/SettleTexts.h"
#include "Model/OfficeUnsettledStore.h"
#include "Model/ScreenSession.h"
#include "office/OfficeFixture.h"
#include "peers/SentOfficeRecords.h"
#include "peers/ServiceApplications.h"
#include "testsupport/AfterActing.h"
#include "ui/AlertView.h"

namespace officetest {
namespace {

// The office peers behind a server that keeps its connections open, as a
// web server does, and that may lose one answer after the record is stored:
// the HTTP library would send a record that went on a kept connection again
// by itself.
class KeptConnectionOfficeTest : public OfficeTest {
protected:
    std::shared_ptr<peers::ServiceApplications> apps;
    std::shared_ptr<peers::SentOfficeRecords> records;

    KeptConnectionOfficeTest() { serverKeepsConnections = true; }

    void SetUp() override {
        OfficeTest::SetUp();
        apps = peers::ServiceApplications::install(server, peers::demoDataDir());
        records = peers::SentOfficeRecords::install(server, peers::demoDataDir());
        records->setNow("2026-12-12 10:30");
        images->setAccepted([this](const peers::RecordedRequest& r) {
            apps->takePhoto(r);
            records->takePhoto(r);
        });
    }
};

// Each office record whose answer goes wrong after the server stored it
// (lost on a kept connection, a gateway's 502 or 504, a page in the server's
// place, a cut gzip reply): the server holds it once, the form says the
// outcome is unknown, and its next 提交 finds it on the list and is done,
// with nothing sent again.
TEST_F(KeptConnectionOfficeTest, ARecordWhoseAnswerGoesWrongIsStoredOnceAndTheNextPressSettlesIt) {
    struct Kind {
        const char* name;
        OfficeSubmission::Config config;
        std::string path;
        json record;
        std::function<std::size_t()> held;
        const char* varied;  // the field made distinct for each row of the table
    };
    const std::string waiting = "SQ20261128";  // an application of the demo data waiting for its evaluation
    const std::vector<Kind> kinds = {
        {"service application", OfficeSubmission::Config::serviceApply(), "/port/myoffice/applyOnline",
         {{"SystemType", ""}, {"Type", "维修"}, {"Title", "连接断开的报修"}, {"Faultlocation", "A座"},
          {"User", "demo"}, {"Contact", "张伟"}, {"Telno", "13800000001"}, {"Description", "喷头滴水"},
          {"Time", "2026-12-21"}, {"Priority", "紧急"}, {"Applytime", "2026-12-12 10:30"}, {"Applyuser", "张伟"},
          {"SystemName", ""}},
         [this] { return apps->applications().size(); }, "Title"},
        {"complaint", OfficeSubmission::Config::complaint(), "/port/complaint/Commit",
         {{"Problem", "连接断开的投诉"}, {"Time", "2026-12-12 10:30"}, {"Type", "服务质量"}, {"Contact", "demo"},
          {"Remarks", ""}, {"ComplaintClass", "维保单位"}, {"Telno", "13800000001"}, {"Title", "响应慢"},
          {"FinishTime", "2026-12-21"}, {"ReceivingUnit", "中心"}},
         [this] { return records->complaints().size(); }, "Problem"},
        {"attendance", OfficeSubmission::Config::attendance(), "/port/AttendancePut",
         {{"fLatitude", "30.2"}, {"fLongitude", "104.2"}, {"Description", "连接断开的签到"}, {"Date", "2026-12-12"},
          {"Time", "10:30:00"}, {"Username", "demo"}},
         [this] { return records->checkIns().size(); }, "Description"},
        {"notification", OfficeSubmission::Config::notification(), "/port/myoffice/OnlineNotification",
         {{"name", "demo"}, {"title", "连接断开的通知"}, {"content", "停水检修"}, {"type", "全部"}, {"rolenames", ""},
          {"orgnames", ""}},
         [this] { return records->notifications().size(); }, "title"},
        {"evaluation", OfficeSubmission::Config::evaluation(), "/port/myoffice/applyHisPut",
         {{"Confirm", ""}, {"Measure", ""}, {"Efficiency", "满意"}, {"Attitude", "好"}, {"Complex", "满意"},
          {"Result", "完成"}, {"Remark", "连接断开的评价"}, {"Num", waiting}},
         [this] { return apps->evaluations().size(); }, "Remark"},
    };
    int row = 0;
    for (const auto& mode : testsupport::afterActing()) {
    ++row;
    apps->setStatus(waiting, "待评价");
    for (const auto& kind : kinds) {
        SCOPED_TRACE(std::string(kind.name) + ", " + mode.name);
        auto submission = OfficeSubmission::create(kind.config);
        json record = kind.record;
        record[kind.varied] = record.value(kind.varied, "") + " " + std::to_string(row);
        const std::string text = record.dump();
        submission->recordText = [text] { return text; };
        int done = 0;
        submission->done = [&done] { ++done; };
        auto press = [&] {
            // The complaint form puts the overlay up itself, after its confirmation.
            if (kind.config.formShowsBusy) ScreenSession::startBusy(kind.config.busyText);
            submission->commitData();
        };
        const std::size_t before = kind.held();
        const std::size_t sent = to(kind.path).size();

        mode.arm(server, kind.path);
        press();
        ASSERT_TRUE(settled());
        if (mode.eitherWhy)
            EXPECT_TRUE(t::toastText() == OfficeSubmission::unknownToast(true) ||
                        t::toastText() == OfficeSubmission::unknownToast(false))
                << t::toastText();
        else
            EXPECT_EQ(t::toastText(), OfficeSubmission::unknownToast(mode.answered));
        EXPECT_EQ(kind.held(), before + 1);
        EXPECT_EQ(to(kind.path).size(), sent + 1);
        EXPECT_TRUE(submission->recordUnsettled());
        EXPECT_EQ(done, 0);
        clearToast();

        press();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::toastText(), "提交成功");
        EXPECT_EQ(kind.held(), before + 1);
        EXPECT_EQ(to(kind.path).size(), sent + 1);
        EXPECT_FALSE(submission->recordUnsettled());
        EXPECT_EQ(done, 1);
        clearToast();
    }
    }
    // The lists the forms read went on kept connections all along.
    EXPECT_GT(server.reusedRequestCount(), 0u);
}

// A form's photo through every way its answer goes wrong after the server
// took it: held once, the form says the upload's outcome is unknown, and the
// next 提交 finds it on the record's row and is done without sending it again.
TEST_F(KeptConnectionOfficeTest, APhotoWhoseAnswerIsLostIsStoredOnceAndTheNextPressSettlesIt) {
    open();
    int row = 0;
    for (const auto& mode : testsupport::afterActing()) {
        ++row;
        SCOPED_TRACE(mode.name);
        const std::string mark = "现场图片" + std::to_string(row);
        const std::size_t before = apps->applications().size();
        const std::size_t uploads = to("/port/ImageUpload").size();
        const std::size_t records = to("/port/myoffice/applyOnline").size();
        fill("图片结果未知" + std::to_string(row));
        ASSERT_TRUE(addPhoto(0, mark));
        mode.arm(server, "/port/ImageUpload");
        submit();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), OfficeSubmission::kPhotoUnknown);
        EXPECT_EQ(form().submission().note(), OfficeSubmission::kPhotoUnknownNote);
        EXPECT_TRUE(form().submission().photoUnsettled());
        EXPECT_EQ(to("/port/ImageUpload").size(), uploads + 1);
        ASSERT_EQ(apps->applications().size(), before + 1);
        EXPECT_EQ(apps->applications()[0].value("Imageramker", ""), mark);
        clearToast();

        submit();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::toastText(), "提交成功");
        EXPECT_EQ(to("/port/ImageUpload").size(), uploads + 1);
        EXPECT_EQ(to("/port/myoffice/applyOnline").size(), records + 1);
        ASSERT_EQ(apps->applications().size(), before + 1);
        EXPECT_EQ(apps->applications()[0].value("Imageramker", ""), mark);
        EXPECT_TRUE(form().photoArea()->slots().empty());
        EXPECT_FALSE(form().submission().photoUnsettled());
        clearToast();
    }
}

}  // namespace
}  // namespace officetest
