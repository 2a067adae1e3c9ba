/*
 * Builds a picker screen from a folder of pictures and hands the chosen one to a delegate.
 * loadView takes a sorted snapshot of the folder into files_, and a tap carries an index into that
 * list. Decoding goes through ImageDecoder jobs: the work runs aside and returns a closure that
 * shows the result, reaching views and the picker through weak pointers since they may be gone by
 * then. A tap leads through pick, which puts up a sign and submits a job, to picked, which clears
 * both and then calls the delegate or shows an alert.
 */
#include "ui/ImagePickerController.h"
#include "ui/ActivityIndicatorView.h"

#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/Screen.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace ui {

namespace {
std::map<ImagePickerController::SourceType, std::string>& folders() {
    static std::map<ImagePickerController::SourceType, std::string> f;
    return f;
}

constexpr double kBar = 44, kThumb = 75, kThumbGap = 4;

// Atomic because the last copy of a pick's token, whose deleter lowers this count, may be released
// on the decoder's worker as well as on the main loop.
std::atomic<std::size_t> picks{0};

// Where a picture could not be read: a light grey field saying so.
std::shared_ptr<Label> unreadable(const Rect& frame) {
    auto label = std::make_shared<Label>(frame);
    label->setText(ImagePickerController::kUnreadableText);
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::systemFontOfSize(12));
    label->setTextColor(Color::darkGrayColor());
    label->setBackgroundColor(Color(0.88, 0.88, 0.88, 1));
    label->setUserInteractionEnabled(false);
    return label;
}
}  // namespace

ImagePickerController::ImagePickerController() = default;

void ImagePickerController::setSourceDirectory(SourceType type, std::string dir) { folders()[type] = std::move(dir); }

// Reads the folder afresh on each call. A directory set for the source wins over the environment
// variable, and an unset or missing folder gives an empty list, which makes the source
// unavailable.
std::vector<std::string> ImagePickerController::picturesOf(SourceType type) {
    std::string dir;
    if (auto it = folders().find(type); it != folders().end()) dir = it->second;
    if (dir.empty())
        if (const char* env = std::getenv("ZQ_PHOTOS_DIR")) dir = env;
    std::vector<std::string> out;
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string ext = e.path().extension().string();
        // Lower case lets "A.JPG" match too. The unsigned char parameter matters: std::tolower is
        // undefined for negative char values, which non-ASCII bytes can give.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (e.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg")) out.push_back(e.path().string());
    }
    // Directory order is unspecified, so sorting is what makes indexes and the camera's "first"
    // picture repeatable. The order is by characters, not numbers: "IMG_10.jpg" comes before
    // "IMG_2.jpg".
    std::sort(out.begin(), out.end());
    return out;
}

void ImagePickerController::loadView() {
    Rect b = Screen::mainBounds();
    auto v = std::make_shared<View>(b);
    v->setBackgroundColor(source_ == SourceType::Camera ? Color::blackColor() : Color::whiteColor());
    setView(v);
    files_ = picturesOf(source_);
    if (source_ == SourceType::Camera) {
        // The min keeps an empty list empty; a plain resize to 1 would add an empty path that
        // passes pick's bounds check.
        files_.resize(std::min<std::size_t>(files_.size(), 1));
        auto preview = std::make_shared<ImageView>(Rect(0, 0, b.width(), b.height() - 70));
        preview->setContentMode(ContentMode::ScaleAspectFit);
        const Size previewPixels{preview->bounds().width() * Screen::scale(), preview->bounds().height() * Screen::scale()};
        if (!files_.empty()) {
            std::weak_ptr<ImageView> shown = preview;
            decodeAside(files_[0], previewPixels, [shown](std::shared_ptr<Image> img) {
                auto p = shown.lock();
                if (p && img) p->setImage(std::move(img));
                else if (p) p->addSubview(unreadable(Rect(0, p->bounds().height() / 2 - 20, p->bounds().width(), 40)));
            });
        }
        v->addSubview(preview);
        auto shutter = std::make_shared<Button>(Rect(b.width() / 2 - 30, b.height() - 65, 60, 60));
        shutter->setBackgroundColor(Color::whiteColor());
        shutter->layer().setCornerRadius(30);
        shutter->setAccessibilityIdentifier("shutter");
        shutter->addTarget(this, [this](Control*) { pick(0); }, ControlEvent::TouchUpInside);
        v->addSubview(shutter);
    } else {
        auto bar = std::make_shared<View>(Rect(0, 0, b.width(), kBar));
        bar->setBackgroundColor(Color(0.97, 0.97, 0.97, 1));
        auto title = std::make_shared<Label>(Rect(0, 0, b.width(), kBar));
        title->setText("照片");
        title->setTextAlignment(TextAlignment::Center);
        bar->addSubview(title);
        v->addSubview(bar);
        auto grid = std::make_shared<ScrollView>(Rect(0, kBar, b.width(), b.height() - kBar));
        // On a 320-point width this is (320 - 4) / 79 = 4 columns. At least 1 is kept because
        // perRow divides below, and a very narrow screen would otherwise give 0.
        int perRow = std::max(1, static_cast<int>((b.width() - kThumbGap) / (kThumb + kThumbGap)));
        for (std::size_t i = 0; i < files_.size(); ++i) {
            // Column is i % perRow and row is i / perRow: with 4 columns, thumbnail 5 sits in
            // column 1, row 1, at x = y = 4 + 79 = 83.
            auto thumb = std::make_shared<Button>(
                Rect(kThumbGap + (i % perRow) * (kThumb + kThumbGap), kThumbGap + (i / perRow) * (kThumb + kThumbGap), kThumb, kThumb));
            // Decoded aside for the thumbnail's pixels, whatever the photo's
            // size, and drawn into as many: a pixel of the screen to each.
            // The grid answers meanwhile; each thumbnail shows when it comes.
            const Size pixels{kThumb * Screen::scale(), kThumb * Screen::scale()};
            std::weak_ptr<Button> shown = thumb;
            decodeAside(files_[i], pixels, [shown](std::shared_ptr<Image> img) {
                auto t = shown.lock();
                if (t && img) t->setBackgroundImage(std::move(img));
                else if (t) t->addSubview(unreadable(t->bounds()));
            }, Size{kThumb, kThumb});
            // The tag is the index into files_ that the tap handler passes to pick.
            thumb->setTag(static_cast<int>(i));
            thumb->addTarget(this, [this](Control* c) { pick(static_cast<std::size_t>(c->tag())); }, ControlEvent::TouchUpInside);
            grid->addSubview(thumb);
        }
        // Rows are rounded up: 9 pictures in 4 columns give (9 + 3) / 4 = 3 rows and a height of 4
        // + 3 * 79 = 241. No pictures give 0 rows and a height of 4.
        grid->setContentSize({b.width(), kThumbGap + ((files_.size() + perRow - 1) / perRow) * (kThumb + kThumbGap)});
        v->addSubview(grid);
    }
    auto cancelButton = std::make_shared<Button>(source_ == SourceType::Camera ? Rect(10, b.height() - 52, 60, 34)
                                                                              : Rect(b.width() - 60, 7, 50, 30));
    cancelButton->setTitle("取消");
    cancelButton->setTitleColor(source_ == SourceType::Camera ? Color::whiteColor() : Color(0, 0.48, 1, 1));
    cancelButton->addTarget(this, [this](Control*) { cancel(); }, ControlEvent::TouchUpInside);
    v->addSubview(cancelButton);
}

ImagePickerController::~ImagePickerController() {
    for (auto& job : jobs_) job->cancel();
    if (picking_) picking_->cancel();
}

// The job captures copies and never the picker itself. `show` is called with null when the picture
// failed, which is how callers know to put up the unreadable label. Finished jobs stay in jobs_,
// so isFilling asks each whether it has ended.
void ImagePickerController::decodeAside(const std::string& file, Size pixels,
                                        std::function<void(std::shared_ptr<Image>)> show, Size drawnPoints) {
    jobs_.push_back(ImageDecoder::submit([file, pixels, drawnPoints, show = std::move(show)]() -> ImageDecoder::Then {
        auto img = Image::imageWithContentsOfFile(file, pixels);
        // The comma operator calls surface() before failed() is read, so a failure met while
        // producing the pixels is found here rather than when the picture is drawn.
        if (img && (img->surface(), img->failed())) img = nullptr;
        // A zero width, the default, leaves the picture as decoded; the camera preview relies on
        // this, as it fits the picture itself.
        if (img && drawnPoints.width > 0) img = img->scaledToSize(drawnPoints, Screen::scale());
        return [img, show] { show(img); };
    }));
}

bool ImagePickerController::isFilling() const {
    for (const auto& job : jobs_)
        if (!job->ended()) return true;
    return false;
}

std::size_t ImagePickerController::picksDecoding() { return picks.load(); }

Size ImagePickerController::pickedPixels() {
    const Rect b = Screen::mainBounds();
    // Rounded up so that a fractional size still covers the screen: 375 points at scale 1.5 are
    // 562.5 pixels, giving 563.
    return {std::ceil(b.width() * Screen::scale()), std::ceil(b.height() * Screen::scale())};
}

void ImagePickerController::pick(std::size_t index) {
    // Asked for first so that loadView has filled files_ before the index is checked against it.
    view();
    if (index >= files_.size() || picking_) return;
    // Decoded whole aside for the screen, so that the host's drawing of it decodes nothing.
    auto self = std::static_pointer_cast<ImagePickerController>(weak_from_this().lock());
    // Held weakly so that a decode under way does not keep a dismissed picker alive; its result is
    // then dropped.
    std::weak_ptr<ImagePickerController> weak = self;
    ++picks;
    // A shared_ptr built with a deleter runs it even for a null pointer. Both the job and its
    // result closure hold a copy, so the count falls once, when the last is gone, even if the
    // result is never delivered.
    std::shared_ptr<void> counted(nullptr, [](void*) { --picks; });
    picking_ = ImageDecoder::submit([file = files_[index], index, weak, counted, box = pickedPixels()]() -> ImageDecoder::Then {
        auto img = Image::imageWithContentsOfFile(file, box);
        if (img && (img->surface(), img->failed())) img = nullptr;
        return [weak, index, img, counted] {
            if (auto self = weak.lock()) self->picked(index, img);
        };
    });
    // Said at once: a large photo takes seconds to read.
    auto sign = std::make_shared<View>(Rect((view()->bounds().width() - 120) / 2, (view()->bounds().height() - 100) / 2, 120, 100));
    sign->setBackgroundColor(Color{0, 0, 0, 0.7});
    auto spinner = std::make_shared<ActivityIndicatorView>(Rect(41.5, 18, 37, 37), ActivityIndicatorView::Style::WhiteLarge);
    spinner->startAnimating();
    sign->addSubview(spinner);
    auto text = std::make_shared<Label>(Rect(0, 62, 120, 22));
    text->setText(kReadingText);
    text->setTextColor(Color{1, 1, 1, 1});
    text->setTextAlignment(TextAlignment::Center);
    sign->addSubview(text);
    view()->addSubview(sign);
    readingSign_ = sign;
}

void ImagePickerController::picked(std::size_t index, std::shared_ptr<Image> img) {
    // Cleared before the alert or the delegate call, so that another pick is accepted from then
    // on, also after a failure.
    picking_.reset();
    if (readingSign_) readingSign_->removeFromSuperview();
    readingSign_.reset();
    if (!img) {
        // A damaged file, or one past what a picture may cost, is not handed on.
        auto alert = std::make_shared<AlertView>(kUnusableTitle, kUnusableMessage, nullptr, "好");
        alert->show();
        return;
    }
    MediaInfo info;
    info.originalImage = img;
    // No editing takes place: both fields share the same picture.
    if (allowsEditing_) info.editedImage = img;
    info.path = files_[index];
    // The delegate may drop the last reference to the picker while handling the call; this one
    // keeps it alive until the call returns.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->didFinishPickingMediaWithInfo(this, info);
}

void ImagePickerController::cancel() {
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->imagePickerControllerDidCancel(this);
}

}  // namespace ui
