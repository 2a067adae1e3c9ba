// Pictures of the service application screens, each checked for what it shows.
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "controls/CCToggleView.h"
#include "office/ApplyRecordView.h"
#include "office/OfficeFixture.h"
#include "office/RecordDetailController.h"
#include "peers/PlatformServer.h"
#include "testsupport/Paths.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"
#include "ui/Window.h"

#include <filesystem>

namespace officetest {
namespace {

namespace fs = std::filesystem;

// The demo data set's own routes: what the demo user sees.
class ShotsTest : public OfficeTest {
protected:
    void SetUp() override {
        OfficeTest::SetUp();
        server.clearRoutes();
        std::vector<std::string> errors;
        ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
        EXPECT_TRUE(errors.empty());
    }
    std::string shot(const std::string& name) {
        return t::writeShot(*t::keyWindow(), name, 2.0, testsupport::shotsDir());
    }
};

TEST_F(ShotsTest, TheFormWithTwoPhotos) {
    open();
    fill("火灾自动报警系统故障报修", "探测器频繁误报");
    // A location the scanned tag gives, longer than one line: shown whole.
    form().positionField()->setText("锦城广场主楼2层东侧楼梯间旁消防电梯前室");
    form().layoutPosition();
    EXPECT_FALSE(form().positionLines()->isHidden());
    ASSERT_TRUE(addPhoto(0, "探测器"));
    ASSERT_TRUE(addPhoto(1, "指示灯"));
    // Every row of the form fits: the buttons lie inside the scroll content.
    ui::View* submit = t::findByText("提交", screen->view().get());
    ASSERT_NE(submit, nullptr);
    EXPECT_LE(submit->convertRectToView(submit->bounds(), form().scrollView()).maxY(),
              form().scrollView()->contentSize().height);
    EXPECT_GT(fs::file_size(shot("office-apply-form")), 10000u);
}

TEST_F(ShotsTest, TheRecordList) {
    auto& list = openList();
    EXPECT_EQ(list.shownRows().size(), 4u);
    EXPECT_NE(t::findByText("申请编号"), nullptr);
    EXPECT_GT(fs::file_size(shot("office-apply-records")), 10000u);
}

TEST_F(ShotsTest, TheDetailWithItsEvaluationForm) {
    auto& list = openList();
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 3}));
    t::advance(0.5);
    auto* detail = dynamic_cast<RecordDetailController*>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->dict().value("Applystatus", ""), "待评价");
    ASSERT_TRUE(t::tap(detail->toggleCenter()->toggleButton()));
    ASSERT_EQ(detail->photos().size(), 2u);
    // The demo pictures load from the server.
    EXPECT_TRUE(waitFor([&] { return detail->photos()[1]->imageView()->image() != nullptr; }));
    EXPECT_GT(fs::file_size(shot("office-apply-detail")), 10000u);
    detail->scrollView()->setContentOffset(
        {0, std::max(0.0, detail->scrollView()->contentSize().height - detail->scrollView()->frame().height())});
    t::pump();
    EXPECT_TRUE(t::isOnScreen(t::findByText("服务评价")));
    EXPECT_GT(fs::file_size(shot("office-apply-evaluation")), 10000u);
}

}  // namespace
}  // namespace officetest
