// A picture whose compressed reply is cut short inside whole framing: not
// shown, not kept in the picture cache, and fetched again by the next view.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "controls/CCImageView.h"
#include "os/FileManager.h"
#include "peers/ImageRoutes.h"
#include "peers/VerbatimReplies.h"
#include "testsupport/TestHome.h"
#include "ui/ImageDecoder.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

namespace {

using peers::VerbatimReplies;

// Runs a peer whose replies the test sets byte for byte, and loads them through real picture views
// on screen.
class PictureCutReplyTest : public ::testing::Test {
protected:
    PictureCutReplyTest() { EXPECT_TRUE(peer.start()); }
    ~PictureCutReplyTest() override { ui::ImageDecoder::release(); }

    // Waits until the view is no longer loading, which is so after success and failure alike; the
    // caller tells them apart with isLoadEnded().
    std::shared_ptr<CCImageView> loaded(const std::string& address) {
        auto v = std::make_shared<CCImageView>(ui::Rect{0, 0, 60, 70}, 0);
        window->addSubview(v);
        v->startLoadNet(address);
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return !v->isLoading(); }));
        ui::testing::pump();
        return v;
    }

    testsupport::TestHome home;
    ui::testing::TestWindow window;
    VerbatimReplies peer;
};

TEST_F(PictureCutReplyTest, ACutCompressedPictureIsNotCachedAndIsFetchedAgain) {
    const std::string& jpeg = peers::ImageRoutes::photoJpeg();
    struct Case {
        const char* name;
        VerbatimReplies::Coding coding;
        VerbatimReplies::Framing framing;
    };
    // The framing is complete in each case, so only unpacking the body can show that data is
    // missing.
    const Case cases[] = {
        {"gzip in chunks", VerbatimReplies::Coding::Gzip, VerbatimReplies::Framing::Chunked},
        {"zlib with its length", VerbatimReplies::Coding::Zlib, VerbatimReplies::Framing::Length},
        {"raw deflate in chunks", VerbatimReplies::Coding::RawDeflate, VerbatimReplies::Framing::Chunked},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own path, so the whole picture cached by one case cannot serve the
        // next.
        const std::string path = "/img/cut" + std::to_string(n++) + ".jpg";
        // The base address ends with a slash, so the one that starts the path is dropped.
        const std::string address = peer.baseUrl() + path.substr(1);
        const std::string cache = CCImageView::cachePathFor(address);
        // Cut at 60 %: a lenient decoder would show what came, grey below.
        peer.answer(path, VerbatimReplies::compressedReply(jpeg, c.coding, c.framing, 0.6, "image/jpeg"));
        auto cut = loaded(address);
        EXPECT_FALSE(cut->isLoadEnded());
        EXPECT_FALSE(os::FileManager::fileExists(cache));

        // The same path now gives the whole body, as if the server had recovered.
        peer.answer(path, VerbatimReplies::compressedReply(jpeg, c.coding, c.framing, 1.0, "image/jpeg"));
        auto whole = loaded(address);
        EXPECT_TRUE(whole->isLoadEnded());
        // One request for each view: a single one would mean that the cut picture came from the
        // cache, a third that a view asked again by itself.
        EXPECT_EQ(peer.requestsTo(path), 2u);
        auto bytes = os::FileManager::readFile(cache);
        ASSERT_TRUE(bytes.ok());
        // The cache holds the unpacked JPEG, not the compressed body that was sent.
        EXPECT_TRUE(*bytes == jpeg);
    }
}

}  // namespace
