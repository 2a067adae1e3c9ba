// The demo data of the news and knowledge screens, served by the platform
// server as the demo runs it: pictures that name the server, pages that end,
// categories that filter.
#include "controls/CCComboBox.h"
#include "controls/CCImageView.h"
#include "training/FireNewsController.h"
#include "training/IndustryCell.h"
#include "training/KnowledgeController.h"
#include "training/KnowledgeListView.h"
#include "training/NewsListView.h"
#include "training/TrainingFixture.h"

namespace trainingtest {
namespace {

class TrainingDemoDataTest : public TrainingTest {
protected:
    void SetUp() override {
        TrainingTest::SetUp();
        std::vector<std::string> errors;
        server.loadData(ZQ_PEERS_DATA_DIR, &errors);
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
    EXPECT_EQ(first.value("thumbnail_pic", "").rfind(server.baseUrl() + "img/", 0), 0u) << first.dump();
    EXPECT_NE(first.value("Text", "").find("<h2>"), std::string::npos);
    ASSERT_TRUE(waitFor([&] {
        auto* cell = dynamic_cast<IndustryCell*>(list->tableView()->cellForRowAtIndexPath({0, 0}));
        return cell && cell->thumbnail()->isLoadEnded() && cell->thumbnail()->image();
    }));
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
    ASSERT_TRUE(loaded(*laws, 2));
    settle();
    EXPECT_EQ(laws->comboBox()->getDataArray(),
              (std::vector<std::string>{"--全部法规类别--", "法律", "行政法规", "地方性法规"}));
    laws->comboBox()->setComboBoxSelected(3);
    ASSERT_TRUE(loaded(*laws, server.requestCount()));
    settle();
    ASSERT_FALSE(laws->rows().empty());
    for (const auto& row : laws->rows()) EXPECT_EQ(row.value("Type", ""), "地方性法规");
}

}  // namespace
}  // namespace trainingtest
