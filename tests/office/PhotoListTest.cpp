// A record with a hundred photos: its detail fetches only the photos in
// sight, a few at a time, and each shows once it is scrolled to.
#include <algorithm>
#include <atomic>
#include <set>
#include <string>

#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "controls/CCToggleView.h"
#include "office/OfficeFixture.h"
#include "office/RecordDetailController.h"
#include "ui/ImageLoadQueue.h"
#include "ui/ScrollView.h"

namespace officetest {
namespace {

class PhotoListTest : public OfficeTest {
protected:
    // Atomic, so the route handler may count on another thread while the test reads. It counts
    // requests, not distinct photos, so a photo fetched twice would push the final figure past
    // 100.
    std::atomic<int> fetched{0};

    void SetUp() override {
        OfficeTest::SetUp();
        server.route("GET", "/img/site-*.jpg", [this](const peers::RecordedRequest&) {
            ++fetched;
            return peers::Reply::text(peers::ImageRoutes::photoJpeg(), "image/jpeg");
        });
    }
    // Builds one row whose two comma-joined lists pair by position: record(2) gives the addresses
    // of site-0.jpg and site-1.jpg and the same time twice. The comma goes before each entry but
    // the first, and record(0) leaves both lists empty.
    json record(int photos) const {
        std::string urls, times;
        for (int i = 0; i < photos; ++i) {
            urls += (i ? "," : "") + std::string("http://") + server.hostPort() + "/img/site-" + std::to_string(i) + ".jpg";
            times += (i ? "," : "") + std::string("2026-12-01 09:00");
        }
        return {{"Num", "SQ9"},         {"ApplyType", "维修"},   {"Title", "维修申请SQ9"},
                {"Applystatus", "待调度"}, {"Description", "渗水"}, {"Imageurl", urls},
                {"Imagetime", times},    {"Imageramker", ""},     {"ProcessingRecords", ""}};
    }
    // The photos whose views are on screen.
    static std::set<std::size_t> inSight(const RecordDetailController& detail) {
        std::set<std::size_t> out;
        for (std::size_t i = 0; i < detail.photos().size(); ++i)
            if (ui::ImageLoadQueue::isOnScreen(*detail.photos()[i]->imageView())) out.insert(i);
        return out;
    }
};

TEST_F(PhotoListTest, OnlyThePhotosInSightAreFetchedAFewAtATimeAndEveryOneShowsWhenScrolledTo) {
    auto detail = std::make_shared<RecordDetailController>();
    detail->setDict(record(100));
    // The queue's figures are static, so they are cleared before the screen shows; a peak left by
    // an earlier test would otherwise count in the mostInFlight() checks.
    ui::ImageLoadQueue::resetFigures();
    show(detail);
    t::advance(0.5);
    ASSERT_EQ(detail->photos().size(), 100u);
    t::pump();
    EXPECT_EQ(fetched.load(), 0);  // the photos' panel is closed

    ASSERT_TRUE(t::tap(detail->toggleCenter()->toggleButton()));
    std::set<std::size_t> seen;
    auto* scroll = detail->scrollView();
    const double end = scroll->maximumContentOffset().y;
    // Steps down 200 points at a time, with the last step cut to land on the end: from 0 to 450 it
    // stops at 0, 200, 400 and 450. The exit test stands after the checks, so the end position is
    // checked too.
    for (double y = scroll->contentOffset().y;; y = std::min(y + 200, end)) {
        scroll->setContentOffset({0, y});
        auto now = inSight(*detail);
        // Added before the wait, so the bound on fetches below already allows for the photos at
        // this position.
        seen.insert(now.begin(), now.end());
        ASSERT_TRUE(t::pumpUntil([&] {
            return std::all_of(now.begin(), now.end(), [&](std::size_t i) {
                return detail->photos()[i]->imageView()->isLoadEnded();
            });
        })) << "at " << y;
        // Nothing fetched for a photo that has not been in sight.
        EXPECT_LE(std::size_t(fetched.load()), seen.size()) << "at " << y;
        if (y >= end) break;
    }
    for (std::size_t i = 0; i < detail->photos().size(); ++i)
        EXPECT_TRUE(detail->photos()[i]->imageView()->isLoadEnded()) << i;
    EXPECT_EQ(fetched.load(), 100);  // each once
    EXPECT_LE(ui::ImageLoadQueue::mostInFlight(), ui::ImageLoadQueue::kInFlight);
    // A peak of one would also meet the upper limit, so this proves that loads do overlap.
    EXPECT_GT(ui::ImageLoadQueue::mostInFlight(), 1u);

}

}  // namespace
}  // namespace officetest
