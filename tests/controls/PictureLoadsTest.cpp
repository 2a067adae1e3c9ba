// Picture views loading together against the platform server peer: a few
// in flight, and what waits for the decoder past the byte bound waits in a
// file, not in memory; every picture still shows.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/CCImageView.h"
#include "os/FileManager.h"
#include "peers/ImageRoutes.h"
#include "peers/PlatformServer.h"
#include "testsupport/HeapInUse.h"
#include "testsupport/TestHome.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/ImageLoadQueue.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

namespace {

namespace t = ui::testing;

class PictureLoadsTest : public ::testing::Test {
protected:
    PictureLoadsTest() { EXPECT_TRUE(server.start()); }
    ~PictureLoadsTest() override {
        ui::ImageDecoder::release();  // a test that failed while holding it
        server.stop();
    }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }
    std::vector<std::string> waitingFiles() const {
        std::vector<std::string> out;
        auto names = os::FileManager::contentsOfDirectory(home.tmp());
        if (names.ok())
            for (const auto& n : *names)
                if (n.size() > 8 && n.compare(n.size() - 8, 8, ".waiting") == 0) out.push_back(n);
        return out;
    }

    testsupport::TestHome home;
    t::TestWindow window;
    peers::PlatformServer server;
};

// Six views on screen fetch 20 MB pictures while the decoder is held: four
// are fetched; three keep their bytes for the decoder (60 MB), the fourth
// would pass 64 MB and waits in a file. Let go, all six show, each file of
// a picture becomes its cache file and no waiting file is left.
TEST_F(PictureLoadsTest, BytesPastTheBoundWaitInAFileAndEveryPictureShows) {
    const std::string big = peers::ImageRoutes::photoJpeg() + std::string(std::size_t(20) << 20, '\0');
    server.route("GET", "/img/big-*.jpg", peers::Reply::text(big, "image/jpeg"));
    std::vector<std::shared_ptr<CCImageView>> views;
    for (int i = 0; i < 6; ++i) {
        views.push_back(std::make_shared<CCImageView>(ui::Rect(10 + 50 * i, 10, 40, 40), 2));
        window->addSubview(views.back());
    }
    ui::ImageDecoder::hold();
    ui::ImageLoadQueue::resetFigures();
    const std::size_t heapBefore = heap_in_use();
    for (int i = 0; i < 6; ++i) views[std::size_t(i)]->startLoadNet(url("img/big-" + std::to_string(i) + ".jpg"));
    // Three jobs wait for the decoder with their bytes, the fourth with its file.
    ASSERT_TRUE(t::pumpUntil([&] {
        return ui::ImageLoadQueue::bytesHeld() == 3 * big.size() && ui::ImageDecoder::pending() == 4;
    }));
    EXPECT_EQ(waitingFiles().size(), 1u);
    t::pump();
    EXPECT_EQ(server.requestCount(), 4u);  // two wait for a place
    EXPECT_EQ(ui::ImageLoadQueue::inFlightCount(), 4u);
    EXPECT_TRUE(views[4]->isWaitingForScreen());
    // What the process holds: the three pictures' bytes, not the fourth's.
    const std::size_t grown = heap_in_use() - std::min(heap_in_use(), heapBefore);
    EXPECT_LT(grown, 3 * big.size() + big.size() / 2) << grown;

    ui::ImageDecoder::release();
    ASSERT_TRUE(t::pumpUntil([&] {
        for (const auto& v : views)
            if (!v->isLoadEnded()) return false;
        return true;
    }));
    EXPECT_EQ(server.requestCount(), 6u);
    EXPECT_LE(ui::ImageLoadQueue::mostBytesHeld(), ui::ImageLoadQueue::kWaitingBytes);
    EXPECT_LE(ui::ImageLoadQueue::mostInFlight(), ui::ImageLoadQueue::kInFlight);
    EXPECT_EQ(ui::ImageLoadQueue::bytesHeld(), 0u);
    for (int i = 0; i < 6; ++i) {
        auto cached = os::FileManager::fileSize(CCImageView::cachePathFor(url("img/big-" + std::to_string(i) + ".jpg")));
        ASSERT_TRUE(cached.ok()) << i;
        EXPECT_EQ(*cached, big.size()) << i;
        EXPECT_NE(views[std::size_t(i)]->image(), nullptr) << i;
    }
    EXPECT_TRUE(waitingFiles().empty());
}

// A view stopped while its bytes wait in a file leaves no file behind, and
// its place goes to the next view.
TEST_F(PictureLoadsTest, AStoppedViewsWaitingFileIsRemoved) {
    const std::string big = peers::ImageRoutes::photoJpeg() + std::string(std::size_t(30) << 20, '\0');
    server.route("GET", "/img/big-*.jpg", peers::Reply::text(big, "image/jpeg"));
    std::vector<std::shared_ptr<CCImageView>> views;
    for (int i = 0; i < 5; ++i) {
        views.push_back(std::make_shared<CCImageView>(ui::Rect(10 + 50 * i, 10, 40, 40), 2));
        window->addSubview(views.back());
    }
    ui::ImageDecoder::hold();
    for (int i = 0; i < 5; ++i) views[std::size_t(i)]->startLoadNet(url("img/big-" + std::to_string(i) + ".jpg"));
    // Two hold 60 MB; the other two in flight wait in files.
    ASSERT_TRUE(t::pumpUntil([&] { return waitingFiles().size() == 2; }));
    for (auto& v : views)
        if (!v->isWaitingForScreen() && v->isLoading()) v->stopLoad();
    ui::ImageDecoder::release();
    ASSERT_TRUE(t::pumpUntil([&] { return views[4]->isLoadEnded(); }));
    ASSERT_TRUE(t::pumpUntil([&] { return ui::ImageDecoder::pending() == 0 && waitingFiles().empty(); }));
    EXPECT_EQ(ui::ImageLoadQueue::inFlightCount(), 0u);
}

}  // namespace
