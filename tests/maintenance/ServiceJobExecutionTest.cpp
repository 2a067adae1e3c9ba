// The execution of a service job: time records, consumables, photos, the report and its photos at the server.
#include <filesystem>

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
        reports = peers::ServiceJobReports::install(server);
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

    // Sent again: the report, then the two photos left.
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "提交数据成功");
    infos = uploadInfos();
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(infos[2]["ImageDescription"], "二");
    EXPECT_EQ(infos[3]["ImageDescription"], "三");
    EXPECT_TRUE(screen->picView()->slots().empty());
}

TEST_F(ServiceJobExecutionTest, ARefusedReportSendsNoPhoto) {
    ASSERT_TRUE(addLibraryPhoto(0, "一"));
    reports->refuse();
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "数据提交失败");
    EXPECT_TRUE(photoUploads().empty());
    EXPECT_EQ(screen->picView()->slots().size(), 1u);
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
