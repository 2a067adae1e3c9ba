#include "units/ApplicationsFixture.h"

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

// The application's answer is lost after the server filed it: one request
// reached the server, the form says the outcome is unknown, and its next
// 提交 settles it (the server knows the repeat) with its photo once.
TEST_F(ApplicationKeptConnectionTest, AnApplicationWhoseAnswerIsLostIsFiledOnceAndTheNextSubmitSettlesIt) {
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
    server.dropAnswerOnce("/port/requestschanged/*/AddCommit");
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), ApplicationAddView::outcomeUnknown(false));
    EXPECT_TRUE(form().outcomeUnknown());
    EXPECT_EQ(commits().size(), 1u);
    EXPECT_EQ(peer->applications().size(), 1u);
    EXPECT_TRUE(uploads().empty());
    clearToast();

    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    auto held = peer->applications();
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(held[0].photos.size(), 1u);
    EXPECT_EQ(held[0].photos[0].description, "正门");
    EXPECT_EQ(held[0].photoRequests, 1);
    EXPECT_FALSE(form().outcomeUnknown());
}

}  // namespace
}  // namespace unitstest
