#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace os {
class HttpConnection;
}

namespace ui {

class View;

// The pictures views fetch and decode, started as their views come on
// screen, a few at a time for each server, as image loaders do: a screen
// that lists a hundred photos starts the ones in sight, and the rest as they
// are scrolled into it. A load holds one of its server's places from its
// start until it ends (shown or failed, or its view stopped it); the next
// view in sight of that server takes the place, in the order they asked.
// Each server has places of its own: a slow or silent server holds back
// only its own pictures. While a view on screen waits for a place, a load
// whose view left the screen gives its place up (its fetch is stopped and
// asked again once it is seen again), and one whose fetch made no progress
// for kStalled seconds runs on without a place, to its own time-out.
// Whatever the number of servers, the bytes of the loads in flight are
// bounded in the whole app (kBytesInFlight): a fetch counts the most its
// request may bring until its reply's headers announce its length, then
// that length; a reply in counts its own bytes, and a load the bytes it
// keeps between its fetches, until it ends or lets them go. A load starts
// only while that count stays within the bound. While a view on screen
// waits for bytes, a fetch that brought less than kSlowRate bytes a second
// over the last kQuiet seconds (a silent one, or one that trickles) is
// stopped (Fetching::stop): its load keeps its place and what it keeps,
// and fetches again once its bytes fit and no view on screen waits for
// them. A fetched picture waiting for the decoder holds its bytes in memory
// only while all such bytes stay within kWaitingBytes; past that they are
// written to a file aside, and the load holds the file (its bytes still
// counted: the decoder reads them back). Main loop only (the file writes
// run on a worker of their own).
class ImageLoadQueue {
public:
    // Loads at work at once for one server (host and port): fetching, or
    // waiting for or in the decoder.
    static constexpr std::size_t kInFlight = 4;
    // Seconds without progress after which a fetch leaves its place to a
    // view of its server that waits; at most kInFlight such fetches of one
    // server run on.
    static constexpr double kStalled = 3.0;
    // How often the loads in flight are looked at while a view waits.
    static constexpr double kLookEvery = 0.5;
    // Bytes of fetched pictures held in memory until the decoder is done with them.
    static constexpr std::size_t kWaitingBytes = std::size_t(64) << 20;
    // Bytes counted for the loads in flight in the whole app: four pictures
    // at the picture cap (32 MiB).
    static constexpr std::size_t kBytesInFlight = std::size_t(128) << 20;
    // The first request of a picture asks for this much of it (a thumbnail
    // comes whole); the rest follows from where it ended, once it fits.
    static constexpr std::size_t kFirstBytes = kBytesInFlight / 32;
    // Seconds over which a fetch that brings fewer than kSlowRate bytes a
    // second gives its bytes up to a view that waits for them.
    static constexpr double kQuiet = 0.5;
    static constexpr double kSlowRate = 64 * 1024;

    // One view's load: its place in the queue, then in flight.
    class Load {
    public:
        ~Load();
        Load(const Load&) = delete;
        Load& operator=(const Load&) = delete;

        // Started and not ended yet: with a place, or run on without one.
        bool inFlight() const { return state_ == State::InFlight || state_ == State::RunningOn; }
        // A fetch that stalled and left its place, still running.
        bool runsOnWithoutPlace() const { return state_ == State::RunningOn; }
        // Waiting for its view to come on screen or for a place.
        bool waiting() const { return state_ == State::Waiting; }
        // Its place goes to the next view (also what dropping it does).
        void end();
        // A fetch begins that may bring `room` bytes, beside what the load
        // keeps (resumeWhenFits): counted so until its reply's headers
        // announce its length, then that length.
        void fetchBegins(std::size_t room);
        // The bytes the load has in memory from now on (a reply, or 0 for
        // none), counted until the load ends; nothing is counted for a load
        // that is not in flight.
        void keepBytes(std::size_t bytes);
        // The load keeps `holding` bytes (a part of its picture) and needs
        // `room` more: it keeps its place, and its start runs again once
        // both fit (views on screen that wait for bytes go first).
        void resumeWhenFits(std::size_t holding, std::size_t room);
        // A reply's bytes kept for the decoder: counted as keepBytes does;
        // true when they fit in kWaitingBytes with the other replies held
        // so, false when they would not (they should wait in a file).
        bool holdBytes(std::size_t bytes);
        // Bytes counted for it now.
        std::size_t bytes() const { return bytes_; }
        // The server whose places it takes.
        const std::string& place() const { return place_; }
        // Its rank among the loads asked (earlier ones start first).
        std::uint64_t askedAt() const { return asked_; }

    private:
        friend class ImageLoadQueue;
        enum class State { Waiting, InFlight, RunningOn, Ended };
        Load() = default;
        // Its count in flight (0 for a load not in flight).
        void setCount(std::size_t bytes);
        // Its reply's bytes no longer wait for the decoder in memory.
        void letHeldGo();
        std::weak_ptr<const View> view_;
        std::string place_;
        std::function<void()> start_;
        std::function<std::shared_ptr<const os::HttpConnection>()> fetch_;
        std::function<void()> stop_;
        State state_ = State::Waiting;
        std::size_t room_ = 0;     // the most its next (or current) fetch may bring
        std::size_t holding_ = 0;  // what it keeps between its fetches
        std::size_t bytes_ = 0;    // counted in flight
        std::size_t held_ = 0;     // of which waiting for the decoder in memory
        bool fetching_ = false;    // a fetch counted by its room, or its announced length
        bool paused_ = false;      // waits for bytes, keeping its place
        double sampledAt_ = 0;     // loop time and bytes of the fetch's last rate sample
        std::size_t sampledBytes_ = 0;
        bool slow_ = false;        // brought under kSlowRate over its last kQuiet
        double fetchedFrom_ = 0;   // when its fetch began (loop time)
        std::uint64_t asked_ = 0;  // when it asked, for the order of the waiting
    };

    // How a load's fetch is watched and stopped.
    struct Fetching {
        // The fetch under way, if any: a load holds its place, or runs on,
        // only while it fetches (its progress is watched).
        std::function<std::shared_ptr<const os::HttpConnection>()> current;
        // Stops it, for a view off screen; the load's start runs again once
        // its view is seen and a place is free. None: it does not stop.
        std::function<void()> stop;
        // The most bytes its first fetch may bring: counted from the load's
        // start (the view says so for each fetch: Load::fetchBegins).
        std::size_t bytes = 0;
    };

    // Queues a load for `view` (held weakly) on a server's places (`place`,
    // see placeOf; "" is a place too): `start` runs on the main loop once
    // the view is on screen and a place is free, or at once when both hold
    // now. Dropping the load takes it out.
    static std::shared_ptr<Load> enqueue(const std::shared_ptr<const View>& view, std::string place,
                                         std::function<void()> start, Fetching fetching);
    static std::shared_ptr<Load> enqueue(const std::shared_ptr<const View>& view, std::string place,
                                         std::function<void()> start);
    static std::shared_ptr<Load> enqueue(const std::shared_ptr<const View>& view, std::function<void()> start) {
        return enqueue(view, {}, std::move(start));
    }
    // The server of an address: "host:port", lower case, the port given or
    // the scheme's; "" for an address that names none.
    static std::string placeOf(const std::string& url);
    // Something on screen may have moved, appeared or gone: the waiting
    // views are looked at again once the main loop gets to it. Cheap when
    // nothing waits.
    static void lookAgain();

    // Writes bytes to `path` on the writer's worker (replacing a file there),
    // lets them go, and then runs `then` on the main loop: with nothing when
    // they were written, with the bytes when they could not be.
    using Written = std::function<void(std::shared_ptr<const std::string> unwritten)>;
    static void writeAside(std::shared_ptr<const std::string> bytes, std::string path, Written then);
    // Removes a file on the writer's worker.
    static void removeAside(std::string path);

    // Whether a view is on screen: in a visible window, itself and every
    // view above it shown, and some of it inside the window and inside
    // every scroll view (or clipping view) it lies in.
    static bool isOnScreen(const View& view);

    // --- figures, for tests and benches ---
    static std::size_t waitingCount();
    // Loads holding a place (all servers; or one server's).
    static std::size_t inFlightCount();
    static std::size_t inFlightCount(const std::string& place);
    // Stalled fetches running on without a place.
    static std::size_t runningOnCount();
    // Bytes of replies waiting for the decoder in memory.
    static std::size_t bytesHeld();
    // Bytes counted for the loads in flight now (fetches' rooms or their
    // replies' announced lengths, replies, what loads keep).
    static std::size_t bytesInFlight();
    // Loads waiting for bytes in their places (a slow fetch stopped, or the
    // rest of a picture to fetch).
    static std::size_t pausedCount();
    // The most loads holding a place at once, the most bytes held and the
    // most counted in flight since the last reset.
    static std::size_t mostInFlight();
    static std::size_t mostBytesHeld();
    static std::size_t mostBytesInFlight();
    static void resetFigures();

private:
    static void startWhatFits();
    // Whether a load's fetch fits in the bytes left (the first always does).
    static bool bytesFit(const Load& load);
    // The fetches' counts brought to their replies' announced lengths, and
    // their rates sampled.
    static void recount();
    // Loads waiting for bytes fetch again, first paused first, while their bytes fit.
    static void resumePaused();
    // When every load in flight waits for bytes and `first` does not fit:
    // the last ones holding parts let them go (asked again from the start).
    static void dropPartsFor(const Load& first);
    // Loads in flight that leave their place to views waiting for one.
    static void makeRoom();
    static void lookLater();
};

}  // namespace ui
