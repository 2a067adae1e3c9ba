#include "units/ApplicationsFixture.h"
#include "testsupport/AfterActing.h"

namespace unitstest {
namespace {

// The unit-application peer behind a server that keeps its connections
// open, as a web server does: the form reads its area rows first, so its
// application would go on a kept connection the HTTP library sends again
// by itself when it dies before the answer.
class ApplicationKeptConnectionTest : public ApplicationsTest {
protected:
    ApplicationKeptConnectionTest() { serverKeepsConnections = true; }
};

// The application's answer goes wrong after the server filed it (lost on a
// kept connection, a gateway's 502 or 504, a page in the server's place, a
// cut gzip reply): one request reached the server, the form says the
// outcome is unknown and sends nothing more, and its next 提交 settles it
// (the server knows the repeat) with its photo once.
TEST_F(ApplicationKeptConnectionTest, AnApplicationWhoseAnswerGoesWrongIsFiledOnceAndTheNextSubmitSettlesIt) {
    int row = 0;
    for (const auto& mode : testsupport::afterActing()) {
        SCOPED_TRACE(mode.name);
        const std::string unit = "锦江宾馆" + std::to_string(++row);
        const std::size_t held = peer->applications().size(), sentBefore = commits().size();
        openForm();
        fill(unit);
        ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
        mode.arm(server, "/port/requestschanged/*/AddCommit");
        ASSERT_TRUE(submit());
        ASSERT_TRUE(sent());
        if (mode.eitherWhy)
            EXPECT_TRUE(t::toastText() == ApplicationAddView::outcomeUnknown(true) ||
                        t::toastText() == ApplicationAddView::outcomeUnknown(false))
                << t::toastText();
        else
            EXPECT_EQ(t::toastText(), ApplicationAddView::outcomeUnknown(mode.answered));
        EXPECT_TRUE(form().outcomeUnknown());
        EXPECT_EQ(commits().size(), sentBefore + 1);
        EXPECT_EQ(peer->applications().size(), held + 1);
        clearToast();

        ASSERT_TRUE(submit());
        ASSERT_TRUE(sent());
        EXPECT_EQ(t::toastText(), "提交成功");
        auto all = peer->applications();
        ASSERT_EQ(all.size(), held + 1);
        auto app = all.front();
        for (const auto& a : all)
            if (a.info.value("unitname", "") == unit) app = a;
        ASSERT_EQ(app.info.value("unitname", ""), unit);
        ASSERT_EQ(app.photos.size(), 1u);
        EXPECT_EQ(app.photos[0].description, "正门");
        EXPECT_EQ(app.photoRequests, 1);
        EXPECT_FALSE(form().outcomeUnknown());
        clearToast();
    }
}

// A photo of a filed application whose answer goes wrong after the server
// took it: held once, the form says its outcome is unknown, and it does not
// go again by itself, not even when the form opens again after a restart;
// the person's next 提交 sends it (the form said it would).
TEST_F(ApplicationKeptConnectionTest, APhotoWhoseAnswerGoesWrongIsHeldOnceAndWaitsForThePersonsWord) {
    int row = 0;
    for (const auto& mode : testsupport::afterActing()) {
        SCOPED_TRACE(mode.name);
        const std::string unit = "青羊宾馆" + std::to_string(++row);
        openForm();
        fill(unit);
        ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
        mode.arm(server, "/port/ImageUpload");
        ASSERT_TRUE(submit());
        ASSERT_TRUE(sent());
        EXPECT_TRUE(testsupport::toldUnknown(mode, t::toastText(), ApplicationAddView::photoUnknownMessage));
        auto find = [&] {
            auto all = peer->applications();
            for (const auto& a : all)
                if (a.info.value("unitname", "") == unit) return a;
            return peers::UnitApplications::Application{};
        };
        ASSERT_EQ(find().photos.size(), 1u);
        EXPECT_EQ(find().photoRequests, 1);
        EXPECT_TRUE(form().filed());
        EXPECT_TRUE(form().photoOut());
        EXPECT_EQ(form().waiArray().size(), 1u);

        // The app starts again: the form holds the photo and waits.
        nav->popViewController(false);
        screen.reset();
        t::pump();
        clearToast();
        openForm();
        settle();
        t::advance(30.0);
        settle();
        EXPECT_EQ(find().photoRequests, 1);
        EXPECT_TRUE(form().photoOut());
        ASSERT_EQ(form().waiArray().size(), 1u);
        EXPECT_NE(t::findByText(ApplicationAddView::kPhotoUnknownNote, form().scrollView()), nullptr);

        // 提交: on the person's word it goes again.
        ASSERT_TRUE(submit());
        ASSERT_TRUE(sent());
        EXPECT_EQ(t::toastText(), "提交成功");
        EXPECT_EQ(find().photoRequests, 2);
        EXPECT_FALSE(form().photoOut());
        EXPECT_TRUE(form().waiArray().empty());
        clearToast();
        nav->popViewController(false);
        screen.reset();
        t::pump();
    }
}

}  // namespace
}  // namespace unitstest
