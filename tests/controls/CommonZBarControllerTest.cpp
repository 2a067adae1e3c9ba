// The scanner screen with real zbar on pictures of codes made at test time.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/CommonZBarController.h"
#include "controls/CommonZBarControllerDelegate.h"
#include "os/CameraReader.h"
#include "os/FileManager.h"
#include "os/RunLoop.h"
#include "peers/ScanFixtures.h"
#include "testsupport/AppTheme.h"
#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"
#include "ui/Button.h"
#include "ui/CameraSourcePicker.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

namespace {

namespace t = ui::testing;
using peers::ScanFixtures;

// What the screens that ask for a scan do: take the text and pop the scanner.
struct Asker : CommonZBarControllerDelegate {
    // Keeps the texts in the order they came. The tests compare the whole vector or its size, so a
    // text reported twice fails them too.
    std::vector<std::string> texts;
    // False leaves the scanner on the stack, so a test can look at its preview and reader after
    // the read.
    bool pop = true;
    void zbarController(CommonZBarController* scanner, const std::string& info) override {
        texts.push_back(info);
        // The pop is animated, so a test has to advance the loop before the screen below counts as
        // the top one.
        if (pop && scanner->navigationController()) scanner->navigationController()->popViewController(true);
    }
};

// Sets up a navigation stack with a plain root screen in a test window. Members are destroyed in
// reverse order, so the controllers and the window go before the temporary home that holds the
// pictures.
class CommonZBarControllerTest : public ::testing::Test {
protected:
    CommonZBarControllerTest() {
        dir = home.path() + "/codes";
        os::FileManager::createDirectory(dir);
        root = std::make_shared<ui::ViewController>();
        nav = testsupport::appNavigation(root);
        window->setRootViewController(nav);
        t::pump();
    }
    // The source directory is set by a static call and would outlive the fixture; resetting it
    // keeps one test's folder from the next.
    ~CommonZBarControllerTest() override { os::CameraReader::setSourceDirectory(""); }

    // Pushes a scanner and runs 0.4 s of loop time for the animation. The scanner's own timers run
    // as well, so on return the scan line has already moved. A null asker leaves the screen
    // without a delegate.
    std::shared_ptr<CommonZBarController> open(Asker* asker) {
        auto scanner = std::make_shared<CommonZBarController>();
        scanner->setDelegate(asker);
        nav->pushViewController(scanner, true);
        t::advance(0.4);
        return scanner;
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed load
    // is recorded and an empty frame returned.
    os::CameraFrame frame(const std::string& name) {
        auto f = os::CameraReader::loadFrame(dir + "/" + name);
        EXPECT_TRUE(f.ok()) << name;
        return f.ok() ? *f : os::CameraFrame{};
    }

    testsupport::TestHome home;
    t::TestWindow window;
    std::string dir;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> nav;
};

// Both codes must arrive in one report, joined without a separator. Either order passes the first
// check; the exact order is then compared with a direct scan.
TEST_F(CommonZBarControllerTest, AFrameWithTwoCodesGivesBothTextsBackToBack) {
    ASSERT_TRUE(ScanFixtures::writeTwoQr(dir + "/two.png", "FIRST-1", "SECOND-2"));
    Asker asker;
    asker.pop = false;
    auto scanner = open(&asker);
    EXPECT_TRUE(scanner->readerView().isRunning());
    auto f = frame("two.png");
    // Hands the frame straight to the reader, with no camera folder. The report has to come during
    // this call, as the loop is not advanced before the check.
    scanner->readerView().feed(f);
    ASSERT_EQ(asker.texts.size(), 1u);
    const std::string& text = asker.texts[0];
    EXPECT_TRUE(text == "FIRST-1SECOND-2" || text == "SECOND-2FIRST-1") << text;
    // Scans the same frame with the same crop as the reader, which gives the order the joined text
    // must follow.
    auto order = os::CameraReader::scan(f, scanner->readerView().scanCrop());
    EXPECT_EQ(text, order[0].data + order[1].data);
    // The reader stopped; the screen stays with its stopped preview until the delegate closes it.
    EXPECT_FALSE(scanner->readerView().isRunning());
    EXPECT_EQ(t::topViewController(), scanner.get());
    EXPECT_NE(scanner->preview()->image(), nullptr);
    t::writeShot(window.window(), "scanner_read", 2.0, testsupport::shotsDir());
}

TEST_F(CommonZBarControllerTest, TheCameraFolderIsScannedOnTheRunLoopAndTheAskerPopsTheScanner) {
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/tag.png", "TAG-7788"));
    Asker asker;
    auto scanner = open(&asker);
    EXPECT_NE(t::findByText("条码--二维码扫描"), nullptr);
    EXPECT_NE(t::findByText("请将图像置于框内"), nullptr);
    t::writeShot(window.window(), "scanner", 2.0, testsupport::shotsDir());
    // Set only after the screen is open and its picture is taken, so this test's tag cannot be
    // read before the labels are checked.
    os::CameraReader::setSourceDirectory(dir);  // the camera starts showing the tag
    // Looks after each 0.05 s of loop time, for at most 2 s, and stops at the first text.
    ASSERT_TRUE(t::advanceUntil([&] { return !asker.texts.empty(); }, 2.0, 0.05));
    EXPECT_EQ(asker.texts, std::vector<std::string>{"TAG-7788"});
    // Lets the animated pop finish; the checks below need the root screen back on top.
    t::advance(0.5);
    EXPECT_EQ(t::topViewController(), root.get());
    // The local shared pointer keeps the popped scanner alive, so its reader can still be asked.
    EXPECT_FALSE(scanner->readerView().isRunning());
    EXPECT_EQ(t::findByText("条码--二维码扫描"), nullptr);
}

// Several tags before the stand-in camera (the demo's folder): the screen
// offers them by name, reads none by itself, and reads the one held up.
TEST_F(CommonZBarControllerTest, OfSeveralPicturesTheOneChosenIsRead) {
    // Twelve digits go in and the code carries a thirteenth, the check digit. The weighted sum
    // with weights 1 and 3 is 128, and 130 - 128 = 2, hence the title 6901234567892 below.
    ASSERT_TRUE(ScanFixtures::writeEan13(dir + "/ean13-690123456789.png", "690123456789"));
    // An empty file has a picture's name but nothing to decode, so its button shows the file name
    // without the extension.
    ASSERT_TRUE(os::FileManager::writeFileAtomically(dir + "/污损标签.png", "").ok());
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/qr-ZQ-TAG-01002.png", "ZQ-TAG-01002"));
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/qr-ZQ-UNIT-0001.png", "ZQ-UNIT-0001"));
    os::CameraReader::setSourceDirectory(dir);
    Asker asker;
    asker.pop = false;
    auto scanner = open(&asker);
    ASSERT_NE(scanner->picker(), nullptr);
    std::vector<std::string> titles;
    for (const auto& b : scanner->picker()->buttons()) titles.push_back(b->currentTitle());
    // The order is that of the file names: ean13, qr-ZQ-TAG, qr-ZQ-UNIT, then the Chinese name,
    // whose UTF-8 bytes sort after ASCII.
    EXPECT_EQ(titles, (std::vector<std::string>{"6901234567892", "ZQ-TAG-01002", "ZQ-UNIT-0001", "污损标签"}));
    t::advance(1.0);
    EXPECT_TRUE(asker.texts.empty());  // the first picture is not read by itself

    // The broken picture reads nothing and leaves the screen open.
    ASSERT_TRUE(t::tap(t::findByText("污损标签", scanner->picker())));
    t::advance(0.5);
    EXPECT_TRUE(asker.texts.empty());
    // A picture without a code must not stop the reader, or the next choice could not be read.
    EXPECT_TRUE(scanner->readerView().isRunning());
    ASSERT_TRUE(t::tap(t::findByText("ZQ-TAG-01002", scanner->picker())));
    ASSERT_TRUE(t::advanceUntil([&] { return !asker.texts.empty(); }, 2.0, 0.05));
    EXPECT_EQ(asker.texts, std::vector<std::string>{"ZQ-TAG-01002"});
    // Compares sizes only, not pixels, to tell that the preview shows the chosen file.
    EXPECT_EQ(scanner->preview()->image()->size(), ui::Image::imageWithContentsOfFile(dir + "/qr-ZQ-TAG-01002.png")->size());
    t::writeShot(window.window(), "scanner_demo_tags", 2.0, testsupport::shotsDir());
}

// One picture in the folder: no picker; the picture is read as the camera sees it.
TEST_F(CommonZBarControllerTest, OnePictureNeedsNoChoice) {
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/only.png", "ONLY-1"));
    os::CameraReader::setSourceDirectory(dir);
    Asker asker;
    auto scanner = open(&asker);
    EXPECT_EQ(scanner->picker(), nullptr);
    ASSERT_TRUE(t::advanceUntil([&] { return !asker.texts.empty(); }, 2.0, 0.05));
    EXPECT_EQ(asker.texts, std::vector<std::string>{"ONLY-1"});
}

TEST_F(CommonZBarControllerTest, WithoutADelegateTheScreenStaysOpenWithItsBackButton) {
    ASSERT_TRUE(ScanFixtures::writeQr(dir + "/qr.png", "UNIT-1"));
    auto scanner = open(nullptr);
    scanner->readerView().feed(frame("qr.png"));
    // The reader stops after a read even when there is no delegate to tell.
    EXPECT_FALSE(scanner->readerView().isRunning());
    EXPECT_EQ(t::topViewController(), scanner.get());
    // The back button is looked up by tag 1; the cast gives null if there is no such view or it is
    // not a button.
    auto* back = dynamic_cast<ui::Button*>(nav->navigationBar().viewWithTag(1));
    ASSERT_NE(back, nullptr);
    t::tap(back);
    t::advance(0.5);
    EXPECT_EQ(t::topViewController(), root.get());
}

// The line moves one step each 0.02 s and lies at y = 10 + 2 * num: 10 at step 0, 270 at step 130.
// There the direction flag turns, and it turns back at 0.
TEST_F(CommonZBarControllerTest, TheScanLineSweepsDownAndBackInTwoPointSteps) {
    Asker asker;
    auto scanner = open(&asker);
    // Read rather than taken as 0, because open() has already let the line run for a while.
    int start = scanner->num();
    EXPECT_GT(start, 0);
    EXPECT_FALSE(scanner->upOrdown());
    double t0 = os::RunLoop::main().now();
    ASSERT_TRUE(t::advanceUntil([&] { return scanner->num() == 130; }, 5.0, 0.01));
    // From a start of 20, for example, 110 steps take 2.2 s. The 0.03 s tolerance leaves room for
    // the 0.01 s polling and a tick already under way.
    EXPECT_NEAR(os::RunLoop::main().now() - t0, (130 - start) * 0.02, 0.03);
    EXPECT_EQ(scanner->line()->frame(), ui::Rect(30, 270, 220, 2));
    EXPECT_TRUE(scanner->upOrdown());
    t0 = os::RunLoop::main().now();
    ASSERT_TRUE(t::advanceUntil([&] { return scanner->num() == 0; }, 5.0, 0.01));
    // The way back covers the full 130 steps, 2.6 s.
    EXPECT_NEAR(os::RunLoop::main().now() - t0, 130 * 0.02, 0.03);
    EXPECT_EQ(scanner->line()->frame(), ui::Rect(30, 10, 220, 2));
    EXPECT_FALSE(scanner->upOrdown());
}

TEST_F(CommonZBarControllerTest, LeavingWithTheBackButtonStopsTheReader) {
    Asker asker;
    auto scanner = open(&asker);
    EXPECT_TRUE(scanner->readerView().isRunning());
    t::tap(dynamic_cast<ui::Button*>(nav->navigationBar().viewWithTag(1)));
    t::advance(0.5);
    EXPECT_EQ(t::topViewController(), root.get());
    EXPECT_FALSE(scanner->readerView().isRunning());
    EXPECT_TRUE(asker.texts.empty());
}

}  // namespace
