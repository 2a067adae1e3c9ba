// The execution of a service job: time records, consumables, photos, the report and its photos at the server.
#include <atomic>
#include <filesystem>
#include <fstream>

#include "Common/HttpNetWork.h"
#include "Common/NetworkHelper.h"
#include "Common/SettleTexts.h"
#include "Common/TakenRecords.h"
#include "testsupport/AfterActing.h"
#include "maintenance/ServiceJobReportStore.h"
#include "Model/NoteFile.h"
#include "Model/ScreenSession.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/OffLoop.h"
#include "controls/CCButton.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCLabel.h"
#include "maintenance/AddConsumablesView.h"
#include "maintenance/DoFunctionsServiceViewController.h"
#include "maintenance/MaintenanceFixture.h"
#include "peers/ServiceJobReports.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/DatePicker.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TextView.h"

namespace maintenancetest {
namespace {

using Screen = DoFunctionsServiceViewController;

class ServiceJobExecutionTest : public MaintenanceTest {
protected:
    std::shared_ptr<peers::ServiceJobReports> reports;
    std::shared_ptr<Screen> screen;

    void SetUp() override {
        MaintenanceTest::SetUp();
        reports = peers::ServiceJobReports::install(server, peers::demoDataDir());
        screen = std::make_shared<Screen>();
        screen->setTaskNo("FW20261201");
        nav->setNavigationBarHidden(false);
        show(screen);
    }
    bool tapButton(const std::string& title) { return press(*screen, screen->scrollView(), title); }
    // The end time through the date sheet, as a person sets it.
    void setEnd(const std::string& time) {
        ASSERT_TRUE(t::tap(screen->endTimeButton()));
        auto* sheet = screen->dataPicker();
        ASSERT_TRUE(sheet && sheet->superview());
        sheet->datePicker()->pickDate(*os::DateFormat::parse(time, Screen::kTimeFormat));
        ASSERT_TRUE(t::tap(sheet->setButton()));
    }
    void saveRecord(const std::string& end, const std::string& description) {
        setEnd(end);
        screen->inputView()->setText(description);
        ASSERT_TRUE(tapButton("保存记录"));
    }
    void addConsumable(const std::vector<std::string>& texts) {
        ASSERT_TRUE(tapButton("添加耗材"));
        auto* entry = screen->entryView();
        ASSERT_NE(entry, nullptr);
        for (std::size_t i = 0; i < texts.size(); ++i) entry->inputViewArray()[i]->setText(texts[i]);
        t::advance(0.6);
        ASSERT_TRUE(t::tap(t::findByText("确定", entry)));
    }
    bool addLibraryPhoto(std::size_t index, const std::string& description) {
        auto before = screen->picView()->slots().size();
        if (!tapButton("作业拍照") || !t::tapActionSheetButton("从手机相册获取")) return false;
        auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController());
        if (!picker) return false;
        picker->pick(index);
        t::advance(0.6);
        if (screen->picView()->slots().size() != before + 1) return false;
        screen->picView()->slots().back()->desField()->setText(description);
        return true;
    }
    bool submit() {
        clearToast();
        if (!tapButton("确定")) return false;
        return settled();
    }
    // A new screen for the job, in place of the one shown (no 离开: as after a stop of the app).
    void reopen() {
        nav->popToRootViewController(false);
        screen = std::make_shared<Screen>();
        screen->setTaskNo("FW20261201");
        nav->setNavigationBarHidden(false);
        show(screen);
    }
    // A record and a note, as a report is filled before it is sent.
    void fill() {
        saveRecord("2026/12/12 11:45", "更换电源板");
        screen->input2View()->setText("已修复");
    }
    // Nothing of an earlier run on the device.
    static void forgetNotes() {
        os::FileManager::removeItem(ServiceJobReportStore::notePath());
        os::FileManager::removeItem(TakenRecords::oldNotePath());
        os::FileManager::removeItem(TakenRecords::folder());
    }
    // "确定" on a report whose outcome is unknown, up to the question; its text ("" : none came).
    std::string lookUpAsked() {
        clearToast();
        if (!tapButton("确定")) return "<no 确定>";
        if (!waitFor([&] { return t::visibleAlert() != nullptr || (!busy() && !t::toastText().empty()); }))
            return "<nothing>";
        return t::visibleAlert() ? t::visibleAlert()->message() : "";
    }
    std::size_t reportRequests() const { return server.requestsTo("/jd/service/Submit").size(); }
    std::size_t listRequests() const { return server.requestsTo("/jd/service/*/Online/").size() + server.requestsTo("/jd/service/*/History/").size(); }
    // The form takes no change: what edits the report is locked, the note says why.
    bool locked() const {
        return !screen->inputView()->isUserInteractionEnabled() && !screen->input2View()->isUserInteractionEnabled() &&
               !screen->endTimeButton()->isUserInteractionEnabled() && !screen->spinner()->isUserInteractionEnabled() &&
               !t::findByText("保存记录", screen->view().get())->isUserInteractionEnabled() &&
               !t::findByText("作业拍照", screen->view().get())->isUserInteractionEnabled() &&
               screen->outcomeNote() && !screen->outcomeNote()->isHidden();
    }
    // "确定" on a filled report with photos: the report is taken, the first
    // photo reaches the server and its answer never comes (the server held).
    bool firstPhotoAnswerLost() {
        images->holdUpload(1);
        clearToast();
        if (!tapButton("确定") || !waitFor([&] { return photoUploads().size() == 1u; })) return false;
        // The clock moves inside the wait: a progress report that lands
        // late moves the idle deadline on, and the wait goes past it too.
        return waitFor([&] {
            if (screen->reportState() == Screen::ReportState::PhotoUnsettled && !busy()) return true;
            t::advance(1);
            return false;
        });
    }
    std::vector<std::string> labelTexts() const {
        std::vector<std::string> out;
        for (const auto& l : screen->recordLabels()) out.push_back(l->text());
        return out;
    }
};

TEST_F(ServiceJobExecutionTest, DurationsAreWholeMinutesFromStartToEnd) {
    struct Case {
        const char *start, *end, *minutes;
    };
    for (const Case& c : {Case{"2014/05/01 08:00", "2014/05/01 09:30", "90"}, Case{"2014/05/01 08:00", "2014/05/01 07:30", "-30"},
                          Case{"2014/05/01 08:00", "2014/05/01 08:00", "0"}, Case{"2014/05/01 23:50", "2014/05/02 00:10", "20"},
                          Case{"2014/04/30 23:00", "2014/05/01 01:15", "135"}, Case{"2014/12/31 22:00", "2015/01/01 02:00", "240"},
                          Case{"", "2014/05/01 08:00", "0"}})
        EXPECT_EQ(Screen::gettimeDuration(c.start, c.end), c.minutes) << c.start << " - " << c.end;
}

TEST_F(ServiceJobExecutionTest, SavingARecordNeedsAnEndTimeAndADescription) {
    ASSERT_TRUE(tapButton("保存记录"));
    EXPECT_EQ(t::toastText(), "请填写任务结束时间");
    clearToast();
    setEnd("2026/12/12 11:45");
    EXPECT_EQ(screen->endTimeButton()->titleForState(ui::ControlState::Normal), "2026/12/12 11:45");
    ASSERT_TRUE(tapButton("保存记录"));
    EXPECT_EQ(t::toastText(), "请填写作业说明");
    EXPECT_TRUE(screen->addJobRecordArray().empty());
    EXPECT_EQ(screen->addJobRecordContent()->superview(), nullptr);
    // "取消" does nothing.
    ASSERT_TRUE(tapButton("取消"));
    EXPECT_EQ(nav->topViewController(), screen.get());
}

TEST_F(ServiceJobExecutionTest, RecordLabelsStackAt42Then80Then110) {
    ASSERT_TRUE(t::tap(t::findByTag(Screen::OnSite, screen->view().get())));
    EXPECT_TRUE(screen->check());
    for (const char* end : {"2026/12/12 11:00", "2026/12/12 12:00", "2026/12/12 13:00"}) saveRecord(end, "检查主机");
    ASSERT_EQ(screen->recordLabels().size(), 9u);
    const double rows[] = {42, 80, 110};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(screen->recordLabels()[i]->frame().y(), rows[i / 3]) << i;
        EXPECT_EQ(screen->recordLabels()[i]->frame().x(), 110.0 * double(i % 3)) << i;
    }
    EXPECT_EQ(labelTexts()[0], "2026/12/12 10:30");
    EXPECT_EQ(labelTexts()[1], "张伟");
    EXPECT_EQ(labelTexts()[2], "是");
    EXPECT_EQ(screen->recordHigh(), 140);
    EXPECT_EQ(screen->addJobRecordContent()->frame().y(), screen->otherView()->frame().maxY());
    // After each record: the start is now, the end to be chosen again, the description kept.
    EXPECT_EQ(screen->endTimeButton()->titleForState(ui::ControlState::Normal), "请选择结束时间");
    EXPECT_EQ(screen->inputView()->text(), "检查主机");
}

TEST_F(ServiceJobExecutionTest, ConsumablesAddedAndDeletedRestackTheSections) {
    const double panelY = screen->otherView()->frame().y();
    ASSERT_TRUE(tapButton("添加耗材"));
    auto* entry = screen->entryView();
    ASSERT_NE(entry, nullptr);
    // Open already (the entry lies over the button): the button's action opens nothing new.
    screen->clickAction(t::findByText("添加耗材", screen->view().get()));
    EXPECT_EQ(screen->entryView(), entry);
    EXPECT_EQ(t::findAllByClass<AddConsumablesView>(t::keyWindow()).size(), 1u);
    ASSERT_TRUE(t::tap(t::findByText("取消", entry)));
    EXPECT_EQ(screen->entryView(), nullptr);
    EXPECT_TRUE(screen->mAllArray().empty());

    addConsumable({"电源板", "PW-24", "块", "1"});
    addConsumable({"蓄电池", "12V7AH", "节", "2"});
    ASSERT_EQ(screen->mAllArray().size(), 2u);
    ASSERT_NE(screen->taskConsumablesView(), nullptr);
    EXPECT_EQ(screen->taskConsumablesView()->frame().y(), screen->picView()->frame().maxY() + 5);
    EXPECT_FALSE(screen->consumablesTable()->isHidden());
    EXPECT_EQ(screen->consumablesTable()->frame().height(), 80);
    EXPECT_EQ(screen->otherView()->frame().y(), screen->consumablesTable()->frame().maxY() + 5);
    EXPECT_EQ(screen->consumablesTable()->numberOfRowsInSection(0), 2);

    ASSERT_NE(t::swipeToDelete(screen->consumablesTable(), {0, 0}), nullptr);
    t::tap(t::swipeToDelete(screen->consumablesTable(), {0, 0}));
    t::advance(0.5);
    ASSERT_EQ(screen->mAllArray().size(), 1u);
    EXPECT_EQ(screen->mAllArray()[0]["haocai"], "蓄电池");
    EXPECT_EQ(screen->consumablesTable()->frame().height(), 40);
    EXPECT_EQ(screen->otherView()->frame().y(), screen->consumablesTable()->frame().maxY() + 5);

    t::tap(t::swipeToDelete(screen->consumablesTable(), {0, 0}));
    t::advance(0.5);
    EXPECT_TRUE(screen->mAllArray().empty());
    EXPECT_EQ(screen->taskConsumablesView(), nullptr);
    EXPECT_EQ(t::findByText("型号", screen->view().get()), nullptr);
    EXPECT_TRUE(screen->consumablesTable()->isHidden());
    EXPECT_EQ(screen->firstAddConsumables(), 0);
    EXPECT_EQ(screen->otherView()->frame().y(), panelY);

    addConsumable({"喷淋头", "ZSTX-15", "个", "3"});
    ASSERT_NE(screen->taskConsumablesView(), nullptr);
    EXPECT_NE(t::findByText("型号", screen->view().get()), nullptr);
    EXPECT_EQ(screen->firstAddConsumables(), 1);
}

TEST_F(ServiceJobExecutionTest, TwoRecordsAndAConsumableMakeTheReportTheServerReceives) {
    saveRecord("2026/12/12 11:45", "更换电源板");
    ASSERT_TRUE(t::tap(t::findByTag(Screen::OnSite, screen->view().get())));
    saveRecord("2026/12/12 14:00", "测试备电");
    addConsumable({"电源板", "PW-24", "块", "1"});
    screen->spinner()->setComboBoxSelected(1);
    ASSERT_TRUE(t::tap(t::findByTag(Screen::Finished, screen->view().get())));  // changes nothing sent
    screen->input2View()->setText("已修复");
    ASSERT_TRUE(addLibraryPhoto(0, "更换后的电源板"));
    // The photo, the consumable, the result panel and the two records in sight.
    screen->scrollView()->setContentOffset({0, screen->picView()->frame().y() - 5});
    t::pump();
    for (auto* shown : {(ui::View*)screen->picView()->slots()[0].get(), (ui::View*)screen->recordLabels().back().get()})
        EXPECT_TRUE(t::isOnScreen(shown));
    EXPECT_GT(std::filesystem::file_size(shot("service-job-execution")), 10000u);

    const std::string expected =
        R"({"No":"FW20261201","StartTime":"2026/12/12 10:30,2026/12/12 10:30","EndTime":"2026/12/12 11:45,2026/12/12 14:00",)"
        R"("FinishOrnot":"未完成","FaultRRremark":"已修复","ServiceResult":"","ASecurityMeasure":"","SuppliesOrnot":"",)"
        R"("SerialNo":"","ProductName":"电源板","ProductModel":"PW-24","Unit":"块","Quantity":"1","User":"张伟,张伟",)"
        R"("TaskExplain":"更换电源板,测试备电","Duration":"75,210","YesOrNo":"否,是","YesOrNoFinish":"1"})";
    EXPECT_EQ(Screen::jobReport("FW20261201", screen->addJobRecordArray(), screen->mAllArray(), "未完成", "已修复"),
              expected);
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "提交数据成功");
    auto sent = server.requestsTo("/jd/service/Submit");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("info"), expected);
    ASSERT_EQ(reports->reports().size(), 1u);
    EXPECT_EQ(reports->reports()[0], json::parse(expected));
    auto infos = uploadInfos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0], (json{{"ImageDescription", "更换后的电源板"}, {"Imagetime", "2026/12/12 10:30"}, {"Type", "3"},
                              {"Serverid", "FW20261201"}}));
    EXPECT_TRUE(screen->picView()->slots().empty());
    // The records stay: "确定" can send the same report again.
    EXPECT_EQ(screen->addJobRecordArray().size(), 2u);
}

TEST_F(ServiceJobExecutionTest, AnEmptyReportSendsEmptyJoinedFields) {
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "数据提交成功");
    ASSERT_EQ(reports->reports().size(), 1u);
    const json r = reports->reports()[0];
    EXPECT_EQ(r.size(), 18u);
    for (const char* key : {"StartTime", "EndTime", "ProductName", "Quantity", "User", "Duration", "YesOrNo", "FaultRRremark"})
        EXPECT_EQ(r[key], "") << key;
    EXPECT_EQ(r["FinishOrnot"], "完成");
    EXPECT_EQ(r["YesOrNoFinish"], "1");
    EXPECT_TRUE(photoUploads().empty());
}

TEST_F(ServiceJobExecutionTest, TextsWithAmpersandHashAndQuotesArriveWhole) {
    const std::string note = R"(A&B=1+2 #3 "引号" 50% \ end)";
    saveRecord("2026/12/12 11:00", note);
    screen->input2View()->setText(note);
    ASSERT_TRUE(addLibraryPhoto(1, note));
    ASSERT_TRUE(submit());
    ASSERT_EQ(reports->reports().size(), 1u);
    EXPECT_EQ(reports->reports()[0]["FaultRRremark"], note);
    EXPECT_EQ(reports->reports()[0]["TaskExplain"], note);
    auto infos = uploadInfos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]["ImageDescription"], note);
}

TEST_F(ServiceJobExecutionTest, PhotosGoInTheOrderTakenAndARefusedOneStaysWithTheLaterOnes) {
    ASSERT_TRUE(addLibraryPhoto(0, "一"));
    ASSERT_TRUE(addLibraryPhoto(1, "二"));
    ASSERT_TRUE(addLibraryPhoto(2, "删"));
    ASSERT_TRUE(addLibraryPhoto(3, "三"));
    EXPECT_EQ(screen->picView()->frame().height(), 4 * 65);
    EXPECT_EQ(screen->picView()->layer().borderWidth(), 1);
    // The third is deleted: exactly it leaves the upload.
    ASSERT_TRUE(t::tap(screen->picView()->slots()[2]->delButton()));
    ASSERT_EQ(screen->picView()->slots().size(), 3u);
    EXPECT_EQ(screen->otherView()->frame().y(), screen->picView()->frame().maxY() + 5);

    images->refuseUpload(2);
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "提交数据失败");
    auto infos = uploadInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0]["ImageDescription"], "一");
    EXPECT_EQ(infos[1]["ImageDescription"], "二");
    for (const auto& info : infos) {
        EXPECT_EQ(info["Type"], "3");
        EXPECT_EQ(info["Serverid"], "FW20261201");
    }
    ASSERT_EQ(screen->picView()->slots().size(), 2u);
    EXPECT_EQ(screen->picView()->slots()[0]->desField()->text(), "二");
    EXPECT_EQ(screen->picView()->slots()[1]->desField()->text(), "三");

    // The server holds the report: the form is locked and says what is still to go.
    EXPECT_EQ(screen->reportState(), Screen::ReportState::Filed);
    EXPECT_TRUE(locked());
    EXPECT_EQ(screen->outcomeNote()->text(), Screen::filedNote(2));
    // Its photos went as described: the descriptions are locked, a photo can still be deleted (given up).
    for (const auto& slot : screen->picView()->slots()) {
        EXPECT_FALSE(slot->desField()->isUserInteractionEnabled());
        EXPECT_TRUE(slot->delButton()->isUserInteractionEnabled());
    }
    screen->scrollView()->setContentOffset({0, screen->otherView()->frame().y() - 150});
    t::pump();
    EXPECT_TRUE(t::isOnScreen(screen->outcomeNote()));
    EXPECT_GT(std::filesystem::file_size(shot("service-job-photos-to-go")), 10000u);

    // Sent again: the two photos left, not the report a second time.
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "提交数据成功");
    EXPECT_EQ(server.requestsTo("/jd/service/Submit").size(), 1u);
    EXPECT_EQ(reports->reports().size(), 1u);
    infos = uploadInfos();
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(infos[2]["ImageDescription"], "二");
    EXPECT_EQ(infos[3]["ImageDescription"], "三");
    EXPECT_TRUE(screen->picView()->slots().empty());
    // Every step taken: the form is the person's again.
    EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
    EXPECT_TRUE(screen->outcomeNote()->isHidden());
    EXPECT_TRUE(screen->inputView()->isUserInteractionEnabled());
}

TEST_F(ServiceJobExecutionTest, ARefusedReportSendsNoPhotoAndStaysTheSendersToChangeAndSendAgain) {
    ASSERT_TRUE(addLibraryPhoto(0, "一"));
    fill();
    reports->refuse();
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "数据提交失败：\n作业报告保存失败");
    EXPECT_TRUE(photoUploads().empty());
    EXPECT_EQ(screen->picView()->slots().size(), 1u);
    // A plain no: nothing is looked up, the form is open, the next send is the report.
    EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
    EXPECT_TRUE(screen->outcomeNote()->isHidden());
    EXPECT_TRUE(screen->input2View()->isUserInteractionEnabled());
    screen->input2View()->setText("已修复，备电正常");
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "提交数据成功");
    EXPECT_EQ(reportRequests(), 2u);
    // Each send read the job's two lists first.
    EXPECT_EQ(listRequests(), 4u);
    ASSERT_EQ(reports->reports().size(), 1u);
    EXPECT_EQ(reports->reports()[0]["FaultRRremark"], "已修复，备电正常");
    EXPECT_EQ(photoUploads().size(), 1u);
}

// First answers to the report that are neither a taking nor a plain refusal.
struct OddAnswer {
    const char* name;
    peers::Reply reply;
    bool timesOut = false;  // no answer within the request's time-out
};
std::vector<OddAnswer> oddAnswers() {
    using peers::Reply;
    return {
        {"no answer (connection dropped)", Reply::drop()},
        {"no answer in time", Reply::stall(), true},
        {"returnCode 0", Reply::json({{"returnCode", 0}, {"returnMsg", "成功"}})},
        {"returnCode null", Reply::json({{"returnCode", nullptr}})},
        {"returnCode true", Reply::json({{"returnCode", true}})},
        {"returnCode [\"0\"]", Reply::json({{"returnCode", json::array({"0"})}})},
        {"returnCode \"0 \"", Reply::json({{"returnCode", "0 "}, {"returnMsg", "成功"}})},
        {"HTML 502", Reply::text("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html", 502)},
        {"200, empty body", Reply::text("", "application/json", 200)},
    };
}

TEST_F(ServiceJobExecutionTest, AnOddFirstAnswerIsSettledByTheJobListsOrByThePersonAndTheServerHoldsOneReport) {
    const auto answers = oddAnswers();
    for (std::size_t i = 0; i < answers.size(); ++i)
        for (bool kept : {true, false}) {
            const auto& answer = answers[i];
            // Kept and not, each with a finished job (it moves to the history) and an open one.
            const bool unfinished = (i + (kept ? 1 : 0)) % 2 == 1;
            SCOPED_TRACE(std::string(answer.name) + (kept ? ", kept" : ", not kept") +
                         (unfinished ? ", 未完成 (the job stays open)" : ", 完成 (the job is finished)"));
            reports->clear();
            server.clearRequests();
            forgetNotes();
            reopen();
            fill();
            screen->spinner()->setComboBoxSelected(unfinished ? 1 : 0);
            reports->answerNext(answer.reply, kept);
            if (answer.timesOut) {
                clearToast();
                const int arrived = reports->arrived();
                ASSERT_TRUE(tapButton("确定"));
                ASSERT_TRUE(waitFor([&] { return reports->arrived() == arrived + 1; }));
                t::advance(NetworkHelper::kTimeout + 1);
                ASSERT_TRUE(settled());
            } else {
                ASSERT_TRUE(submit());
            }
            // The report may have arrived: the form stays filled and locked and
            // says so; an answer that came is not called none.
            const bool answered = !answer.timesOut && i != 0;
            EXPECT_EQ(t::toastText(), Screen::outcomeUnknown(answered));
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
            EXPECT_TRUE(locked());
            EXPECT_EQ(screen->outcomeNote()->text(), Screen::kUnsettledNote);
            EXPECT_EQ(screen->inputView()->text(), "更换电源板");
            EXPECT_EQ(screen->addJobRecordArray().size(), 1u);

            // The next "确定" looks at the job first: held, it is settled; not
            // there, the person is told so and the report goes on their word.
            EXPECT_EQ(lookUpAsked(), kept ? "" : SettleTexts::kListLacks);
            if (!kept) {
                EXPECT_EQ(reportRequests(), 1u);
                ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
                ASSERT_TRUE(settled());
            }
            EXPECT_EQ(t::toastText(), "数据提交成功");
            // Read before the send, and once more to settle it.
            EXPECT_EQ(listRequests(), 4u);
            EXPECT_EQ(reportRequests(), kept ? 1u : 2u);
            ASSERT_EQ(reports->reports().size(), 1u);
            EXPECT_EQ(reports->reports()[0]["FaultRRremark"], "已修复");
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
            EXPECT_TRUE(screen->outcomeNote()->isHidden());
            server.release();  // the answer held past the time-out goes nowhere
        }
}

// How the server keeps a report whose answer is lost, and what the person
// says when asked: the server holds exactly one whenever the list plainly
// shows it or the person says 取消 on a report it kept, and more than one
// only on the person's 仍要提交.
TEST_F(ServiceJobExecutionTest, AReportWhoseAnswerWasLostGoesAgainOnlyOnThePersonsWord) {
    using Keeping = peers::ServiceJobReports::Keeping;
    using Shape = peers::ServiceJobReports::ListShape;
    struct Server {
        const char* name;
        std::function<void(peers::ServiceJobReports&)> keep;
        bool kept;
        const char* question;  // nullptr: the list plainly shows it
        bool late = false;     // listed only after the lists were read once
    };
    // A report near it: the question says what the list shows of it, after this.
    static const char* const kNear = "此作业在服务器上有一份与上次提交相近的作业报告，列表中显示为：";
    const std::vector<Server> servers = {
        {"keeps the fields as sent", [](auto&) {}, true, nullptr},
        {"keeps times with seconds, numbers as 75.0, texts spaced", [](auto& p) { p.setKeeping(Keeping::OwnWay); }, true,
         nullptr},
        {"stamps its clock 10 min ahead", [](auto& p) { p.setClockOffset(600); }, true, nullptr},
        {"stamps its clock 8 h ahead", [](auto& p) { p.setClockOffset(8 * 3600); }, true, nullptr},
        {"stamps its clock 8 h behind", [](auto& p) { p.setClockOffset(-8 * 3600); }, true, nullptr},
        {"rewrites the note", [](auto& p) { p.setKeeping(Keeping::RewritesNote); }, true, kNear},
        {"stores late", [](auto& p) { p.listLate(2); }, true, SettleTexts::kListLacks, true},
        {"lost it before storing", [](auto&) {}, false, SettleTexts::kListLacks},
        {"lists as an HTML page with status 200", [](auto& p) { p.setListShape(Shape::Html200); }, true,
         SettleTexts::kListUnreadable},
        {"lists past the row cap", [](auto& p) { p.setListShape(Shape::PastCap); }, true, SettleTexts::kListUnreadable},
        {"lists without returnCode", [](auto& p) { p.setListShape(Shape::NoReturnCode); }, true,
         SettleTexts::kListUnreadable},
    };
    for (const auto& srv : servers)
        for (const char* word : {SettleTexts::kCancel, SettleTexts::kSendAnyway}) {
            if (!srv.question && word == SettleTexts::kSendAnyway) continue;  // nothing is asked
            SCOPED_TRACE(std::string(srv.name) + (srv.question ? std::string(", the person: ") + word : ""));
            reports->clear();
            server.clearRequests();
            forgetNotes();
            reopen();
            fill();
            addConsumable({"电源板", "PW-24", "块", "1"});
            srv.keep(*reports);
            reports->answerNext(peers::Reply::drop(), srv.kept);
            ASSERT_TRUE(submit());
            ASSERT_EQ(screen->reportState(), Screen::ReportState::Unsettled);

            const std::string asked = lookUpAsked();
            if (!srv.question) {
                EXPECT_EQ(asked, "");
                EXPECT_EQ(t::toastText(), "数据提交成功");
                EXPECT_EQ(reportRequests(), 1u);
                EXPECT_EQ(reports->reports().size(), 1u);
                EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
                continue;
            }
            if (srv.question == kNear)
                EXPECT_EQ(asked.rfind(kNear, 0), 0u) << asked;
            else
                EXPECT_EQ(asked, srv.question);
            ASSERT_TRUE(t::tapAlertButton(word));
            if (word == SettleTexts::kCancel) {
                settle();
                // Not sent, still unsettled and locked; the server holds what it kept.
                EXPECT_EQ(reportRequests(), 1u);
                EXPECT_EQ(reports->reports().size(), srv.kept ? 1u : 0u);
                EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
                EXPECT_TRUE(locked());
                if (srv.late) {
                    // Looked at again once the server lists it: settled, one held.
                    EXPECT_EQ(lookUpAsked(), "");
                    EXPECT_EQ(t::toastText(), "数据提交成功");
                    EXPECT_EQ(reportRequests(), 1u);
                    EXPECT_EQ(reports->reports().size(), 1u);
                }
                continue;
            }
            // The person's word: it goes once more.
            ASSERT_TRUE(settled());
            EXPECT_EQ(t::toastText(), "数据提交成功");
            EXPECT_EQ(reportRequests(), 2u);
            EXPECT_EQ(reports->reports().size(), srv.kept ? 2u : 1u);
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
        }
}

TEST_F(ServiceJobExecutionTest, AFormLeftOrStoppedWithItsReportUnsettledTakesItUpFirstWhenOpenedAgain) {
    for (bool answerAwaited : {false, true}) {
        SCOPED_TRACE(answerAwaited ? "stopped while the answer was awaited" : "stopped after the answer was lost");
        reports->clear();
        server.clearRequests();
        forgetNotes();
        reopen();
        fill();
        addConsumable({"电源板", "PW-24", "块", "1"});
        screen->spinner()->setComboBoxSelected(1);
        ASSERT_TRUE(addLibraryPhoto(0, "更换后的电源板"));
        ASSERT_TRUE(t::tap(t::findByTag(Screen::OnSite, screen->view().get())));
        setEnd("2026/12/12 12:00");
        screen->inputView()->setText("测试备电");
        if (answerAwaited) {
            // The server keeps it; its answer never comes.
            reports->answerNext(peers::Reply::stall(peers::Reply::drop()));
            ASSERT_TRUE(tapButton("确定"));
            ASSERT_TRUE(waitFor([&] { return reportRequests() == 1u; }));
            // What went is on the device before any answer.
            auto note = ServiceJobReportStore(ScreenSession::account(), "FW20261201").load();
            ASSERT_TRUE(note);
            EXPECT_EQ(note->stage, ServiceJobReportStore::Stage::Sending);
        } else {
            reports->answerNext(peers::Reply::drop());
            ASSERT_TRUE(submit());
            ASSERT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        }
        const std::string sent = server.requestsTo("/jd/service/Submit").back().param("info");
        const auto noteText = os::FileManager::readFile(ServiceJobReportStore::notePath());
        ASSERT_TRUE(noteText);
        // The app stops: the screen goes without a word; a new one for the job, an hour later.
        std::weak_ptr<Screen> old = screen;
        os::DateFormat::setClock([] { return *os::DateFormat::parse("2026-12-12 11:30:00", "yyyy-MM-dd HH:mm:ss"); });
        reopen();
        t::pump();
        EXPECT_TRUE(old.expired());
        // Shown as it went, not as of now; showing it changed nothing kept.
        EXPECT_EQ(screen->startTimeButton()->titleForState(ui::ControlState::Normal), "2026/12/12 10:30");
        EXPECT_EQ(screen->endTimeButton()->titleForState(ui::ControlState::Normal), "2026/12/12 12:00");
        EXPECT_EQ(screen->inputView()->text(), "测试备电");
        EXPECT_TRUE(screen->check());
        EXPECT_EQ(os::FileManager::readFile(ServiceJobReportStore::notePath()).value(), noteText.value());
        os::DateFormat::setClock([] { return *os::DateFormat::parse("2026-12-12 10:30:00", "yyyy-MM-dd HH:mm:ss"); });
        // The form as it went, locked, saying it is not settled.
        EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        EXPECT_TRUE(locked());
        EXPECT_EQ(screen->outcomeNote()->text(), Screen::kUnsettledNote);
        EXPECT_EQ(screen->input2View()->text(), "已修复");
        EXPECT_EQ(screen->addJobRecordArray().size(), 1u);
        EXPECT_EQ(screen->mAllArray().size(), 1u);
        EXPECT_EQ(screen->spinner()->getComboBoxSelectedItem(), "未完成");
        ASSERT_EQ(screen->picView()->slots().size(), 1u);
        EXPECT_EQ(screen->picView()->slots()[0]->desField()->text(), "更换后的电源板");
        EXPECT_TRUE(screen->picView()->slots()[0]->isLocked());
        EXPECT_EQ(Screen::jobReport("FW20261201", screen->addJobRecordArray(), screen->mAllArray(), "未完成", "已修复"),
                  sent);
        // Leaving it is asked first, and says it will be taken up again.
        auto* back = t::findByTag(Screen::Back, &nav->navigationBar());
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(t::tap(back));
        ASSERT_NE(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::kLeaveAsk);
        ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
        // "确定" settles it first: held, so only the photo goes.
        EXPECT_EQ(lookUpAsked(), "");
        ASSERT_TRUE(waitFor([&] { return t::toastText() == "提交数据成功"; }));
        EXPECT_EQ(reports->reports().size(), 1u);
        EXPECT_EQ(uploadInfos().size(), 1u);
        EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
        EXPECT_FALSE(ServiceJobReportStore(ScreenSession::account(), "FW20261201").load());
        // Nor the photo's file.
        auto names = os::FileManager::contentsOfDirectory(os::AppHome::documents());
        ASSERT_TRUE(names);
        for (const auto& name : names.value())
            EXPECT_TRUE(!name.starts_with("service-job-") || name == "service-job-reports.json") << name;
        server.release();
    }
}

TEST_F(ServiceJobExecutionTest, TheLockedFormSaysTheReportMayHaveArrived) {
    fill();
    addConsumable({"电源板", "PW-24", "块", "1"});
    reports->answerNext(peers::Reply::drop());
    ASSERT_TRUE(submit());
    ASSERT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
    // The note under the buttons, whole, inside the result panel, with the record area below it.
    auto* note = screen->outcomeNote();
    ASSERT_FALSE(note->isHidden());
    const ui::Rect panel = screen->otherView()->frame();
    EXPECT_LE(note->frame().maxY(), panel.height());
    EXPECT_GE(note->frame().y(), t::findByText("确定", screen->otherView())->frame().maxY());
    EXPECT_LE(note->frame().maxX(), panel.width());
    EXPECT_GE(note->frame().height(), 3 * 12.0);  // it wraps, it is not cut to one line
    EXPECT_GE(screen->addJobRecordContent()->frame().y(), panel.maxY());
    // Nothing edits the report: a swipe deletes no consumable, the entry does not open.
    EXPECT_FALSE(screen->canEditRowAtIndexPath(screen->consumablesTable(), {0, 0}));
    t::tap(t::findByText("添加耗材", screen->view().get()));
    EXPECT_EQ(screen->entryView(), nullptr);
    clearToast();
    screen->scrollView()->setContentOffset({0, panel.y() - 120});
    t::pump();
    EXPECT_TRUE(t::isOnScreen(note));
    EXPECT_GT(std::filesystem::file_size(shot("service-job-outcome-unknown")), 10000u);
}

// The report's server keeps its connections open, as a web server does, and
// loses one answer after storing the report (or the photo): the job lists
// read before the send left a kept connection the HTTP library would send
// it again on. The server holds it once, the form says the outcome is
// unknown, and the next 确定 settles it without sending it again.
class ServiceJobKeptConnectionTest : public ServiceJobExecutionTest {
protected:
    ServiceJobKeptConnectionTest() { serverKeepsConnections = true; }
};

// Every way the answer goes wrong after acting: lost on the kept connection,
// a gateway's 502 or 504, a page in the server's place, a cut gzip reply.
TEST_F(ServiceJobKeptConnectionTest, AReportOrPhotoWhoseAnswerGoesWrongIsHeldOnceAndTheNextPressSettlesIt) {
    for (const auto& mode : testsupport::afterActing())
    for (const char* lost : {"/jd/service/Submit", "/port/ImageUpload"}) {
        SCOPED_TRACE(std::string(lost) + ", " + mode.name);
        const bool report = std::string(lost) == "/jd/service/Submit";
        reports->clear();
        reports->listPhotos(*images);
        server.clearRequests();
        forgetNotes();
        reopen();
        fill();
        ASSERT_TRUE(addLibraryPhoto(0, "一"));
        mode.arm(server, lost);
        ASSERT_TRUE(submit());
        if (!report)
            EXPECT_EQ(t::toastText(), Screen::kPhotoOutcomeUnknown);
        else if (mode.eitherWhy)
            EXPECT_TRUE(t::toastText() == Screen::outcomeUnknown(true) || t::toastText() == Screen::outcomeUnknown(false))
                << t::toastText();
        else
            EXPECT_EQ(t::toastText(), Screen::outcomeUnknown(mode.answered));
        EXPECT_EQ(screen->reportState(),
                  report ? Screen::ReportState::Unsettled : Screen::ReportState::PhotoUnsettled);
        EXPECT_EQ(reportRequests(), 1u);
        EXPECT_EQ(reports->reports().size(), 1u);
        EXPECT_EQ(photoUploads().size(), report ? 0u : 1u);

        ASSERT_TRUE(submit());
        EXPECT_EQ(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::toastText(), "提交数据成功");
        EXPECT_EQ(reportRequests(), 1u);
        EXPECT_EQ(reports->reports().size(), 1u);
        ASSERT_EQ(uploadInfos().size(), 1u);
        EXPECT_EQ(uploadInfos()[0]["ImageDescription"], "一");
        EXPECT_TRUE(screen->picView()->slots().empty());
        EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
        clearToast();
    }
}

TEST_F(ServiceJobExecutionTest, PhotosOfAReportWhoseAnswerWasLostGoOnceItIsFoundAtTheServer) {
    ASSERT_TRUE(addLibraryPhoto(0, "一"));
    ASSERT_TRUE(addLibraryPhoto(1, "二"));
    fill();
    reports->answerNext(peers::Reply::text("<html>502</html>", "text/html", 502));
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), Screen::outcomeUnknown(true));
    EXPECT_TRUE(photoUploads().empty());
    for (const auto& slot : screen->picView()->slots()) EXPECT_TRUE(slot->isLocked());
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "提交数据成功");
    EXPECT_EQ(reportRequests(), 1u);
    EXPECT_EQ(reports->reports().size(), 1u);
    auto infos = uploadInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0]["ImageDescription"], "一");
    EXPECT_EQ(infos[1]["ImageDescription"], "二");
    EXPECT_TRUE(screen->picView()->slots().empty());
}

TEST_F(ServiceJobExecutionTest, AJobHoldsTheReportWhenOneOfItsListedReportsHasEveryMemberSent) {
    const std::string sent = Screen::jobReport("FW20261201", json::array(), json::array(), "完成", "已修复");
    json held = json::parse(sent);
    json annotated = held;
    annotated["Id"] = "R17";  // what the server adds to what it keeps
    json other = held;
    other["FaultRRremark"] = "未修复";
    auto job = [](json reports) { return json{{"No", "FW20261201"}, {"Reports", std::move(reports)}}; };
    struct Case {
        const char* name;
        json records;
        Screen::Held held;
    };
    json ownWay = held;
    ownWay["No"] = " FW20261201 ";
    json earlier = held;
    earlier["StartTime"] = "2026/12/11 10:30";
    json noTimes = held;
    noTimes.erase("StartTime");
    for (const Case& c : {Case{"kept as sent", json::array({job(json::array({other, held}))}), Screen::Held::Yes},
                          Case{"kept its own way", json::array({job(json::array({ownWay}))}), Screen::Held::Yes},
                          Case{"kept without its start times", json::array({job(json::array({noTimes}))}),
                               Screen::Held::Maybe},
                          Case{"another note only", json::array({job(json::array({other}))}), Screen::Held::Maybe},
                          Case{"another day's report", json::array({job(json::array({earlier}))}), Screen::Held::No},
                          Case{"kept with members added", json::array({job(json::array({annotated}))}), Screen::Held::Yes},
                          Case{"in the second record", json::array({job(json::array()), job(json::array({held}))}),
                               Screen::Held::Yes},
                          Case{"only another report", json::array({job(json::array({earlier, "x", 1}))}), Screen::Held::No},
                          Case{"no report yet", json::array({job(json::array())}), Screen::Held::No},
                          Case{"reports not listed", json::array({json{{"No", "FW20261201"}}}), Screen::Held::CannotTell},
                          Case{"reports no list", json::array({job("1")}), Screen::Held::CannotTell},
                          Case{"no record", json::array(), Screen::Held::CannotTell}})
        EXPECT_EQ(Screen::jobReportHeld(c.records, sent), c.held) << c.name;
}

TEST_F(ServiceJobExecutionTest, JoinedTimesAndNumbersAreComparedPieceByPieceAndEarlierSameOnesDoNotCount) {
    json records = json::array({{{"startTime", "2026/12/12 10:30"}, {"endTime", "2026/12/12 11:45"}, {"Name", "张伟"},
                                 {"XianChang", "否"}, {"TaskExplain", "更换电源板"}},
                                {{"startTime", "2026/12/12 13:00"}, {"endTime", "2026/12/12 14:00"}, {"Name", "张伟"},
                                 {"XianChang", "是"}, {"TaskExplain", "测试备电"}}});
    const std::string sent = Screen::jobReport("FW20261201", records, json::array({{{"haocai", "电源板"}, {"xinghao", "PW-24"},
                                                                                   {"danwei", "块"}, {"shuliang", "2"}}}),
                                               "完成", "已修复");
    json kept = json::parse(sent);
    kept["StartTime"] = "2026-12-12 10:30:00,2026-12-12T13:00";
    kept["EndTime"] = "2026-12-12 11:45:59,2026-12-12 14:00:00";
    kept["Duration"] = "75.0,60";
    kept["Quantity"] = 2;
    auto job = [](json reports) { return json::array({{{"No", "FW20261201"}, {"Reports", std::move(reports)}}}); };
    EXPECT_EQ(Screen::jobReportHeld(job(json::array({kept})), sent), Screen::Held::Yes);
    // One piece a minute off: another report.
    json off = kept;
    off["EndTime"] = "2026-12-12 11:46:00,2026-12-12 14:00:00";
    EXPECT_EQ(Screen::jobReportHeld(job(json::array({off})), sent), Screen::Held::No);
    // The same report held once before this one went: one listed is that one.
    EXPECT_EQ(Screen::jobReportHeld(job(json::array({kept})), sent, 1), Screen::Held::Earlier);
    EXPECT_EQ(Screen::jobReportHeld(job(json::array({kept, kept})), sent, 1), Screen::Held::Yes);
    // What was there before is not known: none listed settles it.
    EXPECT_EQ(Screen::jobReportHeld(job(json::array({kept, kept})), sent, Screen::kBeforeUnknown), Screen::Held::Earlier);
    // Photos: two alike of one minute, the first known taken.
    json photo = {{"ImageDescription", ""}, {"Imagetime", "2026/12/12 10:30"}, {"Type", "3"}, {"Serverid", "FW20261201"}};
    auto photos = [](json listed) { return json::array({{{"No", "FW20261201"}, {"Photos", std::move(listed)}}}); };
    EXPECT_EQ(Screen::photoHeld(photos(json::array({photo})), photo, 1), Screen::Held::Earlier);
    EXPECT_EQ(Screen::photoHeld(photos(json::array({photo, photo})), photo, 1), Screen::Held::Yes);
    EXPECT_EQ(Screen::photoHeld(photos(json::array()), photo, 0), Screen::Held::No);
    EXPECT_EQ(Screen::photoHeld(job(json::array()), photo, 0), Screen::Held::CannotTell);
}

TEST_F(ServiceJobExecutionTest, WhereTheListsCannotTellThePersonIsAskedBeforeASecondSend) {
    using peers::Reply;
    json job = {{"No", "FW20261201"}, {"TaskTitle", "报警主机故障维修"}, {"CutoffTime", "2026-12-13 09:00"}};
    json none = json::array();
    json withOther = job;
    withOther["Reports"] = json::array({{{"No", "FW20261201"}, {"StartTime", "2026/12/01 08:00"}}});
    struct Lists {
        const char* name;
        Reply online;
        std::string question;
    };
    for (const Lists& lists :
         {Lists{"the list refused", Reply::json({{"returnCode", "1"}, {"returnMsg", "无此接口"}}), SettleTexts::kListUnreadable},
          Lists{"the job without its reports", Reply::json({{"returnCode", "0"}, {"returnStatus", json::array({job})}}),
                JobSettleTexts::kReportsUnlisted},
          Lists{"the job in neither list", Reply::json({{"returnCode", "0"}, {"returnStatus", none}}),
                JobSettleTexts::kReportsUnlisted},
          Lists{"the job with another report only",
                Reply::json({{"returnCode", "0"}, {"returnStatus", json::array({withOther})}}),
                "此作业在服务器上列有1份作业报告，没有与上次提交相同的；最近一份的开始时间为“2026/12/01 "
                "08:00”、结束时间为“（无）”、作业员为“（无）”。可能是服务器的写法不同，也可能上次提交还在处理中。"
                "再次提交可能使服务器保存两份相同的记录，仍要提交吗？"}}) {
        SCOPED_TRACE(lists.name);
        reports->clear();
        server.clearRequests();
        // A server that lists no reports: the open list as the case has it, the finished one empty.
        server.route("GET", "/jd/service/*/Online/", lists.online);
        server.route("GET", "/jd/service/*/History/", Reply::json({{"returnCode", "0"}, {"returnStatus", none}}));
        forgetNotes();
        reopen();
        fill();
        reports->answerNext(Reply::drop(), false);
        ASSERT_TRUE(submit());
        ASSERT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        clearToast();
        ASSERT_TRUE(tapButton("确定"));
        ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
        EXPECT_EQ(t::visibleAlert()->message(), lists.question);
        // Not now: nothing goes, the report stays unsettled.
        ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
        settle();
        EXPECT_EQ(reportRequests(), 1u);
        EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        EXPECT_TRUE(locked());
        ASSERT_TRUE(tapButton("确定"));
        ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
        ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "数据提交成功");
        EXPECT_EQ(reportRequests(), 2u);
        EXPECT_EQ(reports->reports().size(), 1u);
        EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
    }
}

TEST_F(ServiceJobExecutionTest, NoListKeepsTheReportUnsettledAndAnErrorPageInPlaceOfTheListAsks) {
    fill();
    reports->answerNext(peers::Reply::drop());
    ASSERT_TRUE(submit());
    auto way = std::make_shared<std::atomic<int>>(0);
    server.route("GET", "/jd/service/*/Online/", [way](const peers::RecordedRequest&) {
        switch (way->load()) {
            case 0: return peers::Reply::drop();
            case 1: return peers::Reply::text("<html><body>404 Not Found</body></html>", "text/html", 404);
            case 2: return peers::Reply::text("<html><body>502 Bad Gateway</body></html>", "text/html", 502);
            default: return peers::Reply::passOn();
        }
    });
    // No list at all: nothing is asked, nothing goes, it stays for later.
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), Screen::kCannotLook);
    EXPECT_EQ(t::visibleAlert(), nullptr);
    // An error page in its place: the person is asked, as the list cannot tell.
    for (int page : {1, 2}) {
        SCOPED_TRACE(page == 1 ? "an HTML 404 in place of the list" : "an HTML 502 in place of the list");
        way->store(page);
        EXPECT_EQ(lookUpAsked(), SettleTexts::kListUnreadable);
        ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
        settle();
        EXPECT_EQ(reportRequests(), 1u);
        EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        EXPECT_TRUE(locked());
    }
    way->store(3);
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "数据提交成功");
    EXPECT_EQ(reportRequests(), 1u);
    EXPECT_EQ(reports->reports().size(), 1u);
}

TEST_F(ServiceJobExecutionTest, APhotoWhoseAnswerWasLostGoesAgainOnlyWhenTheJobDoesNotListItAndThePersonSaysSo) {
    for (bool listed : {true, false})
        for (const char* word : {SettleTexts::kCancel, SettleTexts::kSendAnyway}) {
            if (listed && word == SettleTexts::kSendAnyway) continue;  // nothing is asked
            SCOPED_TRACE(std::string(listed ? "the job lists its photos" : "the job lists no photos") +
                         (listed ? "" : std::string(", the person: ") + word));
            reports->clear();
            server.clearRequests();
            forgetNotes();
            auto peer = reports;
            if (listed) peer->listPhotos(*images);
            reopen();
            fill();
            ASSERT_TRUE(addLibraryPhoto(0, "一"));
            ASSERT_TRUE(addLibraryPhoto(1, "二"));
            // The first photo is taken; its answer never comes.
            ASSERT_TRUE(firstPhotoAnswerLost());
            EXPECT_EQ(t::toastText(), Screen::kPhotoOutcomeUnknown);
            EXPECT_EQ(screen->reportState(), Screen::ReportState::PhotoUnsettled);
            EXPECT_TRUE(locked());
            EXPECT_EQ(screen->outcomeNote()->text(), Screen::photoUnsettledNote(2));
            ASSERT_EQ(screen->picView()->slots().size(), 2u);

            const std::string asked = lookUpAsked();
            EXPECT_EQ(asked, listed ? "" : JobSettleTexts::kPhotosUnlisted);
            if (!listed) ASSERT_TRUE(t::tapAlertButton(word));
            if (word == SettleTexts::kCancel && !listed) {
                settle();
                EXPECT_EQ(photoUploads().size(), 1u);
                EXPECT_EQ(screen->reportState(), Screen::ReportState::PhotoUnsettled);
                EXPECT_TRUE(locked());
            } else {
                ASSERT_TRUE(waitFor([&] { return t::toastText() == "提交数据成功"; }));
                auto infos = uploadInfos();
                // Found at the server, the first is not sent again; on the person's word it is, once.
                ASSERT_EQ(infos.size(), listed ? 2u : 3u);
                EXPECT_EQ(infos.back()["ImageDescription"], "二");
                EXPECT_EQ(infos[1]["ImageDescription"], listed ? "二" : "一");
                EXPECT_TRUE(screen->picView()->slots().empty());
                EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
            }
            EXPECT_EQ(reportRequests(), 1u);
            EXPECT_EQ(reports->reports().size(), 1u);
            server.release();
            images->setAccepted(nullptr);
        }
}

// A report whose answer was lost, with an identical report already on the
// job's list when it went: that one is never taken for it, whoever sent it.
// Only a report new since the send settles it; otherwise the person is told
// what the list shows, and a second copy goes only on their word.
TEST_F(ServiceJobExecutionTest, AnIdenticalReportListedBeforeTheSendNeverSettlesTheLostOne) {
    enum class Earlier { ThisPhoneNewScreen, ThisPhoneAfterRestart, ThisPhoneListedLate, OtherPhone };
    struct Case {
        const char* name;
        Earlier earlier;
        bool kept;             // the lost one reached the server
        std::string question;  // "": settled without a question
    };
    const std::string onlyEarlier =
        "此作业在服务器上有1份与上次提交相同的作业报告，提交前就已有1份（您或他人先前提交的），提交后没有新增。"
        "上次提交可能未送达，也可能还在处理中。再次提交可能使服务器保存两份相同的记录，仍要提交吗？";
    const std::vector<Case> cases = {
        {"this phone's, sent from an earlier screen", Earlier::ThisPhoneNewScreen, false, onlyEarlier},
        {"this phone's, sent before the app was restarted", Earlier::ThisPhoneAfterRestart, false, onlyEarlier},
        {"this phone's, listed only after the send", Earlier::ThisPhoneListedLate, false, SettleTexts::kListOnlyOwn},
        {"another phone's", Earlier::OtherPhone, false, onlyEarlier},
        {"another phone's, and the lost one kept", Earlier::OtherPhone, true, ""},
        {"this phone's, and the lost one kept", Earlier::ThisPhoneNewScreen, true, ""},
    };
    for (const auto& c : cases)
        for (const char* word : {SettleTexts::kCancel, SettleTexts::kSendAnyway}) {
            if (c.question.empty() && word == SettleTexts::kSendAnyway) continue;  // nothing is asked
            SCOPED_TRACE(std::string(c.name) + (c.kept ? "; the lost report kept" : "; the lost report never got") +
                         (c.question.empty() ? "" : std::string("; the person: ") + word));
            reports->clear();
            server.clearRequests();
            forgetNotes();
            reopen();
            fill();
            if (c.earlier == Earlier::OtherPhone) {
                // The same report to the minute, from another phone of the same worker.
                reports->keepFromElsewhere(json::parse(Screen::jobReport(
                    "FW20261201", screen->addJobRecordArray(), json::array(), "完成", "已修复")));
            } else {
                // Shown only from the lookup after the next send's first reading.
                if (c.earlier == Earlier::ThisPhoneListedLate) reports->listLate(2);
                ASSERT_TRUE(submit());
                ASSERT_EQ(t::toastText(), "数据提交成功");
                if (c.earlier == Earlier::ThisPhoneAfterRestart) NoteFile::forgetCache();
                reopen();
                fill();
            }
            ASSERT_EQ(reports->reports().size(), 1u);
            const std::size_t sendsBefore = reportRequests();
            reports->answerNext(peers::Reply::drop(), c.kept);
            ASSERT_TRUE(submit());
            ASSERT_EQ(screen->reportState(), Screen::ReportState::Unsettled);

            EXPECT_EQ(lookUpAsked(), c.question);
            if (c.question.empty()) {
                EXPECT_EQ(t::toastText(), "数据提交成功");
                EXPECT_EQ(reportRequests(), sendsBefore + 1);
                EXPECT_EQ(reports->reports().size(), 2u);
                EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
                continue;
            }
            ASSERT_TRUE(t::tapAlertButton(word));
            if (word == SettleTexts::kCancel) {
                settle();
                // Nothing more went: the server holds only the earlier one; the form waits, locked.
                EXPECT_EQ(reportRequests(), sendsBefore + 1);
                EXPECT_EQ(reports->reports().size(), 1u);
                EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
                EXPECT_TRUE(locked());
                continue;
            }
            ASSERT_TRUE(settled());
            EXPECT_EQ(t::toastText(), "数据提交成功");
            EXPECT_EQ(reportRequests(), sendsBefore + 2);
            EXPECT_EQ(reports->reports().size(), 2u);
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
        }
}

// What the person is told where the job lists its report in a way that is
// not plainly the one sent: what the list shows, never "not found".
TEST_F(ServiceJobExecutionTest, TheQuestionSaysWhatTheJobListShows) {
    const std::string sent = Screen::jobReport("FW20261201", json::array({{{"startTime", "2026/12/12 10:30"},
                                                                            {"endTime", "2026/12/12 11:45"},
                                                                            {"Name", "张伟"},
                                                                            {"XianChang", "否"},
                                                                            {"TaskExplain", "更换电源板"}}}),
                                               json::array(), "完成", "已修复");
    auto job = [](json listed) { return json::array({{{"No", "FW20261201"}, {"Reports", std::move(listed)}}}); };
    json otherDay = json::parse(sent);
    otherDay["StartTime"] = "2026/12/11 09:00";
    json cut = json::parse(sent);
    cut["User"] = std::string(300, 'x') + "张伟";
    struct Case {
        const char* name;
        json records;
        std::string question;
    };
    for (const Case& c :
         {Case{"nothing listed", job(json::array()), SettleTexts::kListLacks},
          Case{"another day's report listed", job(json::array({otherDay})),
                "此作业在服务器上列有1份作业报告，没有与上次提交相同的；最近一份的开始时间为“2026/12/11 09:00”、结束时间为“2026/12/12 "
                "11:45”、作业员为“张伟”。可能是服务器的写法不同，也可能上次提交还在处理中。"
                "再次提交可能使服务器保存两份相同的记录，仍要提交吗？"},
          Case{"a long member, cut", job(json::array({cut})),
                "此作业在服务器上列有1份作业报告，没有与上次提交相同的；最近一份的开始时间为“2026/12/12 10:30”、结束时间为“2026/12/12 "
                "11:45”、作业员为“" + std::string(40, 'x') + "…”。可能是服务器的写法不同，也可能上次提交还在处理中。"
                "再次提交可能使服务器保存两份相同的记录，仍要提交吗？"},
          Case{"the same one, but not known what was there before", job(json::array({json::parse(sent)})),
                "此作业在服务器上有1份与上次提交相同的作业报告，但提交前未能读取服务器上的作业，无法确定其中是否有上次提交的。"
                "再次提交可能使服务器保存两份相同的记录，仍要提交吗？"},
          Case{"no record lists reports", json::array({{{"No", "FW20261201"}}}), JobSettleTexts::kReportsUnlisted}}) {
        const int before = std::string(c.name).find("not known") != std::string::npos ? Screen::kBeforeUnknown : 0;
        EXPECT_EQ(Screen::reportQuestion(c.records, sent, before), c.question) << c.name;
    }
    EXPECT_EQ(Screen::reportQuestion(job(json::array({json::parse(sent)})), sent, 0), "");
}

// A job listing thousands of reports: both looks (before the report goes
// and after its answer was lost) are compared off the loop, and come to what
// the same records give compared in place.
TEST_F(ServiceJobExecutionTest, AJobWithThousandsOfReportsIsComparedOffTheLoopToTheSameEnd) {
    constexpr int kOthers = 9998;
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the lost report kept" : "the lost report never got");
        reports->clear();
        server.clearRequests();
        forgetNotes();
        reopen();
        fill();
        json other = json::parse(Screen::jobReport("FW20261201", screen->addJobRecordArray(), json::array(), "完成", "已修复"));
        for (int i = 0; i < kOthers; ++i) {
            char start[32];
            std::snprintf(start, sizeof start, "2025/%02d/%02d %02d:%02d", i % 12 + 1, i % 28 + 1, i % 24, i % 60);
            other["StartTime"] = start;
            reports->keepFromElsewhere(other);
        }
        reports->answerNext(peers::Reply::drop(), kept);
        ASSERT_TRUE(submit());
        ASSERT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        // What the records hold now, compared here as the screen compared them before.
        json listed = json::array();
        for (const auto& r : reports->reports()) listed.push_back(r);
        const std::string sent =
            Screen::jobReport("FW20261201", screen->addJobRecordArray(), json::array(), "完成", "已修复");
        const std::string expected = Screen::reportQuestion(json::array({{{"No", "FW20261201"}, {"Reports", listed}}}),
                                                            sent, Screen::Expected(0));
        EXPECT_EQ(expected.empty(), kept);
        const auto handed = os::OffLoop::handedOff();
        EXPECT_EQ(lookUpAsked(), expected);
        // The long list read off the loop, the job picked out of each list, and the compare.
        EXPECT_GE(os::OffLoop::handedOff(), handed + 4);
        EXPECT_EQ(reports->reports().size(), std::size_t(kOthers + (kept ? 1 : 0)));
        EXPECT_EQ(reportRequests(), 1u);
        if (kept) {
            EXPECT_EQ(t::toastText(), "数据提交成功");
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
        } else {
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
            settle();
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        }
    }
}

// Short lists go off the loop as well: the job picked out of each list, then
// the compare; a leave while the compare is out drops what comes back:
// nothing goes, nothing is said.
TEST_F(ServiceJobExecutionTest, ACompareOffTheLoopIsDroppedWhenTheScreenIsLeft) {
    fill();
    const auto handed = os::OffLoop::handedOff();
    ASSERT_TRUE(tapButton("确定"));
    // Both lists read, their compare handed off and not yet back.
    ASSERT_TRUE(waitFor([&] { return os::OffLoop::handedOff() >= handed + 3; }));
    EXPECT_EQ(listRequests(), 2u);
    EXPECT_TRUE(busy());
    auto back = t::findByTag(Screen::Back, &nav->navigationBar());
    ASSERT_NE(back, nullptr);
    screen->clickAction(back);
    settle();
    t::advance(0.5);
    EXPECT_FALSE(busy());
    EXPECT_NE(nav->topViewController(), screen.get());
    EXPECT_EQ(reportRequests(), 0u);
    EXPECT_EQ(t::toastText(), "");
    std::weak_ptr<Screen> weak = screen;
    screen.reset();
    t::pump();
    EXPECT_TRUE(weak.expired());
}

// A list that cannot be read before the report goes: it goes, but nothing
// listed afterwards settles it without a question. No list at all: nothing goes.
TEST_F(ServiceJobExecutionTest, ListsUnreadableBeforeTheSendLeaveTheLostReportToThePerson) {
    using peers::Reply;
    fill();
    auto way = std::make_shared<std::atomic<int>>(0);
    server.route("GET", "/jd/service/*/Online/", [way](const peers::RecordedRequest&) {
        switch (way->load()) {
            case 0: return Reply::drop();
            case 1: return Reply::text("<html><body>502 Bad Gateway</body></html>", "text/html", 502);
            default: return Reply::passOn();
        }
    });
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), Screen::kCannotReach);
    EXPECT_EQ(reportRequests(), 0u);
    EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
    EXPECT_TRUE(screen->input2View()->isUserInteractionEnabled());

    way->store(1);
    reports->answerNext(Reply::drop());
    ASSERT_TRUE(submit());
    EXPECT_EQ(reportRequests(), 1u);
    ASSERT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
    way->store(2);
    EXPECT_EQ(lookUpAsked(),
              "此作业在服务器上有1份与上次提交相同的作业报告，但提交前未能读取服务器上的作业，无法确定其中是否有上次提交的。"
              "再次提交可能使服务器保存两份相同的记录，仍要提交吗？");
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
    settle();
    EXPECT_EQ(reports->reports().size(), 1u);
    EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
}

// A photo the server keeps refusing, or whose kept file is gone, never
// locks the form for good: it can be deleted, or given up when leaving; the
// report stands, and no upload is made of a photo that cannot be read.
TEST_F(ServiceJobExecutionTest, APhotoThatCannotGoIsGivenUpOnThePersonsWordAndTheReportStands) {
    enum class Way { Delete, GiveUpLeaving, FileGone };
    for (Way way : {Way::Delete, Way::GiveUpLeaving, Way::FileGone}) {
        SCOPED_TRACE(way == Way::Delete          ? "refused, deleted from the form"
                     : way == Way::GiveUpLeaving ? "refused, given up when leaving"
                                                 : "its kept file gone, given up");
        reports->clear();
        server.clearRequests();
        forgetNotes();
        reopen();
        fill();
        ASSERT_TRUE(addLibraryPhoto(0, "一"));
        images->refuseUpload(1);
        ASSERT_TRUE(submit());
        EXPECT_EQ(t::toastText(), "提交数据失败");
        ASSERT_EQ(screen->reportState(), Screen::ReportState::Filed);
        ASSERT_EQ(photoUploads().size(), 1u);
        if (way == Way::Delete) {
            ASSERT_TRUE(t::tap(screen->picView()->slots()[0]->delButton()));
        } else if (way == Way::GiveUpLeaving) {
            auto* back = t::findByTag(Screen::Back, &nav->navigationBar());
            ASSERT_TRUE(t::tap(back));
            ASSERT_NE(t::visibleAlert(), nullptr);
            EXPECT_EQ(t::visibleAlert()->message(), Screen::filedNote(1) + JobSettleTexts::kLeaveKept);
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kGiveUpPhotos));
            t::advance(0.5);
            EXPECT_NE(nav->topViewController(), screen.get());
            reopen();
        } else {
            auto note = ServiceJobReportStore(ScreenSession::account(), "FW20261201").load();
            ASSERT_TRUE(note);
            ASSERT_EQ(note->photos.size(), 1u);
            ASSERT_TRUE(os::FileManager::removeItem(note->photos[0].path));
            reopen();
            ASSERT_EQ(screen->reportState(), Screen::ReportState::Filed);
            // Each "确定" asks; "取消" keeps it; nothing goes that cannot be read.
            for (const char* word : {SettleTexts::kCancel, SettleTexts::kGiveUpPhotos}) {
                clearToast();
                ASSERT_TRUE(tapButton("确定"));
                ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
                EXPECT_EQ(t::visibleAlert()->message(), JobSettleTexts::kPhotoFileGone);
                ASSERT_TRUE(t::tapAlertButton(word));
                settle();
            }
        }
        // The report stands, the photo is given up, the form is the person's.
        EXPECT_EQ(photoUploads().size(), 1u);
        EXPECT_EQ(reports->reports().size(), 1u);
        EXPECT_EQ(reportRequests(), 1u);
        EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
        EXPECT_TRUE(screen->outcomeNote()->isHidden());
        EXPECT_TRUE(screen->input2View()->isUserInteractionEnabled());
        EXPECT_TRUE(screen->picView()->slots().empty());
        EXPECT_FALSE(ServiceJobReportStore(ScreenSession::account(), "FW20261201").load());
        auto names = os::FileManager::contentsOfDirectory(os::AppHome::documents());
        ASSERT_TRUE(names);
        for (const auto& name : names.value())
            EXPECT_TRUE(!name.starts_with("service-job-") || name == "service-job-reports.json") << name;
    }
}

// The app stopped while a photo was going: opened again, the job's photos
// are looked at first; one listed is not sent again, one not listed goes
// only on the person's word, and one whose file is gone can only be given up.
TEST_F(ServiceJobExecutionTest, APhotoCutByAStopIsLookedForBeforeItGoesAgain) {
    enum class After { Listed, NotListed, NotListedFileGone };
    for (After after : {After::Listed, After::NotListed, After::NotListedFileGone}) {
        SCOPED_TRACE(after == After::Listed      ? "the job lists the photo"
                     : after == After::NotListed ? "the job lists no photos"
                                                 : "the job lists no photos, its file gone");
        reports->clear();
        server.clearRequests();
        forgetNotes();
        if (after == After::Listed) reports->listPhotos(*images);
        reopen();
        fill();
        ASSERT_TRUE(addLibraryPhoto(0, "一"));
        // The photo reaches the server; the app stops before its answer.
        images->holdUpload(1);
        clearToast();
        ASSERT_TRUE(tapButton("确定"));
        ASSERT_TRUE(waitFor([&] { return photoUploads().size() == 1u; }));
        auto note = ServiceJobReportStore(ScreenSession::account(), "FW20261201").load();
        ASSERT_TRUE(note);
        EXPECT_EQ(note->stage, ServiceJobReportStore::Stage::PhotoUnsettled);
        if (after == After::NotListedFileGone) ASSERT_TRUE(os::FileManager::removeItem(note->photos[0].path));
        NoteFile::forgetCache();
        reopen();
        server.release();
        settle();
        ASSERT_EQ(screen->reportState(), Screen::ReportState::PhotoUnsettled);
        EXPECT_TRUE(locked());
        EXPECT_EQ(screen->outcomeNote()->text(), Screen::photoUnsettledNote(1));

        const std::string asked = lookUpAsked();
        if (after == After::Listed) {
            EXPECT_EQ(asked, "");
            ASSERT_TRUE(waitFor([&] { return t::toastText() == "提交数据成功"; }));
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
        } else {
            EXPECT_EQ(asked, after == After::NotListed ? JobSettleTexts::kPhotosUnlisted
                                                       : JobSettleTexts::kPhotoFileGoneMayHaveArrived);
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
            settle();
            EXPECT_EQ(screen->reportState(), Screen::ReportState::PhotoUnsettled);
        }
        EXPECT_EQ(photoUploads().size(), 1u);
        EXPECT_EQ(reportRequests(), 1u);
        images->setAccepted(nullptr);
    }
}

TEST_F(ServiceJobExecutionTest, ANoteThatCannotBeReadIsSetAsideAndSaidOnce) {
    ASSERT_TRUE(os::FileManager::writeFileAtomically(ServiceJobReportStore::notePath(), "{\"demo\":{\"FW20261201\":{\"rep"));
    NoteFile::forgetCache();
    reopen();
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_NE(t::visibleAlert()->message().find("本机保存的表单记录无法读取"), std::string::npos);
    ASSERT_TRUE(t::tapAlertButton("确定"));
    EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
    EXPECT_TRUE(NoteFile::hasSetAside(ServiceJobReportStore::notePath()));
    reopen();
    EXPECT_EQ(t::visibleAlert(), nullptr);
    // The form works: a report goes and is taken.
    fill();
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "数据提交成功");
}

TEST_F(ServiceJobExecutionTest, LeavingAnUnsettledReportIsAskedFirst) {
    fill();
    reports->answerNext(peers::Reply::drop());
    ASSERT_TRUE(submit());
    auto* back = t::findByTag(Screen::Back, &nav->navigationBar());
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(t::tap(back));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::kLeaveAsk);
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
    t::advance(0.5);
    EXPECT_EQ(nav->topViewController(), screen.get());
    ASSERT_TRUE(t::tap(back));
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kLeave));
    t::advance(0.5);
    EXPECT_NE(nav->topViewController(), screen.get());
}

TEST_F(ServiceJobExecutionTest, LeavingCancelsTheReportUnderWayAndFreesTheScreenAndItsEntryView) {
    server.route("GET", "/jd/service/Submit", peers::Reply::stall());
    ASSERT_TRUE(tapButton("确定"));
    // The job lists read, the report itself under way.
    ASSERT_TRUE(waitFor([&] { return reportRequests() == 1u; }));
    EXPECT_TRUE(busy());
    // The overlay covers the window: the back button is reached as the program would.
    auto back = t::findByTag(Screen::Back, &nav->navigationBar());
    ASSERT_NE(back, nullptr);
    screen->clickAction(back);
    t::advance(0.5);
    EXPECT_FALSE(busy());
    EXPECT_NE(nav->topViewController(), screen.get());
    server.release();
    settle();
    t::advance(0.5);
    EXPECT_EQ(t::toastText(), "");
    // Nothing keeps the screen once it is left.
    std::weak_ptr<Screen> weak = screen;
    screen.reset();
    t::pump();
    EXPECT_TRUE(weak.expired());
}

TEST_F(ServiceJobExecutionTest, TheOpenEntryViewHoldsTheScreenOnlyWeakly) {
    ASSERT_TRUE(tapButton("添加耗材"));
    std::shared_ptr<ui::View> entry = screen->entryView()->sharedFromThis();
    ASSERT_TRUE(entry);
    EXPECT_EQ(static_cast<AddConsumablesView&>(*entry).controller().get(), screen.get());
    std::weak_ptr<Screen> weak = screen;
    nav->popViewController(false);
    screen.reset();
    t::pump();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(static_cast<AddConsumablesView&>(*entry).controller(), nullptr);
    EXPECT_EQ(entry->superview(), nullptr);
}


// Where the job lists cannot say what the job held: a job not listed before
// the send has its reports unknown (never none), so no identical report
// listed afterwards settles the lost one; lists shaped without "Reports" (as
// the server may give them) ask in words of the reports, not as unreadable.
// 视为已送达 frees the form without a second send; 仍要提交 sends it once.
TEST_F(ServiceJobExecutionTest, AJobTheListsDoNotShowWholeLeavesItsReportsUnknown) {
    // InBoth: the job in the open list as well as where its state puts it,
    // as when it moves between the two reads.
    enum class Lists { Normal, WithoutTheJob, WithoutReports, InBoth };
    auto lists = std::make_shared<std::atomic<Lists>>(Lists::Normal);
    const json bare = {{"No", "FW20261201"}, {"TaskTitle", "报警主机故障维修"}, {"CutoffTime", "2026-12-13 09:00"}};
    for (const char* path : {"/jd/service/*/Online/", "/jd/service/*/History/"}) {
        server.route("GET", path, [lists, bare, kept = reports](const peers::RecordedRequest&) {
            switch (lists->load()) {
                case Lists::Normal: return peers::Reply::passOn();
                case Lists::WithoutTheJob: return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array()}});
                case Lists::WithoutReports: break;
                case Lists::InBoth: {
                    json row = bare;
                    row["Reports"] = kept->reports();
                    return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array({row})}});
                }
            }
            return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array({bare})}});
        });
    }
    struct Case {
        const char* name;
        Lists before, after;
        bool kept;          // the lost one reached the server
        bool otherPhone;    // an identical report from another phone, kept after the send
        std::string question;
        const char* word;   // the person's answer
        bool otherPhoneBefore = false;  // ...kept before the send
    };
    const std::string unknownBefore =
        "此作业在服务器上有1份与上次提交相同的作业报告，但提交前未能读取服务器上的作业，无法确定其中是否有上次提交的。"
        "再次提交可能使服务器保存两份相同的记录，仍要提交吗？";
    const std::vector<Case> cases = {
        {"the job not listed before, another phone's identical report after", Lists::WithoutTheJob, Lists::Normal,
         false, true, unknownBefore, SettleTexts::kCancel},
        {"the job not listed before, the lost one kept", Lists::WithoutTheJob, Lists::Normal, true, false,
         unknownBefore, SettleTexts::kTakeAsArrived},
        {"lists without reports, the lost one kept", Lists::WithoutReports, Lists::WithoutReports, true, false,
         JobSettleTexts::kReportsUnlisted, SettleTexts::kTakeAsArrived},
        {"lists without reports, never got", Lists::WithoutReports, Lists::WithoutReports, false, false,
         JobSettleTexts::kReportsUnlisted, SettleTexts::kSendAnyway},
        // Counted in both lists, another phone's identical report would be
        // two rows beyond the one before: it is never counted so.
        {"another phone's identical report before, the job in both lists after, never got", Lists::Normal,
         Lists::InBoth, false, false, JobSettleTexts::kJobListedTwice, SettleTexts::kCancel, true},
        {"another phone's identical report before, the job in both lists after, the lost one kept", Lists::Normal,
         Lists::InBoth, true, false, JobSettleTexts::kJobListedTwice, SettleTexts::kTakeAsArrived, true},
        {"the job in both lists before, the lost one kept", Lists::InBoth, Lists::Normal, true, false, unknownBefore,
         SettleTexts::kTakeAsArrived},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "; the person: " + c.word);
        reports->clear();
        server.clearRequests();
        forgetNotes();
        reopen();
        fill();
        if (c.otherPhoneBefore)
            reports->keepFromElsewhere(
                json::parse(Screen::jobReport("FW20261201", screen->addJobRecordArray(), json::array(), "完成", "已修复")));
        lists->store(c.before);
        reports->answerNext(peers::Reply::drop(), c.kept);
        ASSERT_TRUE(submit());
        ASSERT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        if (c.otherPhone)
            reports->keepFromElsewhere(
                json::parse(Screen::jobReport("FW20261201", screen->addJobRecordArray(), json::array(), "完成", "已修复")));
        const std::size_t held = reports->reports().size();
        lists->store(c.after);
        EXPECT_EQ(lookUpAsked(), c.question);
        ASSERT_TRUE(t::tapAlertButton(c.word));
        if (c.word == SettleTexts::kCancel) {
            settle();
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
            EXPECT_EQ(reportRequests(), 1u);
        } else if (c.word == SettleTexts::kTakeAsArrived) {
            ASSERT_TRUE(settled());
            EXPECT_EQ(t::toastText(), SettleTexts::kTakenAsArrived);
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
            EXPECT_FALSE(locked());
            EXPECT_FALSE(ServiceJobReportStore(ScreenSession::account(), "FW20261201").load());
            EXPECT_EQ(reportRequests(), 1u);
        } else {
            ASSERT_TRUE(settled());
            EXPECT_EQ(t::toastText(), "数据提交成功");
            EXPECT_EQ(reportRequests(), 2u);
        }
        EXPECT_EQ(reports->reports().size(), held + (c.word == SettleTexts::kSendAnyway ? 1 : 0));
        lists->store(Lists::Normal);
    }
}

// A photo whose answer was lost: the question speaks of the photo, the
// report being the server's; 放弃图片 gives it up there and then.
TEST_F(ServiceJobExecutionTest, APhotoQuestionSpeaksOfThePhotoAndLetsItBeGivenUp) {
    const json photo = {{"ImageDescription", "一"}, {"Imagetime", "2026/12/12 10:30"}, {"Type", "3"}, {"Serverid", "FW20261201"}};
    auto photos = [](json listed) { return json::array({{{"No", "FW20261201"}, {"Photos", std::move(listed)}}}); };
    json other = photo;
    other["Imagetime"] = "2026/12/11 09:00";
    json later = photo;
    later["Imagetime"] = "2026-12-12T10:30:00+08:00";
    EXPECT_EQ(Screen::photoQuestion(photos(json::array()), photo, 0), JobSettleTexts::kPhotoLacks);
    EXPECT_EQ(Screen::photoQuestion(json::array({{{"No", "FW20261201"}}}), photo, 0), JobSettleTexts::kPhotosUnlisted);
    // Listed in another spelling: what the list shows, never "not found".
    const std::string asked = Screen::photoQuestion(photos(json::array({later})), photo, 0);
    EXPECT_EQ(asked, JobSettleTexts::photoShows("2026-12-12T10:30:00+08:00", "一"));
    for (const std::string& q : {Screen::photoQuestion(photos(json::array()), photo, 0),
                                 Screen::photoQuestion(photos(json::array({other})), photo, 0), asked}) {
        EXPECT_EQ(q.find("上次提交的记录"), std::string::npos) << q;
        EXPECT_NE(q.find("照片"), std::string::npos) << q;
    }

    reports->clear();
    server.clearRequests();
    forgetNotes();
    reopen();
    fill();
    ASSERT_TRUE(addLibraryPhoto(0, "一"));
    ASSERT_TRUE(addLibraryPhoto(1, "二"));
    ASSERT_TRUE(firstPhotoAnswerLost());
    EXPECT_EQ(lookUpAsked(), JobSettleTexts::kPhotosUnlisted);
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kGiveUpPhotos));
    // The first given up, the second goes.
    ASSERT_TRUE(waitFor([&] { return t::toastText() == "提交数据成功"; }));
    auto infos = uploadInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[1]["ImageDescription"], "二");
    EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
    server.release();
    images->setAccepted(nullptr);
}

// 3,000 job reports taken, over jobs old and new: every keep is kept, each
// is remembered, and each write of what is remembered costs its own line,
// whatever came before; the history an earlier build kept without bound
// never refuses a keep either.
TEST_F(ServiceJobExecutionTest, ThreeThousandReportsLeaveEveryKeepKeptAndEachWriteSmall) {
    forgetNotes();
    const std::string account = ScreenSession::account();
    const std::string path = TakenRecords(account, "").path();
    std::uintmax_t was = 0, largestStep = 0;
    for (int i = 0; i < 3000; ++i) {
        // A few reports to each job, the jobs ever new.
        const std::string job = "FW" + std::to_string(i / 3);
        const std::string report = "{\"No\":\"" + job + "\",\"n\":" + std::to_string(i % 3) + "}";
        TakenRecords taken(account, "job:" + job);
        ASSERT_TRUE(taken.note(report).ok()) << i;
        const std::uintmax_t size = std::filesystem::file_size(path);
        largestStep = std::max(largestStep, size - was);
        was = size;
        EXPECT_EQ(taken.times(report, os::DateFormat::TimePoint{}).since, 1) << i;
    }
    EXPECT_LE(largestStep, std::uintmax_t(100));
    // Every one remembered, by age alone: reports of other jobs push none out.
    TakenRecords first(account, "job:FW0");
    EXPECT_EQ(first.times("{\"No\":\"FW0\",\"n\":0}", os::DateFormat::TimePoint{}).since, 1);
    TakenRecords last(account, "job:FW999");
    EXPECT_EQ(last.times("{\"No\":\"FW999\",\"n\":2}", os::DateFormat::TimePoint{}).since, 1);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(last.note("同一份").ok());
    EXPECT_EQ(last.times("同一份", os::DateFormat::TimePoint{}).since, 10);

    // An earlier build's history of taken reports near the note's bound, for this account and another.
    json history = json::array();
    while (history.dump().size() < NoteFile::kMaxBytes / 3) history.push_back(std::string(400, 'x'));
    json note = {{account, {{"~taken", {{"FW1", history}}}}}, {"other", {{"~taken", {{"FW2", history}}}}}};
    {
        std::ofstream out(ServiceJobReportStore::notePath(), std::ios::binary);
        out << note.dump();
    }
    NoteFile::forgetCache();
    ServiceJobReportStore::Note kept;
    kept.report = "{\"No\":\"FW1\"}";
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ServiceJobReportStore(account, "FW" + std::to_string(i)).save(kept).ok()) << i;
        EXPECT_LE(std::filesystem::file_size(ServiceJobReportStore::notePath()), std::uintmax_t(16 * 1024));
    }
    EXPECT_TRUE(ServiceJobReportStore(account, "FW2").load());
}

}  // namespace
}  // namespace maintenancetest
