// Snapshots of the live picture: the file, its name, and the upload dialog
// for the one role that may send it to the platform server.
#include <dirent.h>

#include <atomic>
#include <fstream>

#include "Model/UserModel.h"
#include "controls/TextField.h"
#include "live-video/PlayerFixture.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "ui/Image.h"
#include "testsupport/AfterActing.h"
#include "testsupport/Paths.h"
#include "ui/Keyboard.h"

namespace livevideotest {
namespace {

class SnapshotTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        startPeers();
    }
    void role(const std::string& code) {
        auto user = std::make_shared<UserModel>();
        user->setUserTypeNum(code);
        StaticModel::setUserModel(user);
    }
    // Opens the player, changes to channel 2 and waits for its pictures.
    void onChannelTwo() {
        open();
        ASSERT_TRUE(connected());
        screen->selected(nullptr, 1);
        ASSERT_TRUE(waitFor([&] { return link->isIdle() && screen->statusLabel()->text() == "监控状态：监控中"; }));
        auto before = presents();
        ASSERT_TRUE(waitFor([&] { return presents() > before + 2; }));
    }
    // Asks for a snapshot until one is written (a frame that decodes to no
    // picture fails its snapshot); true with that toast shown.
    bool snap(const std::string& toast) {
        for (int tries = 0; tries < 20; ++tries) {
            clearToast();
            t::tap(button(ZQPlayerView::kCaptureTag));
            if (!t::pumpUntil([&] { return !t::toastText().empty() || t::findByText("提交"); }, 30)) return false;
            if (t::toastText() == toast || (toast.empty() && t::findByText("提交"))) return true;
        }
        return false;
    }
    static std::vector<std::string> snapshots() {
        std::vector<std::string> out;
        if (DIR* d = opendir(os::AppHome::documents().c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n.rfind("2_", 0) == 0) out.push_back(n);
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string head(const std::string& path, std::size_t n) {
        std::ifstream f(path, std::ios::binary);
        std::string s(n, '\0');
        f.read(s.data(), static_cast<std::streamsize>(n));
        s.resize(static_cast<std::size_t>(f.gcount()));
        return s;
    }
};

TEST_F(SnapshotTest, OtherRolesKeepAPngAndTwoInOneSecondKeepTwoFiles) {
    role("R000000001");
    onChannelTwo();
    ASSERT_TRUE(snap("图片已保存到本地"));
    auto files = snapshots();
    ASSERT_EQ(files.size(), 1u);
    // "2_" + yyyyMMddHHmmss + ".png"
    ASSERT_EQ(files[0].size(), 2 + 14 + 4) << files[0];
    EXPECT_EQ(files[0].substr(16), ".png");
    // A real PNG of the channel's picture, and no bitmap left behind.
    const std::string file = os::AppHome::documents() + "/" + files[0];
    EXPECT_EQ(head(file, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto image = ui::Image::imageWithContentsOfFile(file);
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->pixelWidth(), 16);
    EXPECT_GT(image->pixelHeight(), 16);
    auto temporary = os::FileManager::contentsOfDirectory(os::AppHome::tmp());
    if (temporary.ok())
        for (const auto& n : *temporary) EXPECT_EQ(n.find(".bmp"), std::string::npos) << n;

    // A second snapshot in the same second gets a name of its own.
    const std::string stamp = files[0].substr(2, 14);
    EXPECT_EQ(ZQPlayerView::snapshotName(os::AppHome::documents(), 2, stamp), "2_" + stamp + "_1");
    ASSERT_TRUE(snap("图片已保存到本地"));
    EXPECT_EQ(snapshots().size(), 2u);
}

TEST_F(SnapshotTest, UploadRoleSendsTheFiveParametersAndAPng) {
    role("R000000055");
    server.route("POST", "/jd/video/savevideo*", peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}}));
    onChannelTwo();
    t::tap(button(ZQPlayerView::kCaptureTag));
    ASSERT_TRUE(waitFor([&] { return t::findByText("提交") != nullptr; }));
    auto files = snapshots();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].substr(0, files[0].size() - 4);
    EXPECT_NE(t::findByText("图片名称：" + name), nullptr);
    t::advance(0.5);  // the dialog's fade-in
    t::writeShot(*t::keyWindow(), "live_upload_dialog", 2.0, testsupport::shotsDir());
    auto fields = t::findAllByClass<TextField>();
    ASSERT_GE(fields.size(), 2u);
    t::typeText(fields[fields.size() - 2], "门口");
    // The keyboard lies over "提交": Return twice (next field, done) puts it away.
    t::pressReturn();
    t::pressReturn();
    ASSERT_FALSE(ui::Keyboard::shared().isVisible());
    t::tap(t::findByText("提交"));
    ASSERT_TRUE(waitFor([&] { return t::toastText() == "上传成功"; }));
    auto posts = server.requestsTo("/jd/video/savevideo*");
    ASSERT_EQ(posts.size(), 1u);
    auto info = json::parse(posts[0].param("info"), nullptr, false);
    ASSERT_TRUE(info.is_object()) << posts[0].target;
    EXPECT_EQ(info, (json{{"sn", "ZQ0001"}, {"chanel", "2"}, {"remark", "门口"}, {"memo", ""}, {"name", "demo"}}));
    EXPECT_EQ(posts[0].body.substr(0, 4), "\x89PNG");
}

TEST_F(SnapshotTest, ARefusedUploadShowsTheServersMessageAndCancelSendsNothing) {
    role("R000000055");
    server.route("POST", "/jd/video/savevideo*", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "存储已满"}}));
    onChannelTwo();
    t::tap(button(ZQPlayerView::kCaptureTag));
    ASSERT_TRUE(waitFor([&] { return t::findByText("取消") != nullptr; }));
    t::tap(t::findByText("取消"));
    settle();
    EXPECT_TRUE(server.requestsTo("/jd/video/savevideo*").empty());
    EXPECT_EQ(snapshots().size(), 1u);

    t::advance(1.0);
    t::tap(button(ZQPlayerView::kCaptureTag));
    ASSERT_TRUE(waitFor([&] { auto* b = t::findByText("提交"); return b && t::isOnScreen(b); }));
    t::tap(t::findByText("提交"));
    ASSERT_TRUE(waitFor([&] { return t::toastText() == "存储已满"; }));
}

// A snapshot whose answer goes wrong after the server kept it (lost on a
// kept connection, a gateway's 502 or 504, a page in the server's place, a
// cut gzip reply): kept once, the person told the outcome is unknown, and
// nothing goes again by itself.
class SnapshotKeptConnectionTest : public SnapshotTest {
protected:
    SnapshotKeptConnectionTest() { serverKeepsConnections = true; }
};

TEST_F(SnapshotKeptConnectionTest, ASnapshotWhoseAnswerGoesWrongIsKeptOnceAndToldUnknown) {
    role("R000000055");
    auto kept = std::make_shared<std::atomic<int>>(0);
    server.route("POST", "/jd/video/savevideo*", [kept](const peers::RecordedRequest&) {
        ++*kept;
        return peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}});
    });
    onChannelTwo();
    int sent = 0;
    for (const auto& mode : testsupport::afterActing()) {
        SCOPED_TRACE(mode.name);
        clearToast();
        t::advance(1.0);
        t::tap(button(ZQPlayerView::kCaptureTag));
        ASSERT_TRUE(waitFor([&] { auto* b = t::findByText("提交"); return b && t::isOnScreen(b); }));
        mode.arm(server, "/jd/video/savevideo*");
        t::tap(t::findByText("提交"));
        ++sent;
        ASSERT_TRUE(waitFor([&] { return !t::toastText().empty(); }));
        EXPECT_TRUE(testsupport::toldUnknown(mode, t::toastText(), ZQPlayerView::snapshotUnknown));
        EXPECT_EQ(kept->load(), sent);
        // Nothing goes again by itself.
        t::advance(5.0);
        settle();
        EXPECT_EQ(server.requestsTo("/jd/video/savevideo*").size(), std::size_t(sent));
        EXPECT_EQ(kept->load(), sent);
    }
}

}  // namespace
}  // namespace livevideotest
