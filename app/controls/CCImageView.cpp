#include "controls/CCImageView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Common/CCToolUtils.h"
#include "Common/ReplyEnvelope.h"
#include "controls/CCImageCache.h"
#include "controls/CCImageViewDelegate.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/HttpConnection.h"
#include "os/RunLoop.h"
#include "os/Url.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/GraphicsContext.h"
#include "ui/ImageLoadQueue.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/ScrollLayer.h"
#include "ui/TextLayer.h"
#include "ui/Touch.h"

namespace {
double distance(ui::Point a, ui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Writes an address's cache file (no bytes: that the address fails),
// counted within the cache's bound; one that cannot be written is gone.
void keepInCache(const std::string& cachePath, const std::string& bytes) {
    auto st = os::FileManager::writeFileAtomically(cachePath, bytes);
    if (st.ok()) return CCImageCache::written(cachePath);
    std::printf("image cache not written: %s\n", st.error().c_str());
    os::FileManager::removeItem(cachePath);
    CCImageCache::removed(cachePath);
}

}  // namespace

// What the worker made of a picture's bytes.
struct CCImageView::Decoded {
    std::shared_ptr<ui::Image> picture;
    // No picture, but a JPEG whose header and first rows read: the cache
    // keeps that the address fails.
    bool failsPastHeader = false;
    // The cache file was no picture (and is gone): fetch the address.
    bool fetchAgain = false;

    // On the worker: decoded whole here, so that drawing never decodes.
    static Decoded of(const std::string& bytes, ui::Size box) {
        Decoded d;
        if (bytes.empty()) return d;
        const ui::Image::Bytes data(bytes.begin(), bytes.end());
        d.picture = ui::Image::imageWithData(data, 1.0, box);
        if (d.picture && (d.picture->surface(), d.picture->failed())) d.picture = nullptr;
        if (!d.picture && data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8)
            d.failsPastHeader = ui::Image::imageWithData(data) != nullptr;
        return d;
    }

    // The same, and the cache keeps the bytes of a picture, or that a JPEG
    // failed past its header: no other failure sticks in the cache.
    static Decoded kept(const std::string& bytes, ui::Size box, const std::string& cachePath) {
        Decoded d = of(bytes, box);
        if (d.picture || d.failsPastHeader) keepInCache(cachePath, d.picture ? bytes : std::string());
        return d;
    }
};

ui::Size CCImageView::drawnPixels() const {
    // A plain picture is stretched to the view; a pan-and-pinch one is fitted to its width.
    const double scale = ui::Screen::scale();
    if (style_ == 1 || style_ == 3) return {std::ceil(baseLayer_->frame().width() * scale), 0};
    return {std::ceil(bounds().width() * scale), std::ceil(bounds().height() * scale)};
}

CCImageView::CCImageView(const ui::Rect& frame, int style) : ui::Control(frame), style_(style) {
    double W = frame.width(), H = frame.height();
    setBackgroundColor(ui::Color::lightGrayColor());
    baseLayer_ = std::make_shared<ui::ScrollLayer>();
    baseLayer_->setFrame(bounds());
    baseLayer_->setMasksToBounds(true);
    layer().addSublayer(baseLayer_);
    imageLayer_ = std::make_shared<ui::Layer>();
    imageLayer_->setFrame(bounds());
    bool large = style == 1 || style == 3;
    indicatorView_ = std::make_shared<ui::ActivityIndicatorView>(
        large ? ui::ActivityIndicatorView::Style::WhiteLarge : ui::ActivityIndicatorView::Style::White);
    if (style == 1)
        indicatorView_->setFrame({(W - 37) / 2, (H - 37) / 2 - 20, 37, 37});
    else
        indicatorView_->setFrame({(W - 20) / 2, (H - 20) / 2 - 10, 20, 20});
    indicatorView_->startAnimating();
    indicatorView_->setUserInteractionEnabled(false);
    addSubview(indicatorView_);
    toastLayer_ = std::make_shared<ui::TextLayer>();
    toastLayer_->setString("加载中...");
    toastLayer_->setFontSize(large ? 16 : 14);
    toastLayer_->setForegroundColor(ui::Color::darkGrayColor());
    toastLayer_->setAlignmentMode(ui::TextAlignment::Center);
    toastLayer_->setFrame({(W - 65) / 2, (H - 50) / 2 + 33, 65, 20});
    toastLayer_->setContentsScale(2.0);
    imageLayer_->addSublayer(toastLayer_);
    baseLayer_->addSublayer(imageLayer_);
}

CCImageView::~CCImageView() {
    if (conn_) conn_->cancel();
    if (decodeJob_) decodeJob_->cancel();
    if (detailJob_) detailJob_->cancel();
}

ui::Layer& CCImageView::baseLayer() const { return *baseLayer_; }
ui::Layer& CCImageView::imageLayer() const { return *imageLayer_; }
bool CCImageView::isLoading() const {
    return load_ || (conn_ && conn_->isRunning()) || (decodeJob_ && !decodeJob_->ended());
}
bool CCImageView::isWaitingForScreen() const { return load_ && load_->waiting(); }

std::string CCImageView::normalizedUrl(const std::string& url) {
    std::string trimmed = os::Url::trimWhitespace(url);
    std::string out;
    for (char c : trimmed) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

std::string CCImageView::cachePathFor(const std::string& url) {
    std::string key = normalizedUrl(url);
    if (key.empty()) return {};
    return os::FileManager::appendPathComponent(os::AppHome::tmp(), CCToolUtils::md5HexDigest(key));
}

void CCImageView::startLoadNet(const nlohmann::json& url) {
    if (url.is_string())
        startLoadNet(url.get<std::string>());
    else
        loadFail();
}

void CCImageView::startLoadNet(const std::string& url) {
    imageLayer_->setContents(nullptr);
    indicatorView_->setHidden(false);
    indicatorView_->startAnimating();
    toastLayer_->setHidden(false);
    stopLoad();
    imageUrl_ = normalizedUrl(url);
    std::string cachePath = cachePathFor(url);
    if (imageUrl_.empty() || cachePath.empty()) {
        loadFail();
        return;
    }
    // Started when the view is on screen and the picture loads leave a place.
    auto self = weak_from_this().lock();
    if (!self) return beginLoad(cachePath);
    // Its server's places; a fetch for a view gone off screen gives its
    // place up, and the load starts again once the view is seen.
    std::weak_ptr<View> weak = self;
    load_ = ui::ImageLoadQueue::enqueue(
        self, ui::ImageLoadQueue::placeOf(imageUrl_),
        [weak, cachePath] {
            if (auto view = std::static_pointer_cast<CCImageView>(weak.lock())) view->beginLoad(cachePath);
        },
        {[weak]() -> std::shared_ptr<const os::HttpConnection> {
             auto view = std::static_pointer_cast<CCImageView>(weak.lock());
             return view ? view->conn_ : nullptr;
         },
         [weak] {
             if (auto view = std::static_pointer_cast<CCImageView>(weak.lock())) view->giveUpFetch();
         },
         ui::ImageLoadQueue::kFirstBytes});  // its first request's
}

void CCImageView::beginLoad(const std::string& cachePath) {
    if (os::FileManager::fileExists(cachePath)) {
        // Read by the decoder's one job at a time: no reply kept in memory.
        dropPartial();
        if (load_) load_->keepBytes(0);
        decodeAside([cachePath, box = drawnPixels()] {
            auto cached = os::FileManager::readFile(cachePath);
            Decoded d;
            // Left by a picture that failed: the same failure, nothing fetched or decoded.
            if (cached.ok()) CCImageCache::used(cachePath);
            if (cached.ok() && cached->empty()) return d;
            if (cached.ok()) d = Decoded::of(*cached, box);
            if (d.failsPastHeader) {
                keepInCache(cachePath, "");  // from now on the cache keeps only that it fails
            } else if (!d.picture) {
                os::FileManager::removeItem(cachePath);  // not a picture: fetch it again
                CCImageCache::removed(cachePath);
                d.fetchAgain = true;
            }
            return d;
        }, cachePath);
        return;
    }
    fetch(cachePath);
}

void CCImageView::endLoad() {
    if (load_) load_->end();
    load_.reset();
}

void CCImageView::fetch(const std::string& cachePath) {
    std::uint64_t generation = ++generation_;
    std::weak_ptr<View> weak = weak_from_this();
    os::HttpRequest request;
    request.url = os::Url::escapeUrl(imageUrl_);
    request.timeout = kTimeout;
    request.mayRepeat = true;  // a picture
    // Its first part (a thumbnail comes whole), the rest from where the
    // bytes held end, or the whole picture from a server that sends no part.
    const std::size_t held = partial_.bytes.size();
    if (partial_.whole > 0) {
        request.maxBodyBytes = partial_.whole;
    } else if (partial_.total > held) {
        request.maxBodyBytes = std::size_t(partial_.total - held);
        request.headers.emplace_back("Range", "bytes=" + std::to_string(held) + "-");
        if (!partial_.validator.empty()) request.headers.emplace_back("If-Range", partial_.validator);
    } else {
        dropPartial();
        request.maxBodyBytes = ui::ImageLoadQueue::kFirstBytes;
        request.headers.emplace_back("Range", "bytes=0-" + std::to_string(ui::ImageLoadQueue::kFirstBytes - 1));
    }
    if (load_) load_->fetchBegins(request.maxBodyBytes);  // beside the bytes held
    conn_ = os::HttpConnection::start(std::move(request), [weak, generation, cachePath](os::HttpResponse& r) {
        auto self = std::static_pointer_cast<CCImageView>(weak.lock());
        if (self) self->finished(generation, r, cachePath);
    });
}

void CCImageView::giveUpFetch() {
    ++generation_;
    if (conn_) conn_->cancel();
    conn_.reset();
    // Gone from sight: asked from the start once seen; stopped for bytes:
    // goes on from the bytes held.
    if (!load_ || load_->waiting()) dropPartial();
}

void CCImageView::dropPartial() {
    Partial none;
    std::swap(partial_, none);  // its bytes go with `none`, not kept as room
}

void CCImageView::fetchWhole(long long length, const std::string& cachePath) {
    dropPartial();
    partial_.whole = length >= 0 ? std::size_t(length) : ReplyEnvelope::kPictureBytes;
    if (load_) return load_->resumeWhenFits(0, partial_.whole);
    fetch(cachePath);
}

bool CCImageView::tookPart(os::HttpResponse& response, const std::string& cachePath) {
    // "bytes FIRST-LAST/TOTAL", for the part asked: from the bytes held on.
    const std::string range = response.header("Content-Range");
    unsigned long long first = 0, last = 0, total = 0;
    char unit[8] = {};
    int used = 0;
    const std::size_t held = partial_.bytes.size();
    const bool read = std::sscanf(range.c_str(), "%7[a-z] %llu-%llu/%llu%n", unit, &first, &last, &total, &used) == 4 &&
                      std::string(unit) == "bytes" && std::size_t(used) == range.size();
    // Some servers name the end asked for past the picture's end: the part ends with the picture.
    if (read && last >= total && total > 0) last = total - 1;
    if (!read || first != held || last < first || last >= total || last - first + 1 != response.body.size() || (partial_.total > 0 && total != partial_.total))
        return false;
    if (total > ReplyEnvelope::kPictureBytes) {
        // Past the cap: no picture, whatever its first part shows.
        dropPartial();
        response.error = os::HttpError::TooLarge;
        response.message = "picture of " + std::to_string(total) + " bytes";
        response.body.clear();
        return true;
    }
    if (partial_.bytes.empty()) {
        partial_.bytes.swap(response.body);  // as counted: no room for the rest before it comes
        partial_.total = total;
        const std::string tag = response.header("ETag");
        partial_.validator = !tag.empty() && tag.rfind("W/", 0) != 0 ? tag : response.header("Last-Modified");
    } else {
        partial_.bytes += response.body;
    }
    std::string().swap(response.body);
    if (partial_.bytes.size() == total) {
        response.body.swap(partial_.bytes);
        dropPartial();
        return true;
    }
    const std::size_t kept = partial_.bytes.size();
    if (load_) {
        load_->resumeWhenFits(kept, std::size_t(total) - kept);
    } else {
        fetch(cachePath);
    }
    return true;
}

void CCImageView::stopLoad() {
    ++generation_;
    if (conn_) conn_->cancel();
    conn_.reset();
    if (decodeJob_) decodeJob_->cancel();
    decodeJob_.reset();
    if (detailJob_) detailJob_->cancel();
    detailJob_.reset();
    dropPartial();
    endLoad();
}

void CCImageView::decodeAside(std::function<Decoded()> work, const std::string& cachePath) {
    std::weak_ptr<View> weak = weak_from_this();
    const std::uint64_t generation = generation_;
    decodeJob_ = ui::ImageDecoder::submit([weak, generation, cachePath, work = std::move(work)]() -> ui::ImageDecoder::Then {
        auto d = std::make_shared<Decoded>(work());
        return [weak, generation, cachePath, d] {
            auto self = std::static_pointer_cast<CCImageView>(weak.lock());
            if (!self || generation != self->generation_) return;
            if (d->fetchAgain) return self->fetch(cachePath);
            self->endLoad();
            self->loadedSuccess(std::move(d->picture), cachePath);
        };
    });
}

void CCImageView::finished(std::uint64_t generation, os::HttpResponse& response, const std::string& cachePath) {
    if (generation != generation_) return;
    const long long announced = conn_ ? conn_->announcedBytes() : -1;
    conn_.reset();
    // Longer than the part asked for (a server that sends no part): the
    // picture whole, once its length fits; past the cap it fails.
    if (response.error == os::HttpError::TooLarge && partial_.whole == 0 &&
        (announced < 0 || std::uint64_t(announced) <= ReplyEnvelope::kPictureBytes))
        return fetchWhole(announced, cachePath);
    // A part (206, or a success that says which part it is, as some servers send).
    const bool part = response.ok() && (response.status == 206 ||
                                        (response.status / 100 == 2 && !response.header("Content-Range").empty()));
    if (part) {
        if (partial_.whole > 0) {
            // A part of what was asked whole: nothing to make of it.
            std::printf("image load failed: %s (a part of a picture asked whole)\n", imageUrl_.c_str());
            dropPartial();
            endLoad();
            loadFail();
            return;
        }
        if (!tookPart(response, cachePath)) return fetchWhole(-1, cachePath);  // not the part asked: from the start
        if (response.body.empty() && partial_.total > 0) return;            // the rest follows
    } else if (response.ok() && response.status / 100 == 2) {
        dropPartial();  // a whole reply: what was held goes
    }
    // A large body of a status other than success is no envelope worth parsing here.
    const bool delivered = response.ok() && (response.status / 100 == 2 || (response.body.size() <= kEnvelopeBytes &&
                                                                             ReplyEnvelope::delivered(response.status, response.body)));
    if (!delivered) {
        std::printf("image load failed: %s (%s)\n", imageUrl_.c_str(),
                    response.ok() ? std::to_string(response.status).c_str() : response.message.c_str());
        endLoad();
        loadFail();
        return;
    }
    // The bytes go to the worker; the view holds only what it draws. Past
    // what the loads may hold for the decoder they wait in a file instead.
    auto bytes = std::make_shared<std::string>(std::move(response.body));
    if (load_ && !load_->holdBytes(bytes->size())) return spill(std::move(bytes), cachePath);
    decodeAside([bytes, cachePath, box = drawnPixels()] { return Decoded::kept(*bytes, box, cachePath); }, cachePath);
}

void CCImageView::spill(std::shared_ptr<std::string> bytes, const std::string& cachePath) {
    static std::uint64_t spilled = 0;
    const std::string waiting = cachePath + "." + std::to_string(++spilled) + ".waiting";
    std::weak_ptr<View> weak = weak_from_this();
    const std::uint64_t generation = generation_;
    ui::ImageLoadQueue::writeAside(
        std::move(bytes), waiting, [weak, generation, cachePath, waiting](std::shared_ptr<const std::string> unwritten) {
            auto self = std::static_pointer_cast<CCImageView>(weak.lock());
            if (!self || generation != self->generation_) {
                if (!unwritten) ui::ImageLoadQueue::removeAside(waiting);
                return;
            }
            if (unwritten) {
                // Nowhere to wait: decoded from memory after all, counted until decoded.
                self->decodeAside(
                    [unwritten, cachePath, box = self->drawnPixels()] { return Decoded::kept(*unwritten, box, cachePath); },
                    cachePath);
                return;
            }
            // Still counted: the decoder reads them back before the load ends.
            // The file is gone with the job, whether it ran or was dropped.
            std::shared_ptr<void> drop(nullptr, [waiting](void*) { os::FileManager::removeItem(waiting); });
            self->decodeAside([drop, waiting, cachePath, box = self->drawnPixels()] {
                auto kept = os::FileManager::readFile(waiting);
                Decoded d;
                if (kept.ok()) d = Decoded::of(*kept, box);
                // The file of a picture becomes its cache file; that a JPEG failed past its header is kept too.
                std::error_code ec;
                if (d.picture) std::filesystem::rename(waiting, cachePath, ec);
                if (d.picture && ec) std::printf("image cache not written: %s\n", ec.message().c_str());
                if (d.picture && !ec) CCImageCache::written(cachePath);
                if (!d.picture && d.failsPastHeader) keepInCache(cachePath, "");
                return d;
            }, cachePath);
        });
}

void CCImageView::startLoadLocal(const std::shared_ptr<ui::Image>& image) {
    stopLoad();
    if (!image) return loadedSuccess(nullptr);
    // Drawn as it is when small (a photo the host shrank), or when it has
    // its pixels and not many more than the view draws.
    const ui::Size box = drawnPixels();
    const ui::Size points = image->size();
    const double pixelsWide = box.width >= 1 ? box.width : std::ceil(bounds().width() * ui::Screen::scale());
    const bool fitted = style_ == 1 || style_ == 3;
    const double pixelsHigh = fitted ? pixelsWide * points.height / std::max(points.width, 1e-9) : box.height;
    const double pixels = double(image->pixelWidth()) * image->pixelHeight();
    if (pixels <= kDrawnAsGiven || (image->isDecoded() && pixels <= 4 * pixelsWide * pixelsHigh))
        return loadedSuccess(image);
    imageLayer_->setContents(nullptr);
    indicatorView_->setHidden(false);
    indicatorView_->startAnimating();
    toastLayer_->setHidden(false);
    std::weak_ptr<View> weak = weak_from_this();
    const std::uint64_t generation = generation_;
    const ui::Size drawnSize = fitted ? points : bounds().size;
    decodeJob_ = ui::ImageDecoder::submit([weak, generation, image, drawnSize, pixelsWide]() -> ui::ImageDecoder::Then {
        std::shared_ptr<ui::Image> drawn;
        if (image->surface(), !image->failed())
            drawn = image->scaledToSize(drawnSize, pixelsWide / std::max(drawnSize.width, 1e-9));
        return [weak, generation, image, drawn] {
            auto self = std::static_pointer_cast<CCImageView>(weak.lock());
            if (!self || generation != self->generation_) return;
            self->loadedSuccess(drawn ? image : nullptr, {}, drawn);
        };
    });
}

void CCImageView::showPlaceholder() {
    auto p = placeHolder_ ? placeHolder_ : ui::Image::imageNamed("Marlox");
    imageLayer_->setContents(p);
}

void CCImageView::loadedSuccess(std::shared_ptr<ui::Image> picture, const std::string& cachePath,
                                std::shared_ptr<ui::Image> drawn) {
    isLoadEnded_ = true;
    if (picture && picture->failed()) picture = nullptr;
    if (picture) watch(picture, cachePath);
    if (detailJob_) detailJob_->cancel();
    detailJob_.reset();
    detail_ = nullptr;
    detailScale_ = 1.0;
    hasMarker_ = false;
    base_ = picture ? (drawn ? drawn : picture) : nullptr;
    if (!picture) {
        isLoadEnded_ = false;
        indicatorView_->stopAnimating();
        indicatorView_->setHidden(true);
        if (style_ == 2) {
            toastLayer_->setHidden(true);
            showPlaceholder();
        } else {
            toastLayer_->setString("加载失败");
            toastLayer_->setHidden(false);
        }
        return;
    }
    image_ = picture;
    indicatorView_->stopAnimating();
    indicatorView_->setHidden(true);
    toastLayer_->setHidden(true);
    if (style_ == 0 || style_ == 2) {
        imageLayer_->setContents(base_);
        if (!tapTarget_) {
            tapTarget_ = true;
            addTarget(this, [this](ui::Control*) { imageViewAction(); }, ui::ControlEvent::TouchUpInside);
        }
        return;
    }
    ui::Rect B = baseLayer_->frame();
    ui::Size s = picture->size();
    if (s.width <= 0 || s.height <= 0) return;
    double c = B.width() / s.width;
    ui::Rect f((B.width() - c * s.width) / 2, (B.height() - c * s.height) / 2, c * s.width, c * s.height);
    imageLayer_->setFrame(f);
    originSize_ = f.size;
    currentScale_ = 1.0;
    imageLayer_->setContents(base_);
    // Finer pixels for a zoom: decoded again from the cache file, or scaled
    // from the picture given.
    const double pixelsWide = std::ceil(f.width() * ui::Screen::scale());
    if (!cachePath.empty()) {
        detail_ = [cachePath](double width) {
            auto bytes = os::FileManager::readFile(cachePath);
            return bytes.ok() ? Decoded::of(*bytes, {width, 0}).picture : nullptr;
        };
    } else if (double(picture->pixelWidth()) > pixelsWide) {
        detail_ = [picture](double width) {
            const ui::Size points = picture->size();
            return picture->scaledToSize(points, std::min(width, double(picture->pixelWidth())) / points.width);
        };
    }
    canTranslateOrScroll_ = true;
    imageViewAction();
}

void CCImageView::updateDetail() {
    if (!canTranslateOrScroll_ || !base_) return;
    // Back at zoom 1 (or below it): the first pixels again.
    if (currentScale_ <= 1.0 || !detail_) {
        if (detailJob_) detailJob_->cancel();
        detailJob_.reset();
        if (detailScale_ != 1.0) imageLayer_->setContents(base_);
        detailScale_ = 1.0;
        return;
    }
    if (currentScale_ == detailScale_ || (detailJob_ && !detailJob_->ended() && detailAsked_ == currentScale_)) return;
    if (detailJob_) detailJob_->cancel();
    const double scale = detailAsked_ = currentScale_;
    const double width = std::ceil(originSize_.width * scale * ui::Screen::scale());
    const double baseWidth = base_->pixelWidth();
    const bool hasMarker = hasMarker_;
    const ui::Point marker = marker_;
    std::weak_ptr<View> weak = weak_from_this();
    const std::uint64_t generation = generation_;
    auto base = base_;
    detailJob_ = ui::ImageDecoder::submit([weak, generation, base, detail = detail_, width, baseWidth, hasMarker, marker,
                                           scale]() -> ui::ImageDecoder::Then {
        auto finer = detail(width);
        if (finer && hasMarker) finer = marked(*finer, marker.x, marker.y, baseWidth);
        if (!finer) return nullptr;
        return [weak, generation, base, finer, scale] {
            auto self = std::static_pointer_cast<CCImageView>(weak.lock());
            if (!self || generation != self->generation_ || self->base_ != base || self->currentScale_ != scale) return;
            self->detailJob_.reset();
            self->detailScale_ = scale;
            self->imageLayer_->setContents(finer);
        };
    });
}

void CCImageView::watch(const std::shared_ptr<ui::Image>& picture, const std::string& cachePath) {
    // Told on the thread that draws it; handled on the main loop, for the
    // picture still shown.
    std::weak_ptr<View> weak = weak_from_this();
    std::weak_ptr<ui::Image> shown = picture;
    picture->whenFailed([weak, shown, cachePath] {
        os::RunLoop::main().post([weak, shown, cachePath] {
            auto self = std::static_pointer_cast<CCImageView>(weak.lock());
            auto picture = shown.lock();
            if (self && picture && self->image_ == picture) self->pictureFailed(cachePath);
        });
    });
}

void CCImageView::pictureFailed(const std::string& cachePath) {
    std::printf("image failed when drawn: %s\n", imageUrl_.c_str());
    // The cache keeps no picture for the address, only that it fails
    // (written aside: the main loop waits on no disk).
    if (!cachePath.empty())
        ui::ImageDecoder::submit([cachePath]() -> ui::ImageDecoder::Then {
            keepInCache(cachePath, "");
            return nullptr;
        });
    image_.reset();
    imageLayer_->setContents(nullptr);
    canTranslateOrScroll_ = false;
    loadedSuccess(nullptr);
}

void CCImageView::loadFail() {
    indicatorView_->stopAnimating();
    indicatorView_->setHidden(true);
    if (style_ == 1 || style_ == 3) {
        toastLayer_->setString("加载失败");
        toastLayer_->setHidden(false);
    } else {
        toastLayer_->setHidden(true);
        showPlaceholder();
    }
}

void CCImageView::imageViewAction() {
    if (isLoadEnded_ && delegate_) delegate_->imageViewAction(this);
}

std::shared_ptr<ui::Image> CCImageView::marked(const ui::Image& picture, double x, double y, double baseWidth) {
    double w = picture.pixelWidth(), h = picture.pixelHeight();
    auto ctx = ui::GraphicsContext::createBitmap({w, h}, 1.0);
    if (!ctx) return nullptr;
    ctx->drawImage(picture, ui::Rect(0, 0, w, h));
    if (picture.failed()) return nullptr;  // no plan: no marker
    // 20 pixels of the zoom-1 picture, as many more in a finer one.
    const double side = 20 * w / std::max(baseWidth, 1.0);
    if (auto marker = ui::Image::imageNamed("local_location"))
        ctx->drawImage(*marker, ui::Rect(w / 1024 * x - side / 2, h / 768 * y - side / 2, side, side));
    return ctx->makeImage();
}

void CCImageView::locationPointX(double x, double y) {
    if (!(x > 0 && y > 0)) return;
    auto picture = base_ ? base_ : imageLayer_->contents();
    if (!picture) return;
    auto mark = marked(*picture, x, y, picture->pixelWidth());
    if (!mark) return;
    image_ = mark;
    base_ = mark;
    hasMarker_ = true;
    marker_ = {x, y};
    imageLayer_->setContents(mark);
    // A finer picture shown is marked again.
    detailScale_ = 1.0;
    updateDetail();
}

// --- pan and pinch ---

ui::TouchSet CCImageView::fingers(const ui::TouchSet& touches, ui::Event* event) {
    if (event && event->allTouches().size() > touches.size()) return event->allTouches();
    return touches;
}

void CCImageView::setPictureBounds(ui::Size size) {
    ui::Rect f = imageLayer_->frame();
    double cx = f.midX(), cy = f.midY();
    imageLayer_->setFrame({cx - size.width / 2, cy - size.height / 2, size.width, size.height});
}

void CCImageView::touchesBegan(const ui::TouchSet& touches, ui::Event* event) {
    ui::Control::touchesBegan(touches, event);
    if (!canTranslateOrScroll_) return;
    auto all = fingers(touches, event);
    if (all.size() == 1) {
        startPoint_ = originPoint_ = all[0]->locationInView(this);
    } else if (all.size() >= 2) {
        startDisc_ = distance(all[0]->locationInView(this), all[1]->locationInView(this));
    }
}

void CCImageView::touchesMoved(const ui::TouchSet& touches, ui::Event* event) {
    ui::Control::touchesMoved(touches, event);
    if (!canTranslateOrScroll_) return;
    auto all = fingers(touches, event);
    if (all.size() == 1) {
        ui::Point p = all[0]->locationInView(this);
        double dx = p.x - startPoint_.x, dy = p.y - startPoint_.y;
        if (std::fabs(dx) > kPanStep || std::fabs(dy) > kPanStep) {
            imageLayer_->setFrame(imageLayer_->frame().offsetBy(dx, dy));
            startPoint_ = p;
        }
    } else if (all.size() >= 2) {
        double d = distance(all[0]->locationInView(this), all[1]->locationInView(this));
        if (startDisc_ == 0) startDisc_ = d;
        isScaleToSmall_ = d - startDisc_ < 0;
        currentScale_ += (d - startDisc_) / 100;
        if (currentScale_ < kPinchLimit) {
            setPictureBounds({currentScale_ * originSize_.width, currentScale_ * originSize_.height});
            startDisc_ = d;
        }
    }
}

void CCImageView::touchesCancelled(const ui::TouchSet& touches, ui::Event* event) {
    ui::Control::touchesCancelled(touches, event);
    startDisc_ = 0;
}

void CCImageView::clampToEdges(double dx, double dy, bool directional) {
    ui::Rect F = imageLayer_->frame();
    ui::Rect B = baseLayer_->frame();
    double x = F.x(), y = F.y();
    if ((!directional || dx > 0) && x > 0)
        x = 0;
    else if ((!directional || dx < 0) && x + F.width() < B.width())
        x = B.width() - F.width();
    if (F.height() > B.height()) {
        if ((!directional || dy < 0) && y + F.height() < B.height())
            y = B.height() - F.height();
        else if ((!directional || dy > 0) && y > 0)
            y = 0;
    } else {
        if ((!directional || dy > 0) && y + F.height() > B.height())
            y = B.height() - F.height();
        else if ((!directional || dy < 0) && y < 0)
            y = 0;
    }
    imageLayer_->setFrame({x, y, F.width(), F.height()});
}

void CCImageView::touchesEnded(const ui::TouchSet& touches, ui::Event* event) {
    ui::Control::touchesEnded(touches, event);
    if (!canTranslateOrScroll_) return;
    startDisc_ = 0;
    auto all = fingers(touches, event);
    if (all.size() == 1) {
        ui::Point p = all[0]->locationInView(this);
        clampToEdges(p.x - originPoint_.x, p.y - originPoint_.y, true);
    }
    if (currentScale_ > kMaxScale) {
        setPictureBounds({kMaxScale * originSize_.width, kMaxScale * originSize_.height});
        currentScale_ = kMaxScale;
    } else if (currentScale_ < 1) {
        setPictureBounds(originSize_);
        currentScale_ = 1;
    }
    if (isScaleToSmall_) ui::View::animate(1.0, [this] { clampToEdges(0, 0, false); });
    isScaleToSmall_ = false;
    updateDetail();
}
