/*
 * Runs a camera reader behind a preview with an animated scan line and passes the codes it finds
 * to a delegate. loadView installs the reader's handlers and builds the view, viewWillAppear
 * starts the reader, and viewWillDisappear stops it. Each frame goes through showFrame to the
 * preview; a frame with symbols goes to readerViewDidReadSymbols, which stops the reader before it
 * tells the delegate.
 */
#include "controls/CommonZBarController.h"

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "controls/CommonZBarControllerDelegate.h"
#include "ui/Button.h"
#include "ui/CameraSourcePicker.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

CommonZBarController::CommonZBarController() { setHidesBottomBarWhenPushed(true); }

CommonZBarController::~CommonZBarController() {
    // The timer's callback holds a plain this, so it must be cancelled before the object goes; 0
    // means that loadView never set one.
    if (timer_) os::RunLoop::main().cancel(timer_);
    reader_.stop();
}

void CommonZBarController::loadView() {
    num_ = 0;
    upOrdown_ = false;
    // Both handlers are in place before the reader starts, which happens only in viewWillAppear,
    // so no frame is missed.
    reader_.setReadHandler([this](const std::vector<os::ScannedSymbol>& symbols, const os::CameraFrame& frame) {
        readerViewDidReadSymbols(symbols, frame);
    });
    reader_.setFrameHandler([this](const os::CameraFrame& frame) { showFrame(frame); });
    reader_.setAllowsPinchZoom(false);
    reader_.setTorchOn(false);
    reader_.setScanCrop({0.125, 0.15, 0.75, 0.7});
    reader_.setTrackingEnabled(false);
    reader_.setShowsFPS(true);

    // The reader's preview is the screen's root view.
    preview_ = std::make_shared<ui::ImageView>(loadFrame());
    preview_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    preview_->setBackgroundColor(ui::Color::blackColor());
    preview_->setContentMode(ui::ContentMode::ScaleAspectFill);
    preview_->setClipsToBounds(true);
    // The source picker is a subview of the preview, so the preview has to let touches through.
    preview_->setUserInteractionEnabled(true);

    auto hint = std::make_shared<ui::Label>(ui::Rect(20, 20, 280, 40));
    hint->setText("请将图像置于框内");
    hint->setTextColor(ui::Color::whiteColor());
    hint->setTextAlignment(ui::TextAlignment::Center);
    hint->setLineBreakMode(ui::LineBreakMode::WordWrap);
    hint->setNumberOfLines(2);
    hint->setBackgroundColor(ui::Color::clearColor());
    preview_->addSubview(hint);

    auto window = std::make_shared<ui::ImageView>(ui::Rect(20, 80, 280, 280));
    window->setImage(ui::Image::imageNamed("pick_bg.png"));
    preview_->addSubview(window);
    // The line's frame is in the scan window's coordinates: 30 + 220 leaves 30 points free on the
    // right of the 280-wide window. move() repeats the same x, width and height, so change them
    // together.
    line_ = std::make_shared<ui::ImageView>(ui::Rect(30, 10, 220, 2));
    line_->setImage(ui::Image::imageNamed("line.png"));
    window->addSubview(line_);

    // Several pictures before the stand-in camera: the person holds one up.
    if (os::CameraReader::sourceFiles().size() > 1) {
        // At the foot of the view, which it follows.
        const ui::Rect page = preview_->bounds();
        picker_ = std::make_shared<ui::CameraSourcePicker>(ui::Rect(0, page.height() - 70, page.width(), 70), reader_);
        picker_->setAutoresizingMask(ui::View::FlexibleTopMargin);
        preview_->addSubview(picker_);
    }

    // The line keeps sweeping until the destructor cancels it, also while the screen is covered.
    // One sweep of 130 steps at 0.02 seconds takes 2.6 seconds.
    timer_ = os::RunLoop::main().every(kLineInterval, [this] { move(); });
    setView(preview_);
}

void CommonZBarController::viewDidLoad() {
    back_ = CCUITool::getThemeBack(navigationItem());
    back_->setTag(1);
    back_->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    titleLabel_ = CCUITool::getThemeTitle("条码--二维码扫描");
}

void CommonZBarController::viewWillAppear(bool) {
    // Loading the view first creates the back button, the title and the reader's handlers that the
    // code below depends on.
    view();
    if (auto* nav = navigationController()) {
        nav->navigationBar().setNeedsLayout();
        nav->navigationBar().addSubview(back_);
        nav->navigationBar().addSubview(titleLabel_);
    }
    reader_.start();
}

void CommonZBarController::viewWillDisappear(bool) {
    if (back_) back_->removeFromSuperview();
    if (titleLabel_) titleLabel_->removeFromSuperview();
    reader_.stop();
}

void CommonZBarController::clickAction(ui::View*) {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// One timer tick: num_ climbs to kLineSteps, flips upOrdown_, and counts back to 0, where it flips
// again. At 130 the flag turns, and the next tick gives 129.
void CommonZBarController::move() {
    if (!upOrdown_) {
        ++num_;
        if (num_ >= kLineSteps) upOrdown_ = true;
    } else {
        --num_;
        if (num_ <= 0) upOrdown_ = false;
    }
    // Two points per step: y runs from 10 at step 0 through 140 at step 65 to 270 at step 130,
    // inside the 280-high window.
    line_->setFrame({30, 10 + 2.0 * num_, 220, 2});
}

void CommonZBarController::showFrame(const os::CameraFrame& frame) {
    // Frames that repeat the picture already shown are dropped here, so the file is decoded once
    // per change of picture and not once per frame.
    if (frame.sourcePath.empty() || frame.sourcePath == shownPath_) return;
    shownPath_ = frame.sourcePath;
    // Decoded for the pixels the preview fills, whatever the picture's size.
    const double scale = ui::Screen::scale();
    const ui::Size pixels{preview_->bounds().width() * scale, preview_->bounds().height() * scale};
    preview_->setImage(ui::Image::imageWithContentsOfFile(frame.sourcePath, pixels));
}

void CommonZBarController::readerViewDidReadSymbols(const std::vector<os::ScannedSymbol>& symbols,
                                                    const os::CameraFrame& frame) {
    // The symbols are joined in the order given with nothing between them: "12" and "34" arrive as
    // "1234".
    std::string text;
    for (const auto& s : symbols) text += s.data;
    // Leaves the preview on the very frame the codes came from, in case the frame handler has not
    // shown it yet.
    showFrame(frame);
    // Stopped before the delegate is called, so that no second result follows while it acts. Only
    // another viewWillAppear starts the reader again.
    reader_.stop();
    reader_.flushCache();
    // Without a delegate the bar items stay, so the back button can still close the screen.
    if (!delegate_) return;
    if (back_) back_->removeFromSuperview();
    if (titleLabel_) titleLabel_->removeFromSuperview();
    delegate_->zbarController(this, text);
}
