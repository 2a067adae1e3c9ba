// The camera reader around zbar, on pictures of codes made at test time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/CameraReader.h"
#include "os/FileManager.h"
#include "os/RunLoop.h"
#include "peers/ScanFixtures.h"
#include "testsupport/PictureFiles.h"
#include "testsupport/TestHome.h"
#include "ui/Image.h"

namespace {

using os::CameraReader;
using peers::ScanFixtures;

// Read as left, top, width and height in fractions of the frame, this is a centred window: 0.125 +
// 0.75 leaves 0.125 on the right, and 0.15 + 0.7 leaves 0.15 below.
constexpr CameraReader::Crop kScannerCrop{0.125, 0.15, 0.75, 0.7};

// Gives each test a folder for its pictures under a test home. The folder the camera looks at is
// static state of the reader, so the destructor resets it, or the next test would start with this
// one's folder.
class OsCameraReaderTest : public ::testing::Test {
protected:
    OsCameraReaderTest() {
        dir = home.path() + "/codes";
        // EXPECT and not ASSERT, because a failing ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(os::FileManager::createDirectory(dir).ok());
    }
    ~OsCameraReaderTest() override { CameraReader::setSourceDirectory(""); }

    // Loads a picture from the test's folder. On failure it records the error and returns an empty
    // frame, in which scan() finds nothing, so the caller can go on without dereferencing a failed
    // result.
    os::CameraFrame frame(const std::string& name) {
        auto f = CameraReader::loadFrame(dir + "/" + name);
        EXPECT_TRUE(f.ok()) << name;
        return f.ok() ? *f : os::CameraFrame{};
    }

    testsupport::TestHome home;
    std::string dir;
};

TEST_F(OsCameraReaderTest, ZbarReadsQrCodesAndBarCodesFromPictures) {
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/qr.png", "UNIT-0042"));
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/qr_cn.png", "设备编号:A-17"));
    // Twelve digits are given and the thirteenth is the check digit. The digits in odd places add
    // up to 26, those in even places to 34, and 26 + 3 * 34 = 128 needs 2 to reach a multiple of
    // ten, so the code reads 6901234567892.
    ASSERT_TRUE(ScanFixtures::writeEan13(dir + "/ean.png", "690123456789"));
    ASSERT_TRUE(ScanFixtures::writeTwoQr(dir + "/two.png", "FIRST-1", "SECOND-2"));
    struct Case {
        std::string file;
        std::vector<std::string> data;
    } cases[] = {
        {"qr.png", {"UNIT-0042"}},
        {"qr_cn.png", {"设备编号:A-17"}},
        {"ean.png", {ScanFixtures::ean13("690123456789")}},
    };
    for (const auto& c : cases) {
        auto symbols = CameraReader::scan(frame(c.file), kScannerCrop);
        ASSERT_EQ(symbols.size(), c.data.size()) << c.file;
        EXPECT_EQ(symbols[0].data, c.data[0]);
    }
    // Indexing without a size check is possible here because the loop above has asserted one
    // symbol for this file, and a failed ASSERT ends the test.
    EXPECT_EQ(CameraReader::scan(frame("ean.png"), kScannerCrop)[0].type, "EAN-13");
    auto two = CameraReader::scan(frame("two.png"), kScannerCrop);
    ASSERT_EQ(two.size(), 2u);
    // Outside the crop a code is not read.
    EXPECT_TRUE(CameraReader::scan(frame("qr.png"), {0, 0, 0.1, 0.1}).empty());
}

TEST_F(OsCameraReaderTest, DamagedOrShortPicturesAreErrorsNotCrashes) {
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/qr.png", "UNIT-1"));
    auto good = os::FileManager::readFile(dir + "/qr.png");
    ASSERT_TRUE(good.ok());
    // The cases fail at different depths: bad.jpg begins like a JPEG but has no picture behind it,
    // cut.png has a valid start and stops halfway through its data, and text.png is no picture
    // from the first byte.
    struct Case {
        std::string name, bytes;
    } cases[] = {
        {"bad.jpg", "\xFF\xD8\xFF garbage"},
        {"empty.jpg", ""},
        {"cut.png", good->substr(0, good->size() / 2)},
        {"text.png", "not a picture"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(os::FileManager::writeFileAtomically(dir + "/" + c.name, c.bytes).ok());
        EXPECT_FALSE(CameraReader::loadFrame(dir + "/" + c.name).ok()) << c.name;
    }
    EXPECT_FALSE(CameraReader::loadFrame(dir + "/missing.jpg").ok());
    // A frame whose pixels do not fill its size is not scanned.
    EXPECT_TRUE(CameraReader::scan(os::CameraFrame{10, 10, {}, ""}, kScannerCrop).empty());
    // The product of this size is -40, which becomes a huge count when converted to an unsigned
    // type, so the sign matters as well as the number of pixels.
    EXPECT_TRUE(CameraReader::scan(os::CameraFrame{-4, 10, {}, ""}, kScannerCrop).empty());
}

TEST_F(OsCameraReaderTest, ACodeIsReportedOnceUntilTheCacheIsFlushedAndOnlyWhileRunning) {
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/qr.png", "TAG-1"));
    CameraReader reader;
    reader.setScanCrop(kScannerCrop);
    std::vector<std::string> reads;
    reader.setReadHandler([&](const std::vector<os::ScannedSymbol>& symbols, const os::CameraFrame&) {
        for (const auto& s : symbols) reads.push_back(s.data);
    });
    auto qr = frame("qr.png");
    EXPECT_TRUE(reader.feed(qr).empty());  // not started
    // The feed before this call must not mark the code as reported, or the first feed after it
    // would come back empty.
    reader.start();
    EXPECT_EQ(reader.feed(qr).size(), 1u);
    EXPECT_TRUE(reader.feed(qr).empty());  // the same code again: already reported
    reader.flushCache();
    EXPECT_EQ(reader.feed(qr).size(), 1u);
    // No run loop is advanced in this test, so the handler is called from within feed(), and only
    // for the two feeds that returned a symbol.
    EXPECT_EQ(reads, (std::vector<std::string>{"TAG-1", "TAG-1"}));
    reader.stop();
    EXPECT_TRUE(reader.feed(qr).empty());
}

TEST_F(OsCameraReaderTest, TheCameraLooksAtTheFoldersOnlyPictureOrTheOneItIsAimedAt) {
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/b.png", "SECOND"));
    // A file that is not a picture by its name does not count, so the folder still holds a single
    // picture.
    ASSERT_TRUE(os::FileManager::writeFileAtomically(dir + "/notes.txt", "not a frame").ok());
    CameraReader::setSourceDirectory(dir);
    CameraReader reader;
    std::vector<std::string> reads;
    reader.setReadHandler([&](const std::vector<os::ScannedSymbol>& symbols, const os::CameraFrame&) {
        for (const auto& s : symbols) reads.push_back(s.data);
    });
    reader.start();
    // Half an interval is too short for a frame. The 3 intervals added next bring the total to
    // 3.5, enough for several frames of the same picture.
    os::RunLoop::main().advance(CameraReader::kFrameInterval * 0.5);
    EXPECT_TRUE(reads.empty());
    // One picture: the camera sees it, frame after frame (reported once).
    os::RunLoop::main().advance(CameraReader::kFrameInterval * 3);
    EXPECT_EQ(reads, (std::vector<std::string>{"SECOND"}));

    // Several pictures: none is read until the camera is aimed at one, in
    // whatever order the person picks them; a broken one is skipped.
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/a.png", "FIRST"));
    ASSERT_TRUE(os::FileManager::writeFileAtomically(dir + "/c.jpg", "broken").ok());
    // The list is sorted by path and not by time of writing, as b.png was written first. The
    // broken c.jpg is listed too, while notes.txt is left out.
    EXPECT_EQ(CameraReader::sourceFiles(), (std::vector<std::string>{dir + "/a.png", dir + "/b.png", dir + "/c.jpg"}));
    // Without this flush the cache would hide a second SECOND, and the check below could not tell
    // a camera that reads nothing from one that still reads b.png.
    reader.flushCache();
    os::RunLoop::main().advance(CameraReader::kFrameInterval * 4);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_EQ(reader.target(), "");
    // c.jpg adds nothing, b.png adds SECOND once more because the cache was flushed, and a.png
    // adds FIRST, which makes three reads in all. The second interval at each picture shows that
    // it is not reported again.
    for (const char* name : {"c.jpg", "b.png", "a.png"}) {
        reader.aimAt(dir + "/" + name);
        EXPECT_EQ(reader.target(), dir + "/" + name);
        os::RunLoop::main().advance(CameraReader::kFrameInterval * 2);
    }
    EXPECT_EQ(reads, (std::vector<std::string>{"SECOND", "SECOND", "FIRST"}));
    reader.stop();
    // Flushed after the stop, so that the silence that follows comes from the stopped reader and
    // not from codes already reported.
    reader.flushCache();
    os::RunLoop::main().advance(CameraReader::kFrameInterval * 4);
    EXPECT_EQ(reads.size(), 3u);
}

// The stand-in camera decodes a picture as a phone camera delivers it,
// within the bounds of every picture (a 16384² PNG of 294 KB cost 2.3 GB and
// 16 s a frame), and only when its file changed: an unchanged file, read or
// refused, is not decoded again frame after frame.
TEST_F(OsCameraReaderTest, APictureIsDecodedAsACameraFrameAndOnlyWhenItsFileChanged) {
    // The most pixels one camera frame may hold. Every picture below is measured against it, both
    // for what is decoded and for what is returned.
    const std::size_t frame = std::size_t(CameraReader::kFrameWidth) * CameraReader::kFrameHeight;
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/qr-large.png", "LARGE-7", 4000, 3000));
    struct Case {
        const char* name;
        std::string bytes;  // "" : written above
        bool reads;
        std::string code;
    } cases[] = {
        {"huge.png", testsupport::zeroBitPng(16384, 16384), false, ""},
        {"wide.png", testsupport::zeroBitPng(6000, 4000), true, ""},
        {"photo.jpg", testsupport::halvesJpeg(4000, 3000), true, ""},
        {"inks.jpg", testsupport::cmykHalvesJpeg(400, 300), true, ""},
        {"qr-large.png", "", true, "LARGE-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) ASSERT_TRUE(os::FileManager::writeFileAtomically(dir + "/" + c.name, c.bytes).ok());
        // The counts are shared by all decoding, so they are cleared for each picture to measure
        // it alone.
        ui::Image::resetDecodeCounts();
        auto f = CameraReader::loadFrame(dir + "/" + c.name);
        ASSERT_EQ(f.ok(), c.reads);
        // Checked before refused pictures are skipped, so that a refusal is held to the same bound
        // and cannot come after a full decode.
        EXPECT_LE(ui::Image::decodeCounts().pixels, frame);
        if (!f.ok()) continue;
        EXPECT_LE(std::size_t(f->width) * f->height, frame);
        // One element for each pixel, the condition under which scan() accepts a frame.
        EXPECT_EQ(f->pixels.size(), std::size_t(f->width) * f->height);
        auto symbols = CameraReader::scan(*f, {});
        if (!c.code.empty()) {
            ASSERT_EQ(symbols.size(), 1u);
            EXPECT_EQ(symbols[0].data, c.code);
        }
    }

    // Frame after frame of an unchanged file: decoded once, read once.
    std::string shown = dir + "/shown";
    // A folder of its own, because the one above now holds several pictures and the camera reads
    // none of several until it is aimed.
    ASSERT_TRUE(os::FileManager::createDirectory(shown).ok());
    ASSERT_TRUE(ScanFixtures::writeQr(shown + "/tag.png", "TAG-A"));
    CameraReader::setSourceDirectory(shown);
    CameraReader reader;
    std::vector<std::string> reads;
    int frames = 0;
    reader.setReadHandler([&](const std::vector<os::ScannedSymbol>& symbols, const os::CameraFrame&) {
        for (const auto& s : symbols) reads.push_back(s.data);
    });
    reader.setFrameHandler([&](const os::CameraFrame&) { ++frames; });
    reader.start();
    // The extra half interval keeps the tenth frame clear of the edge, so rounding in the added
    // times cannot drop it or let in an eleventh.
    os::RunLoop::main().advance(CameraReader::kFrameInterval * 10.5);
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(reader.decodedFrames(), 1u);
    EXPECT_EQ(reads, std::vector<std::string>{"TAG-A"});
    // Flushed, the same frame reads again without decoding it again.
    reader.flushCache();
    os::RunLoop::main().advance(CameraReader::kFrameInterval);
    EXPECT_EQ(reader.decodedFrames(), 1u);
    EXPECT_EQ(reads, (std::vector<std::string>{"TAG-A", "TAG-A"}));
    // A changed file is decoded again, once.
    ASSERT_TRUE(ScanFixtures::writeQr(shown + "/tag.png", "TAG-B"));
    os::RunLoop::main().advance(CameraReader::kFrameInterval * 5);
    // TAG-B needs no flush to be reported, since the cache holds back only codes it has already
    // seen.
    EXPECT_EQ(reader.decodedFrames(), 2u);
    EXPECT_EQ(reads, (std::vector<std::string>{"TAG-A", "TAG-A", "TAG-B"}));
    // A picture past every bound is refused once, not at every frame.
    ASSERT_TRUE(os::FileManager::writeFileAtomically(shown + "/tag.png", cases[0].bytes).ok());
    ui::Image::resetDecodeCounts();
    os::RunLoop::main().advance(CameraReader::kFrameInterval * 10);
    // The count goes from 2 to 3 for the one attempt at the new file, although no picture is
    // decoded: a refused load counts here but not in the image counts.
    EXPECT_EQ(reader.decodedFrames(), 3u);
    EXPECT_EQ(ui::Image::decodeCounts().pictures, 0u);
    EXPECT_EQ(reads.size(), 3u);
}

}  // namespace
