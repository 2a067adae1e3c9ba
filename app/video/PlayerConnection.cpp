#include "video/PlayerConnection.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "codec/codec_entry.h"
#include "codec/codec_video_t.h"
#include "device/session_timing_t.h"
#include "os/RunLoop.h"
#include "video/PaintingView.h"
#include "video/ZQAudioPlayer.h"
#include "video/ZQAudioRecorder.h"

namespace {
void giveBackFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void freeHandle(proxy_obj_t*& h) {
    if (h) proxy_obj_free(h);
    h = nullptr;
}
}  // namespace

PlayerConnection::PlayerConnection() = default;

PlayerConnection::~PlayerConnection() {
    // The close step has run (it holds this object until it returns); these
    // only free what a failed step may have left.
    IsRunning_ = false;
    wake_.notify_all();
    stopWatchingPictures();
    if (hasDevInfo_) device_free_channels(&devInfo);
}

void PlayerConnection::step(std::function<void(PlayerConnection&)> work) {
    auto self = shared_from_this();
    steps_.addOperation([self, work = std::move(work)] { work(*self); });
}

void PlayerConnection::waitUntilIdle() { steps_.waitUntilAllOperationsAreFinished(); }

void PlayerConnection::fail(int code, const std::string& text, bool fatal) {
    if (report_) report_({false, code, text, {}, fatal});
}

void PlayerConnection::setSessionTiming(const session_timing_t& timing) {
    timing_ = std::make_unique<session_timing_t>(timing);
}

void PlayerConnection::connect(const Camera& camera, int channel) {
    chanel_ = channel;
    step([camera](PlayerConnection& p) { p.HandDirectConnectVide(camera); });
}

void PlayerConnection::changeChannel(const Camera& camera, int channel) {
    step([](PlayerConnection& p) { p.doChangeChannel(); });
    connect(camera, channel);
}

void PlayerConnection::HandDirectConnectVide(const Camera& c) {
    if (closing_) return;
    // The camera's password stays out of the log.
    std::printf("ip:%s---port:%i---sn:%s---username:%s---code:%s\n", c.address.c_str(), c.port, c.sn.c_str(),
                c.user.c_str(), c.streamCode.c_str());
    if (!myID) {
        proxy_obj_t* session = nullptr;
        int rc = device_login_timed(c.address.c_str(), c.port, c.sn.c_str(), c.user.c_str(), c.password.c_str(),
                                    AUTH_TYPE_DEFAULT, timing_.get(), &session);
        if (rc != 0) {
            freeHandle(session);
            return fail(0, "登录远程平台失败");
        }
        myID = session;
        if (closing_) return;  // the close queued behind us logs out
    }
    bool decoder = true;
    {
        std::lock_guard<std::mutex> lock(videoLock);
        if (!localVideoHandle && video_decoder_open(1, &localVideoHandle) != 0) {
            freeHandle(localVideoHandle);
            decoder = false;
        }
    }
    if (!decoder) return fail(0, "初始化视频解码器失败");
    if (video_h) {
        if (real_time_video_stop(video_h) != 0) fail(0, "开启视频失败");
        if (real_time_video_close(video_h) != 0) fail(0, "开启视频失败");
        freeHandle(video_h);
        // No frame of the old stream comes any more: what is queued of it
        // goes, and the decoder starts the new one afresh (its picture size
        // is no change of the old stream's).
        std::lock_guard<std::mutex> lock(videoLock);
        videoBuffer.reset();
        restartDecoder_ = true;
    }
    // A new stream: nothing said of the one before applies to it.
    stream_ = ((stream_.load() >> 32) + 1) << 32 | playing;
    failedAfter_ = 0;
    reportedState_ = playing;
    _OPEN_VIDEO_PARAM param{};
    param.channel = chanel_;
    param.stream_type = c.streamCode == "1" ? 1 : 2;
    param.video_type = 1;
    param.frame_cb = &PlayerConnection::frameCallback;
    param.user_data = &videoUserData_;
    proxy_obj_t* video = nullptr;
    if (real_time_video_open(myID, &param, &video) != 0) {
        freeHandle(video);
        return fail(0, "开启视频失败");
    }
    video_h = video;
    if (real_time_video_start(video_h, &Video_res) != 0) return fail(0, "播放视频失败");
    if (hasDevInfo_) device_free_channels(&devInfo);
    devInfo = {};
    hasDevInfo_ = device_get_info(myID, &devInfo) == 0;
    if (hasDevInfo_ && !localAudioHandel && devInfo.channels[0]) {
        codec_audio_t* codec = nullptr;
        audio_codec_open(devInfo.channels[0]->audio_type, &codec);
        localAudioHandel = codec;
    }
    if (!IsRunning_) {
        IsRunning_ = true;
        auto self = shared_from_this();
        display_.addOperation([self] { self->ZQRundisplayThread(); });
    }
    {
        std::lock_guard<std::mutex> lock(watchMu_);
        if (!watchTimer_ && !closing_) {
            std::weak_ptr<PlayerConnection> weak = weak_from_this();
            watchTimer_ = os::RunLoop::main().every(1.0, [weak] {
                if (auto self = weak.lock()) self->watchPictures();
            });
        }
    }
    if (report_) report_({true, 0, "成功", {}});
}

void PlayerConnection::frameCallback(void* userData, _FRAME_DATA* frame, std::uint32_t error) {
    auto* target = static_cast<FrameTarget*>(userData);
    if (!target) return;
    if (error != 0) {
        // The stream broke off (a null frame carries the library's code).
        std::printf("接收到视频数据异常\n");
        if (target->kind == 0) target->owner->videoStreamFailed(target->owner->videoBuffer.queued());
        return;
    }
    if (!frame) return;
    if (target->kind == 1) target->owner->addObjcTOAudioDataArray(frame->data, frame->length);
    else target->owner->addObjcTOVideoDataArray(frame->data, frame->length, frame->frame_type);
}

void PlayerConnection::addObjcTOVideoDataArray(const std::uint8_t* data, std::uint32_t length, int /*headerType*/) {
    if (!data || length == 0) return;
    // The frame's own data says whether a group starts with it; the
    // header's type is only what the camera claims (some type every frame
    // 0, 1 or 2 alike). The pacer counts by the data too: a key frame or
    // parameter sets are its type 1, any other picture its type 0.
    const video_packet_info info = VideoFrameQueue::readOf(data, length);
    pacer_.add_frame(info.kind == video_packet_kind::depends ? 0 : 1, static_cast<int>(length));
    const auto put = videoBuffer.enqueue(data, length, info);
    switch (put) {
    case VideoFrameQueue::Put::queued: {
        std::lock_guard<std::mutex> lock(wakeMu_);
        wake_.notify_one();
        break;
    }
    case VideoFrameQueue::Put::tooLong:
        // No picture comes of this frame nor of those coded against it: the
        // screen says so, rather than go on saying all is well, until a
        // picture of a later frame is shown.
        videoStreamFailed(videoBuffer.queued());
        break;
    default:
        // A full ring (or one at its byte bound): fewer pictures, not none,
        // and the video stays live.
        break;
    }
    // Counted once in the ring (or refused, its failure said to the steps):
    // a frame counted and a display loop waiting with an empty ring mean
    // the frame has been taken.
    ++framesReceived_;
}

void PlayerConnection::videoStreamFailed(std::uint32_t last) {
    // Pictures of frames up to `last` do not end the failure.
    std::uint32_t seen = failedAfter_.load(std::memory_order_relaxed);
    while (static_cast<std::int32_t>(last - seen) > 0 &&
           !failedAfter_.compare_exchange_weak(seen, last, std::memory_order_relaxed)) {
    }
    videoStreamState(-1, failed);
}

void PlayerConnection::videoStreamState(int from, StreamState to, std::int64_t generation) {
    std::uint64_t now = stream_.load();
    for (;;) {
        const std::uint64_t of = now >> 32;
        const int state = static_cast<int>(now & 0xff);
        if ((generation >= 0 && of != static_cast<std::uint64_t>(generation)) || state == to ||
            (from >= 0 && state != from))
            return;
        if (stream_.compare_exchange_weak(now, of << 32 | to)) break;
    }
    if (closing_) return;
    // Told from the steps, in order with the connect that replaces a stream
    // (which starts the new one as playing): the library's thread does not
    // wait for the screen.
    step([](PlayerConnection& p) { p.reportStreamState(); });
}

void PlayerConnection::reportStreamState() {
    const int state = static_cast<int>(stream_.load() & 0xff);
    if (state == reportedState_ || closing_ || !video_h) return;
    reportedState_ = state;
    Result r;
    r.success = state == playing;
    r.stream = true;
    r.text = state == failed ? kVideoStreamFailed : state == noPicture ? kNoPicture : "成功";
    if (report_) report_(r);
}

void PlayerConnection::watchPictures() {
    // The stream watched is the one playing now; another one is watched afresh.
    const std::uint64_t generation = stream_.load() >> 32;
    const std::uint64_t pictures = picturesDecoded_, frames = framesReceived_;
    const bool framesCame = frames != watchedFrames_;
    if (generation != watchedGeneration_ || pictures != watchedPictures_) quietSeconds_ = 0;
    else if (framesCame) quietSeconds_ += 1.0;
    watchedGeneration_ = generation;
    watchedPictures_ = pictures;
    watchedFrames_ = frames;
    // Frames come and none makes a picture: the screen says so rather than
    // go on saying all is well. A failure already said stays as it is.
    if (quietSeconds_ >= kNoPictureSeconds && IsRunning_)
        videoStreamState(playing, noPicture, static_cast<std::int64_t>(generation));
}

void PlayerConnection::stopWatchingPictures() {
    std::lock_guard<std::mutex> lock(watchMu_);
    if (watchTimer_) os::RunLoop::main().cancel(watchTimer_);
    watchTimer_ = 0;
}

std::int64_t PlayerConnection::frameBytesHeld() {
    std::int64_t bytes = videoBuffer.heldBytes();
    std::lock_guard<std::mutex> lock(videoLock);
    if (localVideoHandle)
        if (auto* dec = static_cast<codec_video_t*>(localVideoHandle->get_obj())) bytes += dec->x_input_bytes();
    return bytes;
}

void PlayerConnection::addObjcTOAudioDataArray(const std::uint8_t* data, std::uint32_t length) {
    codec_audio_t* codec = localAudioHandel;
    if (!codec || !data || length == 0) return;
    std::uint8_t pcm[320] = {};
    int count = sizeof pcm;
    if (audio_codec_decode(codec, pcm, &count, data, static_cast<int>(length), 8000) != 0) return;
    std::lock_guard<std::mutex> lock(audioLock);
    if (audioPlyaer && count > 0) audioPlyaer->enqueueData(pcm, count);
}

bool PlayerConnection::hasWork() const {
    return !IsRunning_ || showDue_ || videoBuffer.count() > 0;
}

bool PlayerConnection::displayIdle() {
    std::lock_guard<std::mutex> lock(wakeMu_);
    return waiting_ && !hasWork();
}

void PlayerConnection::waitForWork(double showAt) {
    if (showAt >= 0 && showAt != wakeTimerAt_) {
        // The run loop's clock says when to show: it wakes the loop then.
        wakeTimerAt_ = showAt;
        auto& loop = os::RunLoop::main();
        std::weak_ptr<PlayerConnection> weak = weak_from_this();
        loop.after(std::max(0.0, showAt - loop.now()), [weak] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard<std::mutex> lock(self->wakeMu_);
            self->showDue_ = true;
            self->wake_.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(wakeMu_);
    waiting_ = true;
    wake_.wait(lock, [&] { return hasWork(); });
    waiting_ = false;
    if (showDue_) wakeTimerAt_ = -1;  // that wake is spent
    showDue_ = false;
}

// Every frame queued is decoded, in order. A decoded picture is shown once
// the pause after the last shown one has passed and no newer frame waits;
// a newer frame replaces it unshown. So a display slower than the camera
// shows fewer pictures, never broken ones. When decoding and showing take
// longer than the camera's frames, the ring fills and frames are dropped
// there by whole groups: the picture stays at most a ring behind, and the
// library's thread never waits for this one.
void PlayerConnection::ZQRundisplayThread() {
    if (!localVideoHandle) return;
    auto& loop = os::RunLoop::main();
    yuv_t* held = nullptr;  // decoded, not shown yet
    double lastShown = -std::numeric_limits<double>::infinity();
    while (IsRunning_) {
        bool decoded = false;
        int channel = 0;
        {
            std::lock_guard<std::mutex> video(videoLock);
            if (restartDecoder_) {
                // A picture of the old stream is not shown after the change.
                if (held) yuv_picture_release(held);
                held = nullptr;
                video_decoder_restart(localVideoHandle);
                restartDecoder_ = false;
            }
            std::int64_t length = 0;
            bool afterLoss = false;
            const std::uint8_t* frame = videoBuffer.dequeue(&length, &afterLoss);
            // Frames were dropped before this one: the decoder takes the
            // stream up where it can start, and shows nothing before its
            // pictures are whole again.
            if (frame && afterLoss) video_decoder_resync(localVideoHandle);
            if (frame) {
                // The planes of the picture held belong to the decoder: the
                // next decode overwrites them.
                if (held) yuv_picture_release(held);
                held = nullptr;
                // The decoder gets the H.264 data, without the header in
                // front (whose bytes may read as a start code).
                const std::int64_t coded = std::max<std::int64_t>(0, length - VideoFrameQueue::kHeaderBytes);
                if (coded > 0)
                    video_decoder_decode(localVideoHandle, frame + VideoFrameQueue::kHeaderBytes,
                                         static_cast<std::uint32_t>(coded), &held);
                // Longer frames of this stream are dropped before the ring.
                std::uint32_t longest = 0;
                if (video_decoder_max_frame(localVideoHandle, &longest) == 0) {
                    videoBuffer.setFrameBound(longest == 0 ? 0 : longest + VideoFrameQueue::kHeaderBytes);
                    // Refused for its length, a key frame as well as any:
                    // no picture comes of it nor of the frames after it
                    // until the next key frame, and the screen says so.
                    if (!held && longest != 0 && coded > static_cast<std::int64_t>(longest))
                        videoStreamFailed(videoBuffer.taken());
                }
                decoded = true;
                ++framesDecoded_;
                if (held) {
                    ++picturesDecoded_;
                    // A picture: the video shows again, and after a failure
                    // once it is of a frame that came after it.
                    if (static_cast<std::int32_t>(videoBuffer.taken() -
                                                  failedAfter_.load(std::memory_order_relaxed)) > 0)
                        videoStreamState(failed, playing);
                    videoStreamState(noPicture, playing);
                }
                // Every frame starts with its 16-byte header, the channel first.
                std::uint16_t ch = 0;
                if (length >= 2) std::memcpy(&ch, frame, sizeof ch);
                channel = ch;
            }
        }
        if (held && decoded && watcher_) {
            YUV_PICTURE info{};
            yuv_picture_info(held, &info);
            watcher_(channel, info);
        }
        // Taken before the snapshot, so a request made while its result is
        // shown is kept for the next picture.
        if (decoded && isCapture_.exchange(false) && capture_) capture_(held);
        if (!held) {
            if (!decoded) waitForWork(-1);
            continue;
        }
        const double pause = displayPause_;
        const double now = loop.now(), showAt = lastShown + pause;
        const bool waiting = videoBuffer.count() > 0;
        // Behind with frames still queued: show what there is now and then.
        const bool overdue = now >= lastShown + std::max(2 * pause, 0.2);
        if (now < showAt || (waiting && !overdue)) {
            if (!waiting) waitForWork(showAt);
            continue;
        }
        if (!PaintView || !IsRunning_) {
            yuv_picture_release(held);
            held = nullptr;
            continue;
        }
        YUV_PICTURE info{};
        yuv_picture_info(held, &info);
        bool shown;
        {
            std::lock_guard<std::mutex> video(videoLock);
            shown = PaintView->DisplayYUVdata(&info);
        }
        yuv_picture_release(held);
        held = nullptr;
        lastShown = now;
        if (!shown) {
            // The picture cannot be shown: say so and stop, rather than
            // play on behind an empty area.
            IsRunning_ = false;
            fail(0, kCannotShowVideo, true);
            break;
        }
    }
    if (held) yuv_picture_release(held);
    std::lock_guard<std::mutex> video(videoLock);
    if (PaintView) PaintView->erase();
}

void PlayerConnection::startAudioPlayer() {
    step([](PlayerConnection& p) {
        if (p.audio_h || !p.myID) return;
        _OPEN_AUDIO_PARAM param{0, &PlayerConnection::frameCallback, &p.audioUserData_};
        proxy_obj_t* audio = nullptr;
        if (real_time_audio_open(p.myID, &param, &p.Audio_res, &audio) != 0) {
            freeHandle(audio);
            return p.fail(2, "开启听失败");
        }
        p.audio_h = audio;
        if (real_time_audio_start(p.audio_h) != 0) return p.fail(2, "开启听失败");
        bool started = true, audible = true;
        std::unique_lock<std::mutex> lock(p.audioLock);
        if (p.audioPlyaer) {
            p.audioPlyaer->start();
            audible = p.audioPlyaer->audible();
        } else {
            // Made away from the audio lock: the library's thread handing
            // over the sound never waits for a sound device to open.
            lock.unlock();
            const bool coded = p.Audio_res.audio_type != 0;
            auto player = std::make_unique<ZQAudioPlayer>(coded ? 2 : 0, 16, p.Audio_res.audio_sample,
                                                          static_cast<std::uint32_t>(p.Audio_res.audio_channel));
            started = player->startWithEmptyDataSize(coded ? 200 : 320);
            audible = player->audible();
            lock.lock();
            p.audioPlyaer = std::move(player);
        }
        lock.unlock();
        // Never silent without a word: the user learns why nothing is heard.
        if (!started) p.fail(2, "开启听失败");
        else if (!audible) p.fail(2, kNoSoundDevice);
    });
}

void PlayerConnection::doStopAudio() {
    if (!audio_h) return;
    {
        std::lock_guard<std::mutex> lock(audioLock);
        if (audioPlyaer) {
            audioPlyaer->stop();
            audioPlyaer->resetAudioData();
        }
    }
    real_time_audio_stop(audio_h);
    real_time_audio_close(audio_h);
    freeHandle(audio_h);
}

void PlayerConnection::stopAudioPlayer() {
    step([](PlayerConnection& p) { p.doStopAudio(); });
}

void PlayerConnection::startSpeak() {
    step([](PlayerConnection& p) {
        if (p.talk_h || !p.myID) return;
        if (!p.hasDevInfo_ || !p.devInfo.channels[0]) return p.fail(1, "开启对讲失败");
        const _CHANNEL_CAPACITY& ch = *p.devInfo.channels[0];
        _TALK_PARAM param{p.chanel_, ch.audio_type, ch.audio_sample, ch.audio_channel};
        proxy_obj_t* talk = nullptr;
        if (talk_open(p.myID, &param, &talk) != 0) {
            freeHandle(talk);
            return p.fail(1, "开启对讲失败");
        }
        {
            std::lock_guard<std::mutex> lock(p.talkLock);
            p.talk_h = talk;
            if (talk_start(p.talk_h) != 0) return p.fail(1, "开启对讲失败");
            if (p.localStartTalk()) return;
        }
        // Nothing to capture: the talk stream closes again and the user
        // learns why talking does not start.
        p.doStopTalk();
        p.fail(1, kNoMicrophone);
    });
}

void PlayerConnection::doStopTalk() {
    std::lock_guard<std::mutex> lock(talkLock);
    if (!talk_h) return;
    // The microphone stops first, so no piece is sent on a closing stream.
    localStopTalk();
    std::printf("停止对讲===========》》》》》》\n");
    talk_stop(talk_h);
    talk_close(talk_h);
    freeHandle(talk_h);
}

void PlayerConnection::stopSpeak() {
    step([](PlayerConnection& p) { p.doStopTalk(); });
}

bool PlayerConnection::localStartTalk() {
    std::unique_ptr<ZQAudioRecorder> recorder = std::make_unique<ZQAudioRecorder>();
    recorder->setAudioRecorderDelegate(this);
    if (!recorder->start() || !recorder->audible()) {
        recorder->stop();
        return false;
    }
    std::lock_guard<std::mutex> lock(audioLock);
    audioRecorder = std::move(recorder);
    return true;
}

void PlayerConnection::localStopTalk() {
    std::unique_ptr<ZQAudioRecorder> recorder;
    {
        std::lock_guard<std::mutex> lock(audioLock);
        recorder = std::move(audioRecorder);
    }
    // Stopped outside the audio lock: a microphone piece in progress may be
    // waiting for it.
    if (recorder) recorder->stop();
}

void PlayerConnection::ZQAudioQueueInputBufferingCallack(os::AudioQueueRef, const std::uint8_t* buffer,
                                                         const os::AudioTimeStamp*, std::uint32_t bytes) {
    codec_audio_t* codec = localAudioHandel;
    if (!codec || !buffer || bytes < 1) return;
    std::uint8_t out[320] = {};
    int count = sizeof out;
    if (audio_codec_encode(codec, out, &count, buffer, static_cast<int>(bytes), 8000) != 0 || count <= 0) return;
    PROTO_FRAME_DATA_ frame{};
    frame.channel = static_cast<std::uint16_t>(chanel_.load());
    frame.media_kind = 4;
    frame.time_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    frame.length = static_cast<std::uint32_t>(count);
    frame.data = out;
    // talk_h changes only after the recorder has stopped (its callbacks returned).
    if (talk_h) talk_send_frame(talk_h, &frame);
}

void PlayerConnection::doChangeChannel() {
    std::printf("开始改变通道\n");
    doStopAudio();
    doStopTalk();
}

void PlayerConnection::startRecord() {
    step([](PlayerConnection& p) {
        if (!p.myID || p.record_h) return;
        proxy_obj_t* record = nullptr;
        if (remote_record_open(p.myID, static_cast<std::uint32_t>(p.chanel_.load()), &record) != 0) {
            freeHandle(record);
            return p.fail(4, "开启录像失败");
        }
        p.record_h = record;
        if (remote_record_start(p.record_h, p.chanel_) != 0) p.fail(4, "开启录像失败");
    });
}

void PlayerConnection::stopRecord() {
    step([](PlayerConnection& p) {
        if (!p.record_h) return;
        remote_record_stop(p.record_h, p.chanel_);
        remote_record_close(p.record_h);
        freeHandle(p.record_h);
    });
}

void PlayerConnection::CloseAllForLogOutDev() {
    closing_ = true;
    step([](PlayerConnection& p) { p.doClose(); });
}

void PlayerConnection::doClose() {
    std::printf("退出视频开始\n");
    stopWatchingPictures();
    if (video_h) {
        real_time_video_stop(video_h);
        real_time_video_close(video_h);
        freeHandle(video_h);
    }
    {
        std::lock_guard<std::mutex> lock(wakeMu_);
        IsRunning_ = false;
    }
    wake_.notify_all();
    // The display loop ends its pass; nothing is dropped before it has left.
    display_.waitUntilAllOperationsAreFinished();
    {
        std::lock_guard<std::mutex> lock(videoLock);
        videoBuffer.reset();  // and its slots give back what they grew by
        if (localVideoHandle) video_decoder_close(localVideoHandle);
        freeHandle(localVideoHandle);
    }
    doStopAudio();
    doStopTalk();
    {
        std::lock_guard<std::mutex> lock(audioLock);
        if (codec_audio_t* codec = localAudioHandel.exchange(nullptr)) audio_codec_close(codec);
    }
    if (record_h) {
        remote_record_stop(record_h, chanel_);
        remote_record_close(record_h);
        freeHandle(record_h);
    }
    if (myID) {
        device_logout(myID);
        freeHandle(myID);
    }
    audioPlyaer.reset();
    // The view goes back to the main thread to be let go there; then what
    // the player freed (the decoder's pictures, the rings, the view's GL
    // context and pictures, spread over the arenas of its threads) goes back
    // to the system instead of staying with the allocator.
    os::RunLoop::main().post([view = std::move(PaintView)]() mutable {
        view.reset();
        giveBackFreedMemory();
    });
}
