#include "ui/ImageLoadQueue.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

#include "os/HttpConnection.h"
#include "os/OperationQueue.h"
#include "os/RunLoop.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace ui {

namespace {

struct LoadQueueState {
    std::vector<ImageLoadQueue::Load*> waiting;   // in the order asked
    std::vector<ImageLoadQueue::Load*> inFlight;  // holding a place
    std::vector<ImageLoadQueue::Load*> runningOn;  // stalled, run on without a place
    std::map<std::string, std::size_t> places;    // places held, by server
    std::map<std::string, std::size_t> runningOnAt; // stalled fetches without a place, by server
    std::size_t bytes = 0;   // counted in flight: fetches' rooms and replies
    std::size_t held = 0;    // replies waiting for the decoder in memory
    std::size_t paused = 0;  // loads whose quiet fetch was stopped, keeping their places
    std::size_t mostInFlight = 0;
    std::size_t mostHeld = 0;
    std::size_t mostBytes = 0;
    std::uint64_t asked = 0;
    os::RunLoop::TimerId timer = 0;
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

std::size_t countOf(const std::map<std::string, std::size_t>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? 0 : it->second;
}

void toLower(std::string& s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
}

// Back among the waiting, in the order they asked.
void requeue(ImageLoadQueue::Load* load) {
    auto& w = loadQueue().waiting;
    w.insert(std::upper_bound(w.begin(), w.end(), load,
                              [](const ImageLoadQueue::Load* a, const ImageLoadQueue::Load* b) {
                                  return a->askedAt() < b->askedAt();
                              }),
             load);
}

}  // namespace

std::string ImageLoadQueue::placeOf(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0) return {};
    std::string name = url.substr(0, scheme);
    toLower(name);
    std::string authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    toLower(authority);
    if (authority.empty()) return {};
    // The port after the host (after "]" for an IPv6 address).
    const auto bracket = authority.rfind(']');
    const auto colon = authority.rfind(':');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (hasPort) {
        if (colon + 1 < authority.size()) return authority;
        authority.pop_back();  // "host:" is the scheme's port
    }
    if (name == "http") return authority + ":80";
    if (name == "https") return authority + ":443";
    return authority;
}

bool ImageLoadQueue::bytesFit(const Load& load) {
    const LoadQueueState& q = loadQueue();
    const std::size_t need = load.holding_ + load.room_;
    if (need <= load.bytes_ || q.bytes == load.bytes_) return true;
    return q.bytes - load.bytes_ + need <= kBytesInFlight;
}

void ImageLoadQueue::recount() {
    LoadQueueState& q = loadQueue();
    const double now = os::RunLoop::main().now();
    auto look = [now](Load* l) {
        if (!l->fetching_) return;
        auto fetch = l->fetch_ ? l->fetch_() : nullptr;
        if (!fetch || !fetch->isRunning()) return;
        const long long announced = fetch->announcedBytes();
        if (announced >= 0) {
            const std::size_t reply = std::min<std::size_t>(std::size_t(announced), l->room_);
            if (l->holding_ + reply != l->bytes_) l->setCount(l->holding_ + reply);
        }
        if (now - l->sampledAt_ >= kQuiet) {
            const std::size_t got = fetch->receivedBytes();
            const std::size_t brought = got > l->sampledBytes_ ? got - l->sampledBytes_ : 0;
            l->slow_ = double(brought) < kSlowRate * (now - l->sampledAt_);
            l->sampledAt_ = now;
            l->sampledBytes_ = got;
        }
    };
    for (Load* l : q.inFlight) look(l);
    for (Load* l : q.runningOn) look(l);
}

void ImageLoadQueue::dropPartsFor(const Load& first) {
    LoadQueueState& q = loadQueue();
    // Only when nothing else will free bytes: every load in flight waits for them.
    for (Load* l : q.inFlight)
        if (!l->paused_) return;
    std::vector<Load*> inFlight = q.inFlight;
    for (auto it = inFlight.rbegin(); it != inFlight.rend() && !bytesFit(first); ++it) {
        Load* l = *it;
        if (l == &first || l->holding_ == 0 ||
            std::find(q.inFlight.begin(), q.inFlight.end(), l) == q.inFlight.end())
            continue;
        // The last to come lets its part go, and asks again from the start.
        q.inFlight.erase(std::find(q.inFlight.begin(), q.inFlight.end(), l));
        --q.places[l->place_];
        --q.paused;
        l->paused_ = false;
        l->holding_ = 0;
        l->setCount(0);
        l->state_ = Load::State::Waiting;
        requeue(l);
        if (auto stop = l->stop_) stop();
    }
}

void ImageLoadQueue::resumePaused() {
    LoadQueueState& q = loadQueue();
    if (q.paused == 0) return;
    std::vector<Load*> inFlight = q.inFlight;  // a start may end or queue loads
    for (Load* l : inFlight) {
        if (std::find(q.inFlight.begin(), q.inFlight.end(), l) == q.inFlight.end() || !l->paused_) continue;
        if (!bytesFit(*l)) dropPartsFor(*l);
        if (!bytesFit(*l)) break;  // first paused, first fetched again
        l->paused_ = false;
        --q.paused;
        auto v = l->view_.lock();
        if (!v || !isOnScreen(*v)) {
            // Gone from sight meanwhile: its place goes on, and it is asked again once seen.
            q.inFlight.erase(std::find(q.inFlight.begin(), q.inFlight.end(), l));
            --q.places[l->place_];
            l->state_ = Load::State::Waiting;
            requeue(l);
            continue;
        }
        l->fetchBegins(l->room_);  // its fetch says what it counts once it begins
        auto start = l->start_;
        if (start) start();
    }
}

// Starts the waiting loads whose views are on screen, first asked first,
// while their server has places free and their bytes fit. A start may end
// loads or queue others.
void ImageLoadQueue::startWhatFits() {
    LoadQueueState& q = loadQueue();
    recount();
    // A load holding part of its picture goes on before a new one begins.
    for (Load* l : q.inFlight)
        if (l->paused_ && l->holding_ > 0) {
            resumePaused();
            break;
        }
    for (;;) {
        auto it = std::find_if(q.waiting.begin(), q.waiting.end(), [&q](Load* l) {
            if (countOf(q.places, l->place_) >= kInFlight || !bytesFit(*l)) return false;
            auto v = l->view_.lock();
            return v && isOnScreen(*v);
        });
        if (it == q.waiting.end()) break;
        Load* load = *it;
        q.waiting.erase(it);
        load->state_ = Load::State::InFlight;
        q.inFlight.push_back(load);
        ++q.places[load->place_];
        q.mostInFlight = std::max(q.mostInFlight, q.inFlight.size());
        load->fetchBegins(load->room_);
        auto start = load->start_;  // kept: it runs again after the load gave its place up
        if (start) start();
    }
    resumePaused();  // with the room no view took
    lookLater();
}

void ImageLoadQueue::makeRoom() {
    LoadQueueState& q = loadQueue();
    if (q.waiting.empty() || q.inFlight.empty()) return;
    recount();
    // The views on screen that wait for a place of their server, and those
    // whose server has one but that wait for bytes.
    std::map<std::string, std::size_t> wanted, starting;
    std::size_t bytesWanted = 0;
    std::size_t bytes = q.bytes;
    for (Load* l : q.waiting) {
        auto v = l->view_.lock();
        if (!v || !isOnScreen(*v)) continue;
        const std::size_t need = l->holding_ + l->room_;
        if (countOf(q.places, l->place_) + countOf(starting, l->place_) < kInFlight) {
            if (need > 0 && bytes > 0 && bytes + need > kBytesInFlight) {
                bytesWanted += bytes + need - kBytesInFlight;  // what it lacks
            } else {
                ++starting[l->place_];
                bytes += need;
            }
        } else if (countOf(wanted, l->place_) < kInFlight) {
            ++wanted[l->place_];
        }
    }
    if (wanted.empty() && bytesWanted == 0) return;
    const double now = os::RunLoop::main().now();
    std::vector<Load*> inFlight = q.inFlight;  // a stop may end or queue loads
    for (Load* l : inFlight) {
        if (std::find(q.inFlight.begin(), q.inFlight.end(), l) == q.inFlight.end()) continue;
        auto fetch = l->fetch_ ? l->fetch_() : nullptr;
        if (!fetch || !fetch->isRunning()) continue;  // a fetch holds the place, not a decode
        // A fetch that brings bytes slowly, or none, lets them go to a view
        // waiting for them, and keeps its place and what its load keeps.
        const std::size_t counted = l->bytes_ > l->holding_ ? l->bytes_ - l->holding_ : 0;
        if (bytesWanted > 0 && l->fetching_ && counted > 0 && l->held_ == 0 && l->stop_ && l->slow_ &&
            now - l->fetchedFrom_ >= kQuiet) {
            bytesWanted -= std::min(bytesWanted, counted);
            // Asked again as it was: the same length, if its reply said it.
            if (const long long announced = fetch->announcedBytes(); announced >= 0)
                l->room_ = std::min<std::size_t>(l->room_, std::size_t(announced));
            l->fetching_ = false;
            l->setCount(l->holding_);
            l->paused_ = true;
            ++q.paused;
            auto stop = l->stop_;
            stop();
            continue;
        }
        auto it = wanted.find(l->place_);
        if (it == wanted.end() || it->second == 0) continue;
        auto v = l->view_.lock();
        const bool seen = v && isOnScreen(*v);
        const bool stalled = now - fetch->lastProgress() >= kStalled;
        const bool giveUp = !seen && l->stop_;
        if (!giveUp && !(stalled && countOf(q.runningOnAt, l->place_) < kInFlight)) continue;
        q.inFlight.erase(std::find(q.inFlight.begin(), q.inFlight.end(), l));
        --q.places[l->place_];
        --it->second;
        if (giveUp) {
            // Asked again once it is seen; its fetch is stopped, with whatever it brought.
            if (l->paused_) --q.paused;
            l->paused_ = false;
            l->fetching_ = false;
            l->setCount(0);
            l->holding_ = 0;
            l->state_ = Load::State::Waiting;
            requeue(l);
            auto stop = l->stop_;
            stop();
        } else {
            // Runs on to its own time-out, and ends as any load.
            l->state_ = Load::State::RunningOn;
            q.runningOn.push_back(l);
            ++q.runningOnAt[l->place_];
        }
    }
}

void ImageLoadQueue::lookLater() {
    LoadQueueState& q = loadQueue();
    auto& loop = os::RunLoop::main();
    if (q.waiting.empty() || (q.inFlight.empty() && q.bytes == 0) || (q.timer && loop.isScheduled(q.timer))) return;
    q.timer = loop.after(kLookEvery, [] {
        loadQueue().timer = 0;
        makeRoom();
        startWhatFits();
    });
}

ImageLoadQueue::Load::~Load() { end(); }

void ImageLoadQueue::Load::end() {
    LoadQueueState& q = loadQueue();
    if (state_ == State::Waiting) {
        q.waiting.erase(std::remove(q.waiting.begin(), q.waiting.end(), this), q.waiting.end());
    } else if (state_ == State::InFlight || state_ == State::RunningOn) {
        if (state_ == State::InFlight) {
            q.inFlight.erase(std::remove(q.inFlight.begin(), q.inFlight.end(), this), q.inFlight.end());
            --q.places[place_];
        } else {
            q.runningOn.erase(std::remove(q.runningOn.begin(), q.runningOn.end(), this), q.runningOn.end());
            --q.runningOnAt[place_];
        }
        if (paused_) --q.paused;
        paused_ = false;
        fetching_ = false;
        holding_ = 0;
        keepBytes(0);
        state_ = State::Ended;
        lookAgain();
    }
    state_ = State::Ended;
    start_ = nullptr;
    stop_ = nullptr;
    fetch_ = nullptr;
}

void ImageLoadQueue::Load::setCount(std::size_t bytes) {
    LoadQueueState& q = loadQueue();
    if (!inFlight()) bytes = 0;
    const bool fewer = bytes < bytes_;
    q.bytes = q.bytes - bytes_ + bytes;
    bytes_ = bytes;
    q.mostBytes = std::max(q.mostBytes, q.bytes);
    if (fewer) lookAgain();  // room for a view that waits
}

void ImageLoadQueue::Load::letHeldGo() {
    loadQueue().held -= held_;
    held_ = 0;
}

void ImageLoadQueue::Load::fetchBegins(std::size_t room) {
    if (!inFlight()) return;
    letHeldGo();
    room_ = room;
    fetching_ = true;
    slow_ = false;
    fetchedFrom_ = sampledAt_ = os::RunLoop::main().now();
    sampledBytes_ = 0;
    setCount(holding_ + room);
}

void ImageLoadQueue::Load::keepBytes(std::size_t bytes) {
    letHeldGo();
    fetching_ = false;
    holding_ = 0;
    setCount(bytes);
}

void ImageLoadQueue::Load::resumeWhenFits(std::size_t holding, std::size_t room) {
    if (!inFlight()) return;
    LoadQueueState& q = loadQueue();
    letHeldGo();
    fetching_ = false;
    holding_ = holding;
    room_ = room;
    if (!paused_) ++q.paused;
    paused_ = true;
    setCount(holding);
    lookAgain();
}

bool ImageLoadQueue::Load::holdBytes(std::size_t bytes) {
    LoadQueueState& q = loadQueue();
    keepBytes(bytes);
    if (!inFlight() || q.held + bytes > kWaitingBytes) return false;
    held_ = bytes;
    q.held += bytes;
    q.mostHeld = std::max(q.mostHeld, q.held);
    return true;
}

std::shared_ptr<ImageLoadQueue::Load> ImageLoadQueue::enqueue(const std::shared_ptr<const View>& view, std::string place,
                                                              std::function<void()> start, Fetching fetching) {
    auto load = std::shared_ptr<Load>(new Load());
    load->view_ = view;
    load->place_ = std::move(place);
    load->start_ = std::move(start);
    load->fetch_ = std::move(fetching.current);
    load->stop_ = std::move(fetching.stop);
    load->room_ = fetching.bytes;
    load->asked_ = ++loadQueue().asked;
    loadQueue().waiting.push_back(load.get());
    startWhatFits();
    lookAgain();  // for views that come on screen later
    return load;
}

std::shared_ptr<ImageLoadQueue::Load> ImageLoadQueue::enqueue(const std::shared_ptr<const View>& view, std::string place,
                                                              std::function<void()> start) {
    return enqueue(view, std::move(place), std::move(start), Fetching());
}

void ImageLoadQueue::lookAgain() {
    LoadQueueState& q = loadQueue();
    if ((q.waiting.empty() && q.paused == 0) || q.posted.exchange(true)) return;
    // Clears the mark when the look has run, or was dropped with the loop's queue.
    std::shared_ptr<void> unmark(nullptr, [](void*) { loadQueue().posted = false; });
    os::RunLoop::main().post([unmark] {
        loadQueue().posted = false;
        makeRoom();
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
std::size_t ImageLoadQueue::inFlightCount() { return loadQueue().inFlight.size(); }
std::size_t ImageLoadQueue::inFlightCount(const std::string& place) { return countOf(loadQueue().places, place); }
std::size_t ImageLoadQueue::runningOnCount() { return loadQueue().runningOn.size(); }
std::size_t ImageLoadQueue::bytesHeld() { return loadQueue().held; }
std::size_t ImageLoadQueue::bytesInFlight() {
    recount();
    return loadQueue().bytes;
}
std::size_t ImageLoadQueue::pausedCount() { return loadQueue().paused; }
std::size_t ImageLoadQueue::mostInFlight() { return loadQueue().mostInFlight; }
std::size_t ImageLoadQueue::mostBytesHeld() { return loadQueue().mostHeld; }
std::size_t ImageLoadQueue::mostBytesInFlight() { return loadQueue().mostBytes; }

void ImageLoadQueue::resetFigures() {
    loadQueue().mostInFlight = loadQueue().inFlight.size();
    loadQueue().mostHeld = loadQueue().held;
    loadQueue().mostBytes = loadQueue().bytes;
}

}  // namespace ui
