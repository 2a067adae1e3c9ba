// The exam directory: chapters per section, one open section at most, a
// reload that folds all, and the choice a chapter hands to the exam screens.
#include "testsupport/Paths.h"
#include "training/ExamFixture.h"
#include "training/HeadView.h"
#include "training/TrainController.h"
#include "training/TrainExamScanController.h"
#include "training/TrainExamTestController.h"
#include "training/TrainExamView.h"
#include "ui/ActionSheet.h"
#include "ui/SegmentedControl.h"

namespace trainingtest {
namespace {

// The rows cover the shapes the tests lean on: TotalCount as text and as a number, a trailing bar,
// a Chapter of blanks only. Split at the bars they give 2, 3, 0 and 4 rows, since the bar after
// 消火栓 adds an empty third chapter. Changing a row here shifts the row counts, header positions and
// question numbers expected below.
const json kDirectory = json::array({
    {{"Section", "第一章 基础"}, {"Chapter", "燃烧|火灾分类"}, {"TotalCount", "12"}},
    {{"Section", "第二章 器材"}, {"Chapter", "灭火器|消火栓|"}, {"TotalCount", 12}},
    {{"Section", "第三章 疏散"}, {"Chapter", "  "}, {"TotalCount", "0"}},
    {{"Section", "第四章 管理"}, {"Chapter", "防火检查|隐患整改|消防培训|应急预案"}, {"TotalCount", "15"}},
});

class TrainExamViewTest : public ExamTest {
protected:
    // Filled by directory(). The chapter test compares it with the top controller to see that a
    // cancelled choice leaves this screen in front.
    std::shared_ptr<TrainController> screen;

    // The training screen on its second page, the directory loaded.
    TrainExamView* directory(const peers::Reply& reply = page(kDirectory)) {
        // Both routes stand before the screen is shown, so a request made on appearing already
        // finds its reply.
        server.route("GET", "/port/fireinformation/train/*", page(json::array()));
        server.route("GET", "/port/FireTrainExam/FiretTrainDirectory", reply);
        screen = std::make_shared<TrainController>();
        show(screen);
        // The index is set first and the handler then called by hand with the same control, so it
        // finds the second page selected.
        screen->segmentedControl()->setSelectedSegmentIndex(1);
        screen->valueChanged(screen->segmentedControl());
        TrainExamView* exams = screen->examView();
        // An ASSERT cannot be used in a function that returns a value, so a missing view goes back
        // as null and each caller stops on it.
        if (!exams) return nullptr;
        // The request is awaited before the spinner: a header that has not begun to refresh also
        // reads as not refreshing, and the second wait alone could pass too early.
        EXPECT_TRUE(waitFor([&] { return !server.requestsTo("/port/FireTrainExam/*").empty(); }));
        EXPECT_TRUE(waitFor([&] { return !exams->header()->isRefreshing(); }));
        settle();
        return exams;
    }
    // One flag per header in section order, so a comparison with a full list also catches a second
    // section left open.
    static std::vector<bool> open(TrainExamView& exams) {
        std::vector<bool> out;
        for (const auto& h : exams.headViewArray()) out.push_back(h->open());
        return out;
    }
    // The header is looked up on every tap, so no pointer is kept across a reload. The index is
    // unchecked: the directory must be loaded and hold that section.
    static void tapHeader(TrainExamView& exams, int section) { t::tap(exams.headViewArray()[static_cast<std::size_t>(section)].get()); }
};

TEST_F(TrainExamViewTest, ChaptersAreTheChapterTextSplitAtBars) {
    // Blank text and null give no rows at all, but once there is a bar the empty pieces count:
    // "a|b|" makes three rows and "|" makes two. A number is read as its text.
    const std::vector<std::pair<json, std::vector<std::string>>> cases = {
        {"", {}},
        {"  ", {}},
        {nullptr, {}},
        {"燃烧", {"燃烧"}},
        {"a|b|", {"a", "b", ""}},
        {"|", {"", ""}},
        {7, {"7"}},
    };
    for (const auto& [chapter, rows] : cases)
        EXPECT_EQ(TrainExamView::chapters({{"Section", "s"}, {"Chapter", chapter}}), rows) << chapter;
}

TEST_F(TrainExamViewTest, TheDirectoryIsAskedForTheAccountAndEverySectionStartsFolded) {
    TrainExamView* exams = directory();
    ASSERT_NE(exams, nullptr);
    auto asked = server.requestsTo("/port/FireTrainExam/FiretTrainDirectory");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("name"), "demo");
    ui::TableView* table = exams->tableView();
    ASSERT_EQ(table->numberOfSections(), 4);
    const std::vector<int> rows = {2, 3, 0, 4};
    for (int s = 0; s < 4; ++s) {
        // Folding does not change the row count. The rows stay in the table and only their height
        // drops to 0, as the last check of this test shows.
        EXPECT_EQ(table->numberOfRowsInSection(s), rows[static_cast<std::size_t>(s)]) << s;
        EXPECT_EQ(t::textOf(exams->headViewArray()[static_cast<std::size_t>(s)]->titleView()),
                  kDirectory[static_cast<std::size_t>(s)]["Section"].get<std::string>());
    }
    EXPECT_EQ(open(*exams), (std::vector<bool>{false, false, false, false}));
    // Folded rows take no room and no touch: under a header lies the next header.
    ui::Rect second = table->rectForHeaderInSection(1);
    EXPECT_NEAR(second.y(), 40, 0.2);  // the header and a footer of 0.1
    EXPECT_FALSE(table->indexPathForRowAtPoint({10, 39.5}).has_value());
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 0);
}

TEST_F(TrainExamViewTest, AtMostOneSectionIsOpenAndAReloadFoldsAll) {
    TrainExamView* exams = directory();
    ASSERT_NE(exams, nullptr);
    ui::TableView* table = exams->tableView();
    tapHeader(*exams, 1);
    EXPECT_EQ(open(*exams), (std::vector<bool>{false, true, false, false}));
    EXPECT_TRUE(exams->headViewArray()[1]->isSelected());
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({1, 0}).height(), 40);
    // Two headers and the three rows of section 1, its empty chapter included, at 40 each make
    // 200. The two footers of 0.1 above add 0.2, hence the tolerance of 0.3.
    EXPECT_NEAR(table->rectForHeaderInSection(2).y(), 40 * 2 + 3 * 40, 0.3);
    tapHeader(*exams, 3);
    EXPECT_EQ(open(*exams), (std::vector<bool>{false, false, false, true}));
    EXPECT_FALSE(exams->headViewArray()[1]->isSelected());
    // A tap on the open section folds it and opens no other.
    tapHeader(*exams, 3);
    EXPECT_EQ(open(*exams), (std::vector<bool>{false, false, false, false}));
    tapHeader(*exams, 2);  // no chapters: it still opens
    EXPECT_EQ(open(*exams), (std::vector<bool>{false, false, true, false}));

    // A section is opened again first, otherwise the reload would have nothing to fold.
    tapHeader(*exams, 1);
    t::writeShot(*nav->view(), "training-exam-directory", 2.0, testsupport::shotsDir());
    t::pullHeader(table);
    // The first load made one request, so the pull must bring the total to exactly two.
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/port/FireTrainExam/*").size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return !exams->header()->isRefreshing(); }));
    settle();
    EXPECT_EQ(open(*exams), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(exams->mAllArray().size(), 4u);
}

TEST_F(TrainExamViewTest, AChapterOpensTheTestOrTheBrowserWithItsChoice) {
    server.route("GET", "/port/train/exam/*", page(bank(3)));
    TrainExamView* exams = directory();
    ASSERT_NE(exams, nullptr);
    // The section must be open before a row is chosen, as folded rows have no height to touch.
    tapHeader(*exams, 3);
    ASSERT_TRUE(t::selectRow(exams->tableView(), {3, 2}));
    ASSERT_NE(t::visibleActionSheet(), nullptr);
    EXPECT_EQ(t::visibleActionSheet()->title(), "选择试题进入类型");
    t::tapActionSheetButton("取消");
    t::advance(0.5);
    EXPECT_EQ(t::topViewController(), screen.get());

    t::selectRow(exams->tableView(), {3, 2});
    t::tapActionSheetButton("开始测试");
    t::advance(0.5);
    auto* test = dynamic_cast<TrainExamTestController*>(t::topViewController());
    ASSERT_NE(test, nullptr);
    // Section and row count from 0. The count stays the text "15" as the directory gave it; a
    // number 15 would not compare equal.
    const json expected = {{"indexPath", {{"section", 3}, {"row", 2}}},
                           {"section", "第四章 管理"},
                           {"chapter", "消防培训"},
                           {"count", "15"}};
    EXPECT_EQ(test->mDict(), expected);
    ASSERT_TRUE(waitFor([] { return !busy(); }));
    // The number is built from section 3, row 2 and the first question, each counted from 1:
    // 4.3.1. The total in "1/15" agrees with the count handed over.
    EXPECT_EQ(questionText(*test), "4.3.1  题目1");
    EXPECT_EQ(counter(*test), "1/15");
    EXPECT_EQ(server.requestsTo("/port/train/exam/第四章 管理/消防培训/1/").size(), 1u);
    test->clickedButtonAtIndex(nullptr, 1);  // nothing without an alert
    // Popped without animation, so the directory is in front again for the second choice. The test
    // pointer is not used after this.
    nav->popViewController(false);
    t::pump();

    t::selectRow(exams->tableView(), {3, 0});
    t::tapActionSheetButton("直接浏览题目");
    t::advance(0.5);
    auto* scan = dynamic_cast<TrainExamScanController*>(t::topViewController());
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->mDict().value("chapter", ""), "防火检查");
    EXPECT_FALSE(scan->isJustScanError());
}

TEST_F(TrainExamViewTest, FailuresTellWhyAndKeepOrEmptyTheDirectory) {
    struct Case {
        const char* name;
        peers::Reply reply;
        const char* toast;
        // Sections left after the reply: 4 where the failure keeps the old directory, 0 where a
        // valid but empty list replaces it.
        std::size_t sections;
    };
    // The order matters, as all cases share one view. The empty list comes last because it clears
    // the four sections the other cases expect to find kept.
    const std::vector<Case> cases = {
        {"dropped", peers::Reply::drop(), "网络连接错误", 4},
        {"no list", peers::Reply::json({{"returnCode", "0"}}), "获取数据失败", 4},
        {"not JSON", peers::Reply::text("<html/>"), "获取数据失败", 4},
        {"list not a list", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "x"}}), "获取数据失败", 4},
        {"empty", page(json::array()), "暂无相关数据", 0},
    };
    TrainExamView* exams = directory();
    ASSERT_NE(exams, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/port/FireTrainExam/FiretTrainDirectory", c.reply);
        clearToast();
        // Counted before the pull, so the wait below ends only on a new request and not on one
        // from an earlier case.
        std::size_t before = server.requestCount();
        t::pullHeader(exams->tableView());
        ASSERT_TRUE(waitFor([&] { return server.requestCount() > before; }));
        ASSERT_TRUE(waitFor([&] { return !exams->header()->isRefreshing(); }));
        settle();
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_EQ(exams->tableView()->numberOfSections(), static_cast<int>(c.sections));
    }
}

}  // namespace
}  // namespace trainingtest
