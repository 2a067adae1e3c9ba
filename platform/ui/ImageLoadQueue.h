#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {

class View;

// The pictures views fetch and decode, started as their views come on
// screen, a few at a time, as image loaders do: a screen that lists a
// hundred photos starts the ones in sight, and the rest as they are
// scrolled into it. A load holds its place from its start until it ends
// (shown or failed, or its view stopped it); the next view in sight takes
// the place, in the order they asked. A fetched picture waiting for the
// decoder holds its bytes only while all such bytes stay within
// kWaitingBytes; past that they are written to a file aside, and the load
// holds the file. Main loop only (the file writes run on a worker of
// their own).
class ImageLoadQueue {
public:
    // Loads at work at once: fetching, or waiting for or in the decoder.
    static constexpr std::size_t kInFlight = 4;
    // Bytes of fetched pictures held in memory until the decoder is done with them.
    static constexpr std::size_t kWaitingBytes = std::size_t(64) << 20;

    // One view's load: its place in the queue, then in flight.
    class Load {
    public:
        ~Load();
        Load(const Load&) = delete;
        Load& operator=(const Load&) = delete;

        // Started (in flight), and not ended yet.
        bool inFlight() const { return state_ == State::InFlight; }
        // Waiting for its view to come on screen or for a place.
        bool waiting() const { return state_ == State::Waiting; }
        // Its place goes to the next view (also what dropping it does).
        void end();
        // Bytes the load keeps for the decoder: true, and counted until
        // the load ends, when they fit in kWaitingBytes with the others';
        // false, and nothing counted, when they would not.
        bool holdBytes(std::size_t bytes);

    private:
        friend class ImageLoadQueue;
        enum class State { Waiting, InFlight, Ended };
        Load() = default;
        std::weak_ptr<const View> view_;
        std::function<void()> start_;
        State state_ = State::Waiting;
        std::size_t bytes_ = 0;
    };

    // Queues a load for `view` (held weakly): `start` runs on the main loop
    // once the view is on screen and a place is free, or at once when both
    // hold now. Dropping the load takes it out.
    static std::shared_ptr<Load> enqueue(const std::shared_ptr<const View>& view, std::function<void()> start);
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
    static std::size_t inFlightCount();
    static std::size_t bytesHeld();
    // The most loads in flight at once and the most bytes held since the last reset.
    static std::size_t mostInFlight();
    static std::size_t mostBytesHeld();
    static void resetFigures();

private:
    static void startWhatFits();
};

}  // namespace ui
