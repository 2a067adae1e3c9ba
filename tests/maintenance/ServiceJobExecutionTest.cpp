// The execution of a service job: time records, consumables, photos, the report and its photos at the server.
#include <atomic>
#include <filesystem>

#include "Common/NetworkHelper.h"
#include "controls/CCButton.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCLabel.h"
#include "maintenance/AddConsumablesView.h"
#include "maintenance/DoFunctionsServiceViewController.h"
#include "maintenance/MaintenanceFixture.h"
#include "peers/ServiceJobReports.h"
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
    // A new screen for the job, in place of the one shown.
    void reopen() {
        nav->popToRootViewController(false);
        screen = std::make_shared<Screen>();
        screen->setTaskNo("FW20261201");
        show(screen);
    }
    // A record and a note, as a report is filled before it is sent.
    void fill() {
        saveRecord("2026/12/12 11:45", "更换电源板");
        screen->input2View()->setText("已修复");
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
    EXPECT_TRUE(screen->picView()->slots()[0]->isLocked());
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
    EXPECT_EQ(listRequests(), 0u);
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

TEST_F(ServiceJobExecutionTest, AnOddFirstAnswerIsSettledByTheJobListsAndTheServerHoldsOneReport) {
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
            // The report may have arrived: the form stays filled and locked and says so.
            EXPECT_EQ(t::toastText(), Screen::kOutcomeUnknown);
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
            EXPECT_TRUE(locked());
            EXPECT_EQ(screen->outcomeNote()->text(), Screen::kUnsettledNote);
            EXPECT_EQ(screen->inputView()->text(), "更换电源板");
            EXPECT_EQ(screen->addJobRecordArray().size(), 1u);

            // The next "确定" looks at the job first and sends only when the report is not there.
            ASSERT_TRUE(submit());
            EXPECT_EQ(t::toastText(), "数据提交成功");
            EXPECT_EQ(t::visibleAlert(), nullptr);
            EXPECT_EQ(listRequests(), 2u);
            EXPECT_EQ(reportRequests(), kept ? 1u : 2u);
            ASSERT_EQ(reports->reports().size(), 1u);
            EXPECT_EQ(reports->reports()[0]["FaultRRremark"], "已修复");
            EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
            EXPECT_TRUE(screen->outcomeNote()->isHidden());
            server.release();  // the answer held past the time-out goes nowhere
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

TEST_F(ServiceJobExecutionTest, PhotosOfAReportWhoseAnswerWasLostGoOnceItIsFoundAtTheServer) {
    ASSERT_TRUE(addLibraryPhoto(0, "一"));
    ASSERT_TRUE(addLibraryPhoto(1, "二"));
    fill();
    reports->answerNext(peers::Reply::text("<html>502</html>", "text/html", 502));
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), Screen::kOutcomeUnknown);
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
    for (const Case& c : {Case{"kept as sent", json::array({job(json::array({other, held}))}), Screen::Held::Yes},
                          Case{"kept with members added", json::array({job(json::array({annotated}))}), Screen::Held::Yes},
                          Case{"in the second record", json::array({job(json::array()), job(json::array({held}))}),
                               Screen::Held::Yes},
                          Case{"only another report", json::array({job(json::array({other, "x", 1}))}), Screen::Held::No},
                          Case{"no report yet", json::array({job(json::array())}), Screen::Held::No},
                          Case{"reports not listed", json::array({json{{"No", "FW20261201"}}}), Screen::Held::CannotTell},
                          Case{"reports no list", json::array({job("1")}), Screen::Held::CannotTell},
                          Case{"no record", json::array(), Screen::Held::CannotTell}})
        EXPECT_EQ(Screen::jobReportHeld(c.records, sent), c.held) << c.name;
}

TEST_F(ServiceJobExecutionTest, WhereTheListsCannotTellThePersonIsAskedBeforeASecondSend) {
    using peers::Reply;
    json job = {{"No", "FW20261201"}, {"TaskTitle", "报警主机故障维修"}, {"CutoffTime", "2026-12-13 09:00"}};
    json none = json::array();
    struct Lists {
        const char* name;
        Reply online;
    };
    for (const Lists& lists : {Lists{"the list refused", Reply::json({{"returnCode", "1"}, {"returnMsg", "无此接口"}})},
                               Lists{"the job without its reports",
                                     Reply::json({{"returnCode", "0"}, {"returnStatus", json::array({job})}})},
                               Lists{"the job in neither list", Reply::json({{"returnCode", "0"}, {"returnStatus", none}})}}) {
        SCOPED_TRACE(lists.name);
        reports->clear();
        server.clearRequests();
        // A server that lists no reports: the open list as the case has it, the finished one empty.
        server.route("GET", "/jd/service/*/Online/", lists.online);
        server.route("GET", "/jd/service/*/History/", Reply::json({{"returnCode", "0"}, {"returnStatus", none}}));
        reopen();
        fill();
        reports->answerNext(Reply::drop(), false);
        ASSERT_TRUE(submit());
        ASSERT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        clearToast();
        ASSERT_TRUE(tapButton("确定"));
        ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
        EXPECT_EQ(t::visibleAlert()->message(), Screen::kAskResend);
        // Not now: nothing goes, the report stays unsettled.
        ASSERT_TRUE(t::tapAlertButton("取消"));
        settle();
        EXPECT_EQ(reportRequests(), 1u);
        EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        EXPECT_TRUE(locked());
        ASSERT_TRUE(tapButton("确定"));
        ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
        ASSERT_TRUE(t::tapAlertButton(Screen::kResend));
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "数据提交成功");
        EXPECT_EQ(reportRequests(), 2u);
        EXPECT_EQ(reports->reports().size(), 1u);
        EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
    }
}

TEST_F(ServiceJobExecutionTest, ListsOutOfReachKeepTheReportUnsettledUntilTheyCanBeRead) {
    fill();
    reports->answerNext(peers::Reply::drop());
    ASSERT_TRUE(submit());
    auto unreachable = std::make_shared<std::atomic<bool>>(true);
    server.route("GET", "/jd/service/*/Online/", [unreachable](const peers::RecordedRequest&) {
        return unreachable->load() ? peers::Reply::drop() : peers::Reply::passOn();
    });
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), Screen::kCannotLook);
    EXPECT_EQ(t::visibleAlert(), nullptr);
    EXPECT_EQ(reportRequests(), 1u);
    EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
    EXPECT_TRUE(locked());
    unreachable->store(false);
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "数据提交成功");
    EXPECT_EQ(reportRequests(), 1u);
    EXPECT_EQ(reports->reports().size(), 1u);
}

TEST_F(ServiceJobExecutionTest, LeavingAnUnsettledReportIsAskedFirst) {
    fill();
    reports->answerNext(peers::Reply::drop());
    ASSERT_TRUE(submit());
    auto* back = t::findByTag(Screen::Back, &nav->navigationBar());
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(t::tap(back));
    ASSERT_NE(t::visibleAlert(), nullptr);
    ASSERT_TRUE(t::tapAlertButton("取消"));
    t::advance(0.5);
    EXPECT_EQ(nav->topViewController(), screen.get());
    ASSERT_TRUE(t::tap(back));
    ASSERT_TRUE(t::tapAlertButton(Screen::kLeave));
    t::advance(0.5);
    EXPECT_NE(nav->topViewController(), screen.get());
}

TEST_F(ServiceJobExecutionTest, LeavingCancelsTheReportUnderWayAndFreesTheScreenAndItsEntryView) {
    server.route("GET", "/jd/service/Submit", peers::Reply::stall());
    ASSERT_TRUE(tapButton("确定"));
    ASSERT_TRUE(server.waitForRequests(1));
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

}  // namespace
}  // namespace maintenancetest
