#include "ui/ImageLoadQueue.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "os/OperationQueue.h"
#include "os/RunLoop.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace ui {

namespace {

struct LoadQueueState {
    std::vector<ImageLoadQueue::Load*> waiting;  // in the order asked
    std::size_t inFlight = 0;
    std::size_t bytes = 0;
    std::size_t mostInFlight = 0;
    std::size_t mostBytes = 0;
    std::atomic<bool> posted{false};
};

// Kept past the end of the process's statics: loads may end during it.
LoadQueueState& loadQueue() {
    static LoadQueueState& q = *new LoadQueueState;
    return q;
}

// Ended with the process, waiting for the write at work.
os::OperationQueue& pictureWriter() {
    static os::OperationQueue& w = []() -> os::OperationQueue& {
        os::RunLoop::main();
        static os::OperationQueue made("picture writer");
        return made;
    }();
    return w;
}

bool writeWhole(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace

// Starts the waiting loads whose views are on screen, first asked first,
// while places are free. A start may end loads or queue others.
void ImageLoadQueue::startWhatFits() {
    LoadQueueState& q = loadQueue();
    while (q.inFlight < kInFlight) {
        auto it = std::find_if(q.waiting.begin(), q.waiting.end(), [](Load* l) {
            auto v = l->view_.lock();
            return v && isOnScreen(*v);
        });
        if (it == q.waiting.end()) return;
        Load* load = *it;
        q.waiting.erase(it);
        load->state_ = Load::State::InFlight;
        q.mostInFlight = std::max(q.mostInFlight, ++q.inFlight);
        auto start = std::move(load->start_);
        load->start_ = nullptr;
        if (start) start();
    }
}

ImageLoadQueue::Load::~Load() { end(); }

void ImageLoadQueue::Load::end() {
    LoadQueueState& q = loadQueue();
    if (state_ == State::Waiting) {
        q.waiting.erase(std::remove(q.waiting.begin(), q.waiting.end(), this), q.waiting.end());
    } else if (state_ == State::InFlight) {
        --q.inFlight;
        q.bytes -= bytes_;
        bytes_ = 0;
        state_ = State::Ended;
        lookAgain();
    }
    state_ = State::Ended;
    start_ = nullptr;
}

bool ImageLoadQueue::Load::holdBytes(std::size_t bytes) {
    LoadQueueState& q = loadQueue();
    if (state_ != State::InFlight || q.bytes + bytes > kWaitingBytes) return false;
    q.bytes += bytes;
    bytes_ += bytes;
    q.mostBytes = std::max(q.mostBytes, q.bytes);
    return true;
}

std::shared_ptr<ImageLoadQueue::Load> ImageLoadQueue::enqueue(const std::shared_ptr<const View>& view,
                                                              std::function<void()> start) {
    auto load = std::shared_ptr<Load>(new Load());
    load->view_ = view;
    load->start_ = std::move(start);
    loadQueue().waiting.push_back(load.get());
    startWhatFits();
    lookAgain();  // for views that come on screen later
    return load;
}

void ImageLoadQueue::lookAgain() {
    LoadQueueState& q = loadQueue();
    if (q.waiting.empty() || q.inFlight >= kInFlight || q.posted.exchange(true)) return;
    // Clears the mark when the look has run, or was dropped with the loop's queue.
    std::shared_ptr<void> unmark(nullptr, [](void*) { loadQueue().posted = false; });
    os::RunLoop::main().post([unmark] {
        loadQueue().posted = false;
        startWhatFits();
    });
}

void ImageLoadQueue::writeAside(std::shared_ptr<const std::string> bytes, std::string path, Written then) {
    pictureWriter().addOperation([bytes = std::move(bytes), path = std::move(path), then = std::move(then)]() mutable {
        if (writeWhole(path, *bytes)) bytes.reset();
        else std::printf("picture not written aside: %s\n", path.c_str());
        os::RunLoop::main().post([bytes = std::move(bytes), then = std::move(then)] { then(bytes); });
    });
}

void ImageLoadQueue::removeAside(std::string path) {
    pictureWriter().addOperation([path = std::move(path)] { std::remove(path.c_str()); });
}

bool ImageLoadQueue::isOnScreen(const View& view) {
    const Window* window = view.window();
    if (!window || window->isHidden()) return false;
    Rect seen = view.convertRectToView(view.bounds(), nullptr).intersection(window->bounds());
    for (const View* v = &view; v && !seen.isEmpty(); v = v->superview()) {
        if (v->isHidden() || v->alpha() <= 0) return false;
        if (v != &view && v != window && (v->clipsToBounds() || dynamic_cast<const ScrollView*>(v)))
            seen = seen.intersection(v->convertRectToView(v->bounds(), nullptr));
    }
    return !seen.isEmpty();
}

std::size_t ImageLoadQueue::waitingCount() { return loadQueue().waiting.size(); }
std::size_t ImageLoadQueue::inFlightCount() { return loadQueue().inFlight; }
std::size_t ImageLoadQueue::bytesHeld() { return loadQueue().bytes; }
std::size_t ImageLoadQueue::mostInFlight() { return loadQueue().mostInFlight; }
std::size_t ImageLoadQueue::mostBytesHeld() { return loadQueue().mostBytes; }

void ImageLoadQueue::resetFigures() {
    loadQueue().mostInFlight = loadQueue().inFlight;
    loadQueue().mostBytes = loadQueue().bytes;
}

}  // namespace ui
