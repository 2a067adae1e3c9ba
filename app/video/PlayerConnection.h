#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/frame_pacer_t.h"
#include "codec/yuv_t.h"
#include "device_entry.h"
#include "os/OperationQueue.h"
#include "os/RunLoop.h"
#include "video/VideoFrameQueue.h"
#include "video/ZQAudioRecorderDelegate.h"

class PaintingView;
class ZQAudioPlayer;
class ZQAudioRecorder;
class codec_audio_t;

// What the player screen holds of one camera: the session and its streams,
// the decoder, the display loop and the audio paths. Its steps run one at a
// time, in the order asked, on one queue; the display loop runs on its own.
// The frame callbacks' user data belong to it, and it lives (held by its
// queued steps) until the close has returned, so a frame never reaches a
// freed object. Results go to `report` on a step's thread.
class PlayerConnection : public std::enable_shared_from_this<PlayerConnection>, public ZQAudioRecorderDelegate {
public:
    // Result message: code 0 connect, 1 talk, 2 listen, 3 snapshot, 4 remote record.
    struct Result {
        bool success = false;
        int code = 0;
        std::string text;
        std::string name;
        // The player cannot go on (the video area cannot show pictures).
        bool fatal = false;
        // About the video stream once it played: it failed (success false)
        // or its frames come again (success true).
        bool stream = false;
    };
    using Reporter = std::function<void(const Result&)>;
    // The failure text when the video area cannot show pictures.
    static constexpr const char* kCannotShowVideo = "无法显示视频画面";
    // The failure text of a listen with no sound device to play on.
    static constexpr const char* kNoSoundDevice = "没有声音设备";
    // The failure text of a talk with no microphone to capture from.
    static constexpr const char* kNoMicrophone = "没有麦克风";
    // The failure text of a video stream that broke off while playing.
    static constexpr const char* kVideoStreamFailed = "播放视频失败";
    // The failure text of a stream whose frames come but make no picture
    // (a group that cannot start, a display that takes none) for
    // kNoPictureSeconds; "成功" follows with the next picture.
    static constexpr const char* kNoPicture = "视频无画面";
    static constexpr double kNoPictureSeconds = 3;
    // Writes the snapshot of the picture (nullptr when the decode gave none);
    // runs on the display thread.
    using Capturer = std::function<void(yuv_t* picture)>;

    struct Camera {
        std::string address;
        std::uint16_t port = 0;
        std::string sn, user, password, streamCode;
    };

    PlayerConnection();
    ~PlayerConnection() override;

    void setReporter(Reporter r) { report_ = std::move(r); }
    void setCapturer(Capturer c) { capture_ = std::move(c); }
    void setPaintView(std::shared_ptr<PaintingView> v) { PaintView = std::move(v); }
    // Least time between two pictures shown, on the main run loop's clock
    // (70 ms by default). Every frame is decoded; pictures that come quicker
    // than this are not shown, only the newest is.
    void setDisplayPause(double seconds) { displayPause_ = seconds; }
    // Before the first connect. The session's time limits (tests); the
    // library's own when not set.
    void setSessionTiming(const session_timing_t& timing);
    // Before the first connect. Called on the display thread with each
    // picture decoded and the channel of the frame it came from (tests).
    using PictureWatcher = std::function<void(int channel, const YUV_PICTURE& picture)>;
    void setPictureWatcher(PictureWatcher w) { watcher_ = std::move(w); }

    // Queue the steps (each runs after the ones asked before).
    void connect(const Camera& camera, int channel);
    void changeChannel(const Camera& camera, int channel);
    void startAudioPlayer();
    void stopAudioPlayer();
    void startSpeak();
    void stopSpeak();
    void startRecord();
    void stopRecord();
    // The last step: closes every stream, logs out, ends the display loop and
    // waits for it. A connect still waiting for its login gives up once it answers.
    void CloseAllForLogOutDev();

    void requestCapture() { isCapture_ = true; }
    int chanel() const { return chanel_; }
    bool IsRunning() const { return IsRunning_; }
    // Waits until every asked step has run (tests, shutdown).
    void waitUntilIdle();
    // No step queued or running.
    bool isIdle() const { return steps_.operationCount() == 0; }
    ZQAudioPlayer* audioPlayer() const { return audioPlyaer.get(); }
    frame_pacer_t& framePacer() { return pacer_; }
    // Video frames handed to the player, decoded, and pictures shown.
    std::uint64_t framesReceived() const { return framesReceived_; }
    std::uint64_t framesDecoded() const { return framesDecoded_; }
    std::uint64_t framesDropped() const { return videoBuffer.dropped(); }
    std::uint64_t picturesDecoded() const { return picturesDecoded_; }
    // Bytes of storage the player holds for frames on their way to the
    // picture: the frame ring's slots and the decoder's input.
    std::int64_t frameBytesHeld();
    // The display loop is asleep with nothing it could do before another
    // frame comes or the run loop's clock moves (tests driving that clock).
    bool displayIdle();

    void ZQAudioQueueInputBufferingCallack(os::AudioQueueRef queue, const std::uint8_t* buffer,
                                           const os::AudioTimeStamp* startTime, std::uint32_t numberPackets) override;

private:
    struct FrameTarget {
        PlayerConnection* owner;
        int kind;  // 0 video, 1 audio
    };
    static void frameCallback(void* userData, _FRAME_DATA* frame, std::uint32_t error);
    void addObjcTOVideoDataArray(const std::uint8_t* data, std::uint32_t length, int type);
    void addObjcTOAudioDataArray(const std::uint8_t* data, std::uint32_t length);

    void step(std::function<void(PlayerConnection&)> work);
    void HandDirectConnectVide(const Camera& camera);
    void doChangeChannel();
    void doStopAudio();
    void doStopTalk();
    void doClose();
    void ZQRundisplayThread();
    // The display loop's wait: until woken with something to do (a frame,
    // the time to show, the stop), asking the run loop to wake it at `showAt`.
    void waitForWork(double showAt);
    bool hasWork() const;
    void fail(int code, const std::string& text, bool fatal = false);
    // The video stream failed, and no picture of the frames queued up to
    // number `last` ends that: library I/O thread, an error or a frame
    // refused for its length (the frames queued so far); display thread, a
    // frame the decoder refused for its length.
    void videoStreamFailed(std::uint32_t last);
    enum StreamState : int { playing, failed, noPicture };
    // Moves the state of the stream `generation` (the one playing when -1)
    // from `from` (any state when -1) to `to`; a change is told to the
    // screen. A stream replaced since changes nothing.
    void videoStreamState(int from, StreamState to, std::int64_t generation = -1);
    // Step: tells the screen when the stream's state differs from what it was told.
    void reportStreamState();
    // Main run loop, every second while the video plays: frames that came
    // with no picture for kNoPictureSeconds make the state noPicture.
    void watchPictures();
    void stopWatchingPictures();
    // False when there is no microphone: nothing is started then.
    bool localStartTalk();
    void localStopTalk();

    Reporter report_;
    Capturer capture_;
    PictureWatcher watcher_;
    std::unique_ptr<session_timing_t> timing_;
    os::OperationQueue steps_{"player steps"};
    os::OperationQueue display_{"Run display thread"};

    proxy_obj_t* myID = nullptr;
    proxy_obj_t* video_h = nullptr;
    proxy_obj_t* audio_h = nullptr;
    proxy_obj_t* talk_h = nullptr;
    proxy_obj_t* record_h = nullptr;
    proxy_obj_t* localVideoHandle = nullptr;
    std::atomic<codec_audio_t*> localAudioHandel{nullptr};
    _OPEN_VIDEO_RES Video_res{};
    _OPEN_AUDIO_RES Audio_res{};
    _DEVICE_INFO devInfo{};
    bool hasDevInfo_ = false;
    VideoFrameQueue videoBuffer{120, 2048};
    // Under videoLock: the stream was replaced; the decoder starts afresh
    // before the next frame.
    bool restartDecoder_ = false;
    // failed: the link broke off, or a frame was refused for its length,
    // and no picture of a frame queued after that has been decoded since.
    // noPicture: frames came for a while and made no picture.
    // The stream's generation (one more for each stream opened; high 32
    // bits) and its state (low bits): what is said of a stream belongs to it.
    std::atomic<std::uint64_t> stream_{playing};
    // The last frame (VideoFrameQueue::queued numbering) a failure covers.
    std::atomic<std::uint32_t> failedAfter_{0};
    int reportedState_ = playing;  // steps
    // The picture watch (main run loop): its timer, what it saw last, and
    // the seconds frames came without a picture.
    std::mutex watchMu_;
    os::RunLoop::TimerId watchTimer_ = 0;  // under watchMu_
    std::uint64_t watchedGeneration_ = 0, watchedPictures_ = 0, watchedFrames_ = 0;
    double quietSeconds_ = 0;
    std::unique_ptr<ZQAudioPlayer> audioPlyaer;
    std::unique_ptr<ZQAudioRecorder> audioRecorder;
    std::shared_ptr<PaintingView> PaintView;
    std::mutex videoLock, audioLock, talkLock;
    std::atomic<bool> IsRunning_{false};
    std::atomic<bool> isCapture_{false};
    std::atomic<bool> closing_{false};
    std::atomic<int> chanel_{0};
    std::atomic<double> displayPause_{0.07};
    FrameTarget videoUserData_{this, 0};
    FrameTarget audioUserData_{this, 1};
    frame_pacer_t pacer_;
    std::atomic<std::uint64_t> framesReceived_{0}, framesDecoded_{0}, picturesDecoded_{0};
    // Wakes the display loop: a frame queued, the time to show, the stop.
    std::mutex wakeMu_;
    std::condition_variable wake_;
    bool showDue_ = false;          // under wakeMu_
    bool waiting_ = false;          // under wakeMu_
    double wakeTimerAt_ = -1;       // display thread: the show time a wake is asked for
};
