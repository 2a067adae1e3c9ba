#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "peers/PlatformServer.h"

namespace peers {

// Pictures, a download and the photo uploads on a PlatformServer:
//   GET  /img/plan.jpg      a 1024 × 768 JPEG floor plan
//   GET  /img/photo.jpg     a 400 × 300 JPEG photo
//   GET  /img/garbage.jpg   200 with bytes that are no picture
//   GET  /img/missing.jpg   404 with an HTML page
//   GET  /img/stall.jpg     no answer until the server is released
//   GET  /files/courseware.pdf   a download (kDownloadBody)
//   GET  /files/broken.pdf       500 with an HTML error page
//   POST /port/ImageUpload, /port/upload/image   a photo upload; answers the
//        envelope {"returnCode":"0"} unless told to refuse one (or to hold its answer)
// Every request is recorded by the server (raw target and body).
class ImageRoutes {
public:
    static constexpr const char* kDownloadBody = "%PDF-1.4 courseware of the fire-safety training\n";

    static std::shared_ptr<ImageRoutes> install(PlatformServer& server);

    // JPEG bytes of a drawn picture (a grid with a dark frame and a centre mark).
    static std::string drawnJpeg(int width, int height, double quality = 0.9);
    static const std::string& planJpeg();
    static const std::string& photoJpeg();

    // The nth upload from now (1-based) is answered with returnCode "1"; 0: none.
    void refuseUpload(int nth) { refuseAt_ = uploads_.load() + nth; }
    // The nth upload from now (1-based) is taken, but its answer waits for
    // the server's release(); 0: none.
    void holdUpload(int nth) { holdAt_ = uploads_.load() + nth; }
    int uploads() const { return uploads_.load(); }
    // Told of every upload answered with returnCode "0" (on the server's thread).
    void setAccepted(std::function<void(const RecordedRequest&)> accepted);

private:
    void accept(const RecordedRequest& request);

    std::mutex mu_;
    std::function<void(const RecordedRequest&)> accepted_;
    std::atomic<int> uploads_{0};
    std::atomic<int> refuseAt_{0};
    std::atomic<int> holdAt_{0};
};

// A picture server at a pace, for tests of several servers side by side:
// GET /img/* answers `body` (a range of it when asked, as web servers do)
//   Quick         at once
//   Silent        never (until the server stops)
//   Trickling     its headers at once, then a byte every kTrickleEvery
//   SlowToAnswer  the whole reply kAnswerAfter after the request came
// Its time is the test's: tick() with the loop's clock moves it on.
class PacedPictures {
public:
    enum class Pace { Quick, Silent, Trickling, SlowToAnswer };
    static constexpr double kTrickleEvery = 0.25;
    static constexpr double kAnswerAfter = 0.6;

    PacedPictures(PlatformServer& server, Pace pace, std::string body);
    ~PacedPictures();  // lets every waiting answer go
    PacedPictures(const PacedPictures&) = delete;
    PacedPictures& operator=(const PacedPictures&) = delete;

    // The test's clock is now `now` (seconds, as the loop's).
    void tick(double now);
    Pace pace() const { return pace_; }
    // Requests whose answers are not due (or never end: a silent or
    // trickling server's).
    std::size_t waiting() const;
    static const char* name(Pace pace);

private:
    // Shared with the route, which may outlive this.
    struct Clock {
        std::mutex mu;
        std::condition_variable cv;
        double now = 0;
        bool ended = false;
        std::size_t waiting = 0;  // slow answers not yet due
    };
    PlatformServer& server_;
    const Pace pace_;
    std::shared_ptr<Clock> clock_ = std::make_shared<Clock>();
    double trickled_ = 0;
};

}  // namespace peers
