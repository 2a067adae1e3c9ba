// The demo data of the news and knowledge screens, served by the platform
// server as the demo runs it: pictures that name the server, pages that end,
// categories that filter.
#include <set>

#include "Common/BNetworkHelper.h"
#include "Common/ServerPaths.h"
#include "controls/CCComboBox.h"
#include "kit/ServerReply.h"
#include "controls/CCImageView.h"
#include "training/FireNewsController.h"
#include "training/IndustryCell.h"
#include "training/KnowledgeController.h"
#include "training/KnowledgeListView.h"
#include "training/NewsListView.h"
#include "training/TrainController.h"
#include "training/TrainCouswareView.h"
#include "training/TrainExamView.h"
#include "training/TrainingFixture.h"
#include "ui/SegmentedControl.h"

namespace trainingtest {
namespace {

// Drives the news, knowledge and training screens against a platform server filled with the demo
// data directory, and checks what reaches their lists. SetUp loads the data before a test builds
// its screen, so the first request already finds it. Each test then shows a controller, waits for
// its first replies and reads rows, cells or combo box entries; footer pulls and new selections
// are waited for again before the next check. Some tests also fetch addresses directly through
// BNetworkHelper, to check the data behind the screens.
class TrainingDemoDataTest : public TrainingTest {
protected:
    void SetUp() override {
        TrainingTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running on half-loaded data. The
        // streamed message is built only on failure, so errors.front() is not reached while the
        // list is empty.
        std::vector<std::string> errors;
        server.loadData(peers::demoDataDir(), &errors);
        ASSERT_TRUE(errors.empty()) << errors.front();
    }
};

TEST_F(TrainingDemoDataTest, NewsPagesEndAtPageThreeAndTheirThumbnailsComeFromTheServer) {
    auto screen = std::make_shared<FireNewsController>();
    show(screen);
    NewsListView* list = screen->list(0);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(loaded(*list, 1));
    ASSERT_FALSE(list->rows().empty());
    const json& first = list->rows()[0];
    // rfind with position 0 can match only at the start, so 0 means the address begins with the
    // server's own image path; a bare relative path would give npos.
    EXPECT_EQ(first.value("thumbnail_pic", "").rfind(server.baseUrl() + "img/", 0), 0u) << first.dump();
    EXPECT_NE(first.value("Text", "").find("<h2>"), std::string::npos);
    // The picture is waited for apart from the rows. A cell that is not there yet makes the cast
    // null and the condition false, so it is tried again.
    ASSERT_TRUE(waitFor([&] {
        auto* cell = dynamic_cast<IndustryCell*>(list->tableView()->cellForRowAtIndexPath({0, 0}));
        return cell && cell->thumbnail()->isLoadEnded() && cell->thumbnail()->image();
    }));
    // Opening brought page 1, so the two pulls go on from there. Ten rows is the total after all
    // three, and the toast shows that the end was reached.
    for (int page = 2; page <= 3; ++page) {
        t::pullFooter(list->tableView());
        ASSERT_TRUE(loaded(*list, server.requestCount()));
        settle();
    }
    EXPECT_EQ(t::toastText(), "没有更多数据");
    EXPECT_EQ(list->rows().size(), 10u);
}

TEST_F(TrainingDemoDataTest, LawsComeInThreeCategoriesAndAChosenOneHoldsOnlyItsOwn) {
    auto screen = std::make_shared<KnowledgeController>();
    show(screen);
    KnowledgeListView* laws = screen->list(0);
    ASSERT_NE(laws, nullptr);
    // Two requests are expected: the categories first, then the first page of laws.
    ASSERT_TRUE(loaded(*laws, 2));
    settle();
    EXPECT_EQ(laws->comboBox()->getDataArray(),
              (std::vector<std::string>{"--全部法规类别--", "法律", "行政法规", "地方性法规"}));
    // Entry 0 is the one for all categories, so index 3 is "地方性法规".
    laws->comboBox()->setComboBoxSelected(3);
    ASSERT_TRUE(loaded(*laws, server.requestCount()));
    settle();
    // Without this check an empty list would pass the loop below with nothing compared.
    ASSERT_FALSE(laws->rows().empty());
    for (const auto& row : laws->rows()) EXPECT_EQ(row.value("Type", ""), "地方性法规");
}

TEST_F(TrainingDemoDataTest, CoursewareComesInTwoPagesWithCountsAsTextOrNumberAndFilesOnTheServer) {
    auto screen = std::make_shared<TrainController>();
    show(screen);
    TrainCouswareView* list = screen->coursewareView();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(loaded(*list, 1));
    EXPECT_EQ(list->rows().size(), 10u);
    t::pullFooter(list->tableView());
    ASSERT_TRUE(loaded(*list, 2));
    // The second page is added to the first: 10 + 3 = 13 rows.
    EXPECT_EQ(list->rows().size(), 13u);
    bool text = false, number = false;
    for (const auto& row : list->rows()) {
        // The row is const, so operator[] needs "ReadTimes" to be present in every one. Both flags
        // must end up set: each kind has to occur at least once.
        text |= row["ReadTimes"].is_string();
        number |= row["ReadTimes"].is_number();
        std::string file = row.value("DownloadUrl", "");
        ASSERT_EQ(file.rfind(server.baseUrl() + "files/", 0), 0u) << file;
    }
    EXPECT_TRUE(text && number);
    // Every file a courseware names is there.
    std::set<std::string> files;
    for (const auto& row : list->rows()) files.insert(row.value("DownloadUrl", ""));
    for (const auto& url : files) {
        auto helper = BNetworkHelper::create();
        std::optional<bool> ok;
        // The callback writes to locals of this pass, which the wait below keeps alive until it
        // has run. The optional tells "no reply yet" from a failed fetch.
        helper->getWithUrl(url, {}, 5, [&](const std::optional<std::string>& data, bool good, const std::string&) {
            ok = good && data && !data->empty();
        });
        ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
        EXPECT_TRUE(*ok) << url;
    }
    // The files are addresses the server gives, no paths of the app's table.
    ServerPaths::clearMisuses();
}

TEST_F(TrainingDemoDataTest, TheExamDirectoryHoldsFourSectionsAndItsChaptersTwelveQuestions) {
    auto screen = std::make_shared<TrainController>();
    show(screen);
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    // The test reports the change itself after setting the index, so the switch to the exam view
    // does not hang on the setter doing it.
    screen->valueChanged(screen->segmentedControl());
    TrainExamView* exams = screen->examView();
    ASSERT_NE(exams, nullptr);
    // The request is part of the condition because a header that has not begun to refresh also
    // counts as not refreshing.
    ASSERT_TRUE(waitFor([&] { return !server.requestsTo("/port/FireTrainExam/*").empty() && !exams->header()->isRefreshing(); }));
    settle();
    ASSERT_EQ(exams->tableView()->numberOfSections(), 4);
    std::vector<int> rows;
    for (int s = 0; s < 4; ++s) rows.push_back(exams->tableView()->numberOfRowsInSection(s));
    EXPECT_EQ(rows, (std::vector<int>{3, 4, 0, 4}));  // one empty, one ending in "|"
    const json& fourth = exams->mAllArray()[3];
    EXPECT_GT(std::stoi(fourth.value("TotalCount", "0")), 12);  // more than its questions
    for (int page = 1; page <= 3; ++page) {
        auto helper = BNetworkHelper::create();
        std::optional<json> rowsOf;
        helper->getWithUrl(server.baseUrl() + "port/train/exam/第一章 消防基础知识/燃烧基础/" + std::to_string(page) + "/", {},
                           5, [&](const std::optional<std::string>& data, bool, const std::string&) { rowsOf = ServerReply::rows(data); });
        ASSERT_TRUE(waitFor([&] { return rowsOf.has_value(); }));
        // Twelve questions at ten a page: 10 on page 1, 2 on page 2, and page 3 is a readable
        // reply with no rows.
        EXPECT_EQ(rowsOf->size(), page == 1 ? 10u : page == 2 ? 2u : 0u);
    }
}

}  // namespace
}  // namespace trainingtest
