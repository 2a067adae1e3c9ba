// Broken and hostile replies through the paged information lists: a page that
// cannot be read is told and changes nothing; odd values show as empty; the
// list goes on with the next good page.
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "office/HostileReplies.h"
#include "training/FireNewsController.h"
#include "training/IndustryCell.h"
#include "training/KnowledgeController.h"
#include "training/KnowledgeListView.h"
#include "training/NewsListView.h"
#include "training/TrainingFixture.h"
#include "ui/SegmentedControl.h"
#include "ui/Snapshot.h"

namespace trainingtest {
namespace {

constexpr char kFirstPage[] = "/port/fireinformation/firenews/1/demo";

class HostileNewsTest : public TrainingTest {
protected:
    std::shared_ptr<SegmentContainerController> screen;
    NewsListView* list = nullptr;

    void openNews() {
        server.route("GET", "/port/fireinformation/*", page(articles(3, "N")));
        screen = std::make_shared<FireNewsController>();
        show(screen);
        list = dynamic_cast<NewsListView*>(screen->pageView(0));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(loaded(*list, 1));
        settle();
    }
    std::string titleOf(int row) {
        auto* cell = dynamic_cast<IndustryCell*>(list->tableView()->cellForRowAtIndexPath({0, row}));
        return cell ? t::textOf(cell->title()) : "<no row>";
    }
};

TEST_F(HostileNewsTest, AnUnreadablePageIsToldAndChangesNothing) {
    openNews();
    const json before = list->rows();
    // The page the fault was found with: 100,000 lists nested in one title, 200 KB in all.
    std::vector<hostile::Page> pages = hostile::unreadablePages();
    pages.push_back({"a title nested 100,000 deep", hostile::nested("Title", 100000)});
    for (const auto& c : pages) {
        SCOPED_TRACE(c.name);
        clearToast();
        server.route("GET", kFirstPage, c.reply);
        std::size_t n = server.requestCount();
        t::pullHeader(list->tableView());
        ASSERT_TRUE(loaded(*list, n + 1));
        EXPECT_EQ(takeToast(), "获取数据失败");
        EXPECT_EQ(list->rows(), before);
        EXPECT_EQ(titleOf(0), "N1");
    }
    // The next good page is read as ever.
    server.route("GET", kFirstPage, page(articles(2, "G")));
    t::pullHeader(list->tableView());
    ASSERT_TRUE(waitFor([&] { return list->rows().size() == 2; }));
    EXPECT_EQ(titleOf(1), "G2");
}

TEST_F(HostileNewsTest, ValuesOfTheWrongKindShowEmptyAndAreNeverWalked) {
    openNews();
    server.route("GET", kFirstPage, page(hostile::oddRecords({"Title", "Source", "Created", "thumbnail_pic", "Text"})));
    t::pullHeader(list->tableView());
    ASSERT_TRUE(waitFor([&] { return list->rows().size() == hostile::kOddShown.size(); }));
    ASSERT_TRUE(loaded(*list, server.requestCount()));
    for (int i = 0; i < static_cast<int>(hostile::kOddShown.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(titleOf(i), hostile::kOddShown[static_cast<std::size_t>(i)]);
    }
    EXPECT_NE(ui::Snapshot::image(*list->tableView()), nullptr);
    // The article of such a record opens and shows nothing it cannot read.
    ASSERT_TRUE(t::selectRow(list->tableView(), {0, 0}));
    t::advance(0.6);
    EXPECT_NE(t::topViewController(), screen.get());
}

class HostileKnowledgeTest : public TrainingTest {};

TEST_F(HostileKnowledgeTest, CategoriesThatAreNoTextAreToldAndNothingIsAskedForThem) {
    const std::vector<std::pair<const char*, peers::Reply>> cases = {
        {"a list", page(json::array({"法律", "法规"}))},
        {"an object", page(json{{"法律", 1}})},
        {"nested past the limit", hostile::nested("x")},
        {"an error page", hostile::html()},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        server.clearRequests();
        server.route("GET", "/port/fireinformation/laws/demo", reply);
        auto screen = std::make_shared<KnowledgeController>();
        show(screen);
        auto* laws = screen->list(0);
        ASSERT_NE(laws, nullptr);
        ASSERT_TRUE(loaded(*laws, 1));
        EXPECT_EQ(takeToast(), "暂无相关信息");
        EXPECT_FALSE(laws->isQueryTitleSuccess());
        EXPECT_EQ(laws->comboBox()->getDataArray().size(), 1u);
        EXPECT_EQ(server.requestCount(), 1u);  // no page without the categories
        nav->popViewController(false);
        t::pump();
    }
}

}  // namespace
}  // namespace trainingtest
