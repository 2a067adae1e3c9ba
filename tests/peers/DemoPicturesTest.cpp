// The demo's pictures: site photos the image picker offers, and codes of the
// demo tags that the scanner reads and the demo data knows.
#include "os/CameraReader.h"
#include "peers/DemoPhotos.h"
#include "peers/PlatformServer.h"
#include "peers/ScanFixtures.h"
#include "testsupport/TestHome.h"
#include "ui/Image.h"
#include "ui/ImagePickerController.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>

namespace {

// Writes six pictures, reads them back as images, then points the photo library at their folder
// and expects the picker to offer exactly these files in the same order.
TEST(DemoPictures, SitePhotosAreDistinctPicturesThePickerOffers) {
    testsupport::TestHome home;
    std::string dir = home.path() + "/pictures/photos";
    auto photos = peers::DemoPhotos::write(dir, 6, 320, 240);
    ASSERT_EQ(photos.size(), 6u);
    std::set<std::string> looks;
    for (const auto& p : photos) {
        auto img = ui::Image::imageWithContentsOfFile(p);
        ASSERT_TRUE(img) << p;
        EXPECT_EQ(img->pixelWidth(), 320);
        // The detail in front of the building: red for fire equipment, green for exits.
        ui::Color c = img->pixel(160, 240 * 8 / 10 - 50);
        // Samples x 160, y 240 * 8 / 10 - 50 = 142, and cuts red and green down to tenths: red
        // 0.83 with green 0.25 becomes "82". Rounding this coarsely lets pictures with the same
        // kind of detail share one entry.
        looks.insert(std::to_string(int(c.red() * 10)) + std::to_string(int(c.green() * 10)));
    }
    // Six pictures, but only two kinds of detail at the sampled spot.
    EXPECT_EQ(looks.size(), 2u);
    ::setenv("ZQ_PHOTOS_DIR", dir.c_str(), 1);
    // The variable holds for the whole process, so it is removed as soon as the picker has
    // answered, before a check can fail.
    auto offered = ui::ImagePickerController::picturesOf(ui::ImagePickerController::SourceType::PhotoLibrary);
    ::unsetenv("ZQ_PHOTOS_DIR");
    EXPECT_EQ(offered, photos);
    // No folder can be made under /proc; a failed write gives an empty list.
    EXPECT_TRUE(peers::DemoPhotos::write("/proc/no-such-folder", 1).empty());
}

// Takes each written code through the whole chain: file, camera frame, scanned symbol, then a
// request to the demo server, which must answer with exactly one match.
TEST(DemoPictures, EveryDemoTagCodeScansToATagTheDemoDataAnswers) {
    testsupport::TestHome home;
    auto files = peers::ScanFixtures::writeDemoTags(home.path() + "/pictures/codes");
    // One file more than there are demo tags.
    ASSERT_EQ(files.size(), peers::ScanFixtures::demoTags().size() + 1);
    peers::PlatformServer server;
    ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    std::set<std::string> read;
    for (const auto& f : files) {
        auto frame = os::CameraReader::loadFrame(f);
        ASSERT_TRUE(frame.ok()) << f;
        auto symbols = os::CameraReader::scan(frame.value(), {});
        ASSERT_EQ(symbols.size(), 1u) << f;
        read.insert(symbols[0].data);
        // A code of another type is only scanned, not looked up. Its text was stored in `read`
        // above, so the checks at the end still see it.
        if (symbols[0].type != "QR-Code") continue;
        // A product tag names a product; a unit tag finds its unit in the unit list.
        const std::string& tag = symbols[0].data;
        // The unit list takes the tag as the fourth comma-separated position of "search", as in
        // ",,,ZQ-UNIT-0001,1". Other tags are part of the path instead.
        auto res = tag.rfind("ZQ-UNIT-", 0) == 0
                       ? client.Get("/port/management/NetworkingUnits/1/",
                                    httplib::Params{{"name", "demo"}, {"search", ",,," + tag + ",1"}}, {})
                       : client.Get(("/port/management/Equipment/Tag/" + tag + "/").c_str());
        ASSERT_TRUE(res);
        auto doc = nlohmann::json::parse(res->body, nullptr, false);
        EXPECT_EQ(doc.value("returnCode", ""), "0") << symbols[0].data;
        // A missing list reads as null, whose size is 0, and so fails the check.
        EXPECT_EQ(doc.value("returnStatus", nlohmann::json()).size(), 1u) << symbols[0].data;
    }
    EXPECT_EQ(read.count("ZQ-TAG-01000"), 1u);
    EXPECT_EQ(read.count("ZQ-UNIT-0001"), 1u);
    EXPECT_EQ(read.count(peers::ScanFixtures::ean13("690123456789")), 1u);
}

}  // namespace
