/*
 * Serves drawn JPEGs, error pages, downloads and photo uploads from a PlatformServer, and serves
 * pictures at a chosen pace for tests. install() hands the server fixed replies plus one upload
 * handler, which numbers each upload and compares that number with the ones set for refusing and
 * holding. PacedPictures picks one reply style in its constructor; tick() then moves the shared
 * clock that slow answers wait on, or releases the next piece of a trickling one.
 */
#include "peers/ImageRoutes.h"

#include "ui/GraphicsContext.h"
#include "ui/Image.h"

namespace peers {

std::string ImageRoutes::drawnJpeg(int width, int height, double quality) {
    auto ctx = ui::GraphicsContext::createBitmap({double(width), double(height)}, 1.0, true);
    ctx->setFillColor(ui::Color{0.93, 0.95, 0.97, 1});
    ctx->fillRect({0, 0, double(width), double(height)});
    ctx->setStrokeColor(ui::Color{0.55, 0.62, 0.70, 1});
    ctx->setLineWidth(2);
    // The lines at both edges are included when the size is a multiple of 64: a width of 1024 gets
    // 17 lines, from 0 to 1024.
    for (int x = 0; x <= width; x += 64) ctx->strokeLine({double(x), 0}, {double(x), double(height)});
    for (int y = 0; y <= height; y += 64) ctx->strokeLine({0, double(y)}, {double(width), double(y)});
    ctx->setStrokeColor(ui::Color{0.15, 0.2, 0.3, 1});
    ctx->setLineWidth(8);
    // The inset of 4 is half the line width, so a stroke centred on its path fills the outer 8
    // pixels and is not cut off.
    ctx->strokeRect({4, 4, width - 8.0, height - 8.0});
    ctx->setFillColor(ui::Color{0.8, 0.3, 0.2, 1});
    ctx->fillRect({width * 0.1, height * 0.15, width * 0.3, height * 0.25});
    ctx->setFillColor(ui::Color{0.2, 0.5, 0.3, 1});
    ctx->fillRect({width * 0.6, height * 0.55, width * 0.3, height * 0.3});
    auto bytes = ctx->makeImage()->jpegData(quality);
    return std::string(bytes.begin(), bytes.end());
}

const std::string& ImageRoutes::planJpeg() {
    // Drawn on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string jpeg = drawnJpeg(1024, 768);
    return jpeg;
}

const std::string& ImageRoutes::photoJpeg() {
    static const std::string jpeg = drawnJpeg(400, 300);
    return jpeg;
}

std::shared_ptr<ImageRoutes> ImageRoutes::install(PlatformServer& server) {
    auto routes = std::make_shared<ImageRoutes>();
    server.route("GET", "/img/plan.jpg", Reply::text(planJpeg(), "image/jpeg"));
    server.route("GET", "/img/photo.jpg", Reply::text(photoJpeg(), "image/jpeg"));
    server.route("GET", "/img/garbage.jpg", Reply::text("this is not a picture at all", "image/jpeg"));
    server.route("GET", "/img/missing.jpg",
                 Reply::text("<html><body>404 Not Found</body></html>", "text/html; charset=utf-8", 404));
    server.route("GET", "/img/stall.jpg", Reply::stall(Reply::text(photoJpeg(), "image/jpeg")));
    server.route("GET", "/files/courseware.pdf", Reply::text(kDownloadBody, "application/pdf"));
    server.route("GET", "/files/broken.pdf",
                 Reply::text("<html><body>500 Internal Server Error</body></html>", "text/html; charset=utf-8", 500));
    // The server keeps the handler, so it holds only a weak pointer and does not keep the object
    // alive. Once the caller drops the returned pointer, uploads are still answered with "0" but
    // no longer counted, refused, held or reported.
    std::weak_ptr<ImageRoutes> weak = routes;
    auto upload = [weak](const RecordedRequest& request) {
        auto self = weak.lock();
        // Numbers start at 1, so the initial 0 in refuseAt_ and holdAt_ matches no upload. After
        // three uploads refuseUpload(1) stores 4, and the next one is refused; refuseUpload(0)
        // stores 3, which has already gone by.
        int n = self ? ++self->uploads_ : 0;
        if (self && n == self->refuseAt_.load())
            return Reply::json({{"returnCode", "1"}, {"returnMsg", "图片保存失败"}});
        if (self) self->accept(request);
        Reply taken = Reply::json({{"returnCode", "0"}, {"returnMsg", "成功"}});
        // accept() has run by now, so a held upload is reported before its answer goes out. An
        // upload set to be both refused and held is refused at once.
        return self && n == self->holdAt_.load() ? Reply::stall(std::move(taken)) : taken;
    };
    server.route("POST", "/port/ImageUpload", upload);
    server.route("POST", "/port/upload/image", upload);
    return routes;
}

void ImageRoutes::setAccepted(std::function<void(const RecordedRequest&)> accepted) {
    std::lock_guard lock(mu_);
    accepted_ = std::move(accepted);
}

void ImageRoutes::accept(const RecordedRequest& request) {
    std::function<void(const RecordedRequest&)> told;
    {
        std::lock_guard lock(mu_);
        // The callback is copied under the lock and called after it is released, so it may itself
        // call setAccepted() without a deadlock.
        told = accepted_;
    }
    if (told) told(request);
}

// The server must outlive this object, because tick() and waiting() call it.
PacedPictures::PacedPictures(PlatformServer& server, Pace pace, std::string body) : server_(server), pace_(pace) {
    Reply reply = Reply::text(std::move(body), "image/jpeg");
    switch (pace) {
    case Pace::Quick:
        server.route("GET", "/img/*", reply);
        break;
    case Pace::Silent:
        server.route("GET", "/img/*", Reply::stall(reply));
        break;
    case Pace::Trickling:
        server.route("GET", "/img/*", Reply::drip(reply));
        break;
    case Pace::SlowToAnswer:
        // The handler captures the clock and not this, so it can still run after the object is
        // gone. It blocks the thread that calls it until the test's clock is far enough: a request
        // at 1.0 is due at 1.6, so tick(1.5) wakes it in vain and tick(1.6) lets it answer. The
        // 1e-9 absorbs rounding in added-up times.
        server.route("GET", "/img/*", [clock = clock_, reply](const RecordedRequest&) {
            std::unique_lock lock(clock->mu);
            const double due = clock->now + kAnswerAfter;
            ++clock->waiting;
            clock->cv.wait(lock, [&] { return clock->ended || clock->now >= due - 1e-9; });
            --clock->waiting;
            return clock->ended ? Reply::drop() : reply;
        });
        break;
    }
}

PacedPictures::~PacedPictures() {
    {
        // The flag changes under the lock, so a handler between testing its condition and falling
        // asleep cannot miss the wake-up.
        std::lock_guard lock(clock_->mu);
        clock_->ended = true;
    }
    clock_->cv.notify_all();
}

void PacedPictures::tick(double now) {
    {
        std::lock_guard lock(clock_->mu);
        clock_->now = now;
    }
    clock_->cv.notify_all();
    // At most one release per tick, however far the clock jumped, and the next interval counts
    // from this tick. With ticks every 0.1 the releases come at 0.3 and 0.6. trickled_ has no
    // lock, so tick() belongs to one thread.
    if (pace_ == Pace::Trickling && now - trickled_ >= kTrickleEvery - 1e-9) {
        trickled_ = now;
        server_.release();  // a byte of each dripping reply
    }
}

std::size_t PacedPictures::waiting() const {
    if (pace_ == Pace::Silent || pace_ == Pace::Trickling) return server_.requestCount();  // none ends
    // For Quick this is 0, as only the slow handler changes the count.
    std::lock_guard lock(clock_->mu);
    return clock_->waiting;
}

const char* PacedPictures::name(Pace pace) {
    switch (pace) {
    case Pace::Quick: return "quick";
    case Pace::Silent: return "silent";
    case Pace::Trickling: return "trickling";
    case Pace::SlowToAnswer: return "slow to answer";
    }
    return "";
}

}  // namespace peers
