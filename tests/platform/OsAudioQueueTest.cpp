/*
 * Runs audio queues end to end and checks what they play, record and refuse. Most tests install a
 * hand-driven device, so a buffer moves just when the test asks for it through playOutput or
 * fillInput, and byte counts, order and threads can be checked exactly. A queue is made, given
 * buffers, started, and disposed of before the state its callback uses goes away. Callbacks run on
 * the queue's own thread, so they reach the test through a user pointer and mostly a mutex. Later
 * tests cover the session properties, the default device, and SDL's file driver, where progress
 * comes in real time and is awaited with a deadline.
 */
#include "os/AudioDevice.h"
#include "os/AudioQueue.h"
#include "os/AudioSession.h"
#include "os/ManualAudioDevice.h"
#include "os/AudioPlayer.h"
#include "os/NullAudioDevice.h"
#include "os/SdlAudioDevice.h"
#include "platform/DiskSoundCard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace os;

// Describes 8 kHz mono 16-bit PCM, where 320 bytes are 160 frames or 20 ms. The argument sets the
// packet and frame sizes together; passing 0 leaves both unstated, and the input test then expects
// the queue to work out 2 bytes by itself.
AudioStreamBasicDescription pcm8k(UInt32 bytesPerFrame = 2) {
    AudioStreamBasicDescription f;
    f.mSampleRate = 8000;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
    f.mBytesPerPacket = bytesPerFrame;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = bytesPerFrame;
    f.mChannelsPerFrame = 1;
    f.mBitsPerChannel = 16;
    return f;
}

// Fills a 320-byte buffer with one 16-bit value repeated.
void stamp(AudioQueueBufferRef b, std::int16_t value) {
    // The buffer must hold at least 320 bytes, since 160 samples of 2 bytes are written without
    // looking at its capacity.
    auto* s = static_cast<std::int16_t*>(b->mAudioData);
    for (int i = 0; i < 160; ++i) s[i] = value;
    // The queue goes by this length and not by the capacity: a 1000-byte buffer stamped here still
    // plays 320 bytes.
    b->mAudioDataByteSize = 320;
}

// Gives each test a fresh device with nothing played or heard yet, as gtest builds a new fixture
// object per test.
class OsAudioQueueTest : public ::testing::Test {
protected:
    // The device has to be current before a test makes and starts its queue, or the queue would
    // not run on the one the test drives.
    void SetUp() override { AudioDevice::setCurrent(device); }
    // Clearing the current device brings back the silent default, so no later test runs on this
    // fixture's device.
    void TearDown() override { AudioDevice::setCurrent(nullptr); }
    std::shared_ptr<ManualAudioDevice> device = std::make_shared<ManualAudioDevice>();
};

// The player's pattern: three buffers, each refilled by the callback.
struct Player {
    // Guards the fields below, which both the test's thread and the queue's thread use.
    std::mutex mu;
    // Value for the next buffer. As it counts up from 1, a played sample tells its buffer's place
    // in the order.
    std::int16_t next = 1;
    std::set<std::thread::id> threads;
    int callbacks = 0;
    // Refills the buffer that has just come back and queues it again, so three buffers can play
    // without end. Taking the number and enqueueing happen under one lock; otherwise the test's
    // own first enqueues could slip in between and the numbers would no longer match the playing
    // order.
    static void output(void* user, AudioQueueRef q, AudioQueueBufferRef b) {
        auto* self = static_cast<Player*>(user);
        std::lock_guard lock(self->mu);
        self->threads.insert(std::this_thread::get_id());
        ++self->callbacks;
        stamp(b, self->next++);
        AudioQueueEnqueueBuffer(q, b, 0, nullptr);
    }
};

TEST_F(OsAudioQueueTest, OutputQueuePlaysWhatTheCallbackEnqueuesInOrder) {
    Player player;
    auto format = pcm8k();
    AudioQueueRef q = nullptr;
    ASSERT_EQ(AudioQueueNewOutput(&format, &Player::output, &player, nullptr, nullptr, 0, &q), noErr);
    // Started while still empty: buffers enqueued after the start must play just as well.
    ASSERT_EQ(AudioQueueStart(q, nullptr), noErr);
    AudioQueueBufferRef buffers[3];
    for (auto& b : buffers) {
        // The capacity is well above the 320 bytes used, so playing whole buffers by capacity
        // would show up in the size check below.
        ASSERT_EQ(AudioQueueAllocateBuffer(q, 1000, &b), noErr);
        EXPECT_EQ(b->mAudioDataBytesCapacity, 1000u);
        std::lock_guard lock(player.mu);
        stamp(b, player.next++);
        ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), noErr);
    }
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, buffers[0], 0, nullptr), kAudioQueueErr_InvalidBuffer);  // already in

    // Three buffers were allocated, so the fourth to seventh can only come from the callback's
    // refills. The callback count is read below without waiting, so the callbacks must be finished
    // when this returns.
    EXPECT_EQ(device->playOutput(7), 7);
    auto played = device->played();
    ASSERT_EQ(played.size(), 7u * 320);
    for (int i = 0; i < 7; ++i) {
        // The first and last sample of each 320-byte stretch are compared, which shows buffers
        // that are cut short or shifted. For i = 6 the offsets are 1920 and 2238, and both samples
        // must be 7.
        std::int16_t first, last;
        std::memcpy(&first, &played[i * 320], 2);
        std::memcpy(&last, &played[i * 320 + 318], 2);
        EXPECT_EQ(first, i + 1);
        EXPECT_EQ(last, i + 1);
    }
    {
        std::lock_guard lock(player.mu);
        EXPECT_EQ(player.callbacks, 7);
        ASSERT_EQ(player.threads.size(), 1u);  // the queue's own thread
        EXPECT_EQ(player.threads.count(std::this_thread::get_id()), 0u);
    }
    EXPECT_EQ(AudioQueueDispose(q, true), noErr);
    EXPECT_EQ(device->streamCount(), 0u);
}

// Holds the first callback open while another thread stops the queue, then checks that Stop did
// not return during it and that the buffer still waiting gets no callback.
TEST_F(OsAudioQueueTest, ImmediateStopWaitsForTheCallbackInProgressAndNoneFollows) {
    struct Blocking {
        std::promise<void> entered;
        std::shared_future<void> stopCalled;
        std::shared_future<void> stopReturned;
        std::atomic<int> calls{0};
        std::atomic<bool> stopHadReturned{false};
        static void output(void* user, AudioQueueRef, AudioQueueBufferRef) {
            auto* self = static_cast<Blocking*>(user);
            // Only the first call takes part in the handshake. A promise can be set just once, so
            // a second call going on from here would throw; it is still counted, which is what the
            // last check needs.
            if (self->calls++ > 0) return;
            self->entered.set_value();
            self->stopCalled.wait();
            // Had Stop returned while this callback still runs, it would have
            // done so by now.
            self->stopHadReturned =
                self->stopReturned.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
        }
    } blocking;
    std::promise<void> stopCalled, stopReturned;
    // Both futures are put in place before the queue exists, because the callback waits on them
    // from the queue's thread.
    blocking.stopCalled = stopCalled.get_future().share();
    blocking.stopReturned = stopReturned.get_future().share();

    auto format = pcm8k();
    AudioQueueRef q = nullptr;
    ASSERT_EQ(AudioQueueNewOutput(&format, &Blocking::output, &blocking, nullptr, nullptr, 0, &q), noErr);
    ASSERT_EQ(AudioQueueStart(q, nullptr), noErr);
    for (int i = 0; i < 3; ++i) {
        AudioQueueBufferRef b;
        ASSERT_EQ(AudioQueueAllocateBuffer(q, 320, &b), noErr);
        stamp(b, 0);
        ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), noErr);
    }
    // Two buffers played: the first callback blocks, the second waits its turn.
    EXPECT_EQ(device->playOutput(2, false), 2);
    // Waits until the callback is really running, so that Stop falls in the middle of it and not
    // before it.
    blocking.entered.get_future().wait();
    std::thread stopper([&] {
        // Must be signalled before Stop is called. Afterwards would be a deadlock: Stop waits for
        // the callback, and the callback waits for this promise.
        stopCalled.set_value();
        AudioQueueStop(q, true);
        stopReturned.set_value();
    });
    stopper.join();
    EXPECT_FALSE(blocking.stopHadReturned.load());
    EXPECT_EQ(device->streamCount(), 0u);
    EXPECT_EQ(device->playOutput(1), 0);  // the device lets go of a stopped queue
    EXPECT_EQ(AudioQueueDispose(q, true), noErr);  // joins the queue's thread
    // Read after the dispose, when the queue's thread has ended and the count can no longer
    // change.
    EXPECT_EQ(blocking.calls.load(), 1);  // the second buffer's callback never came
}

// Feeds known bytes to the device's microphone and checks that they arrive complete and in order,
// with the right packet counts and start times.
TEST_F(OsAudioQueueTest, InputQueueDeliversTheMicrophoneIn320ByteBuffersInOrder) {
    struct Recorder {
        // These fields have no lock. The test reads them after fillInput has returned and relies
        // on the callbacks being finished by then.
        std::vector<std::uint8_t> got;
        std::vector<double> startTimes;
        std::vector<UInt32> packets;
        std::set<std::thread::id> threads;
        static void input(void* user, AudioQueueRef q, AudioQueueBufferRef b, const AudioTimeStamp* t, UInt32 n,
                          const AudioStreamPacketDescription*) {
            auto* self = static_cast<Recorder*>(user);
            auto* bytes = static_cast<std::uint8_t*>(b->mAudioData);
            // The bytes are copied out before the buffer is enqueued again, since from then on the
            // queue may fill it with new sound.
            self->got.insert(self->got.end(), bytes, bytes + b->mAudioDataByteSize);
            self->startTimes.push_back(t->mSampleTime);
            self->packets.push_back(n);
            self->threads.insert(std::this_thread::get_id());
            AudioQueueEnqueueBuffer(q, b, 0, nullptr);
        }
    } rec;
    // The recorder's buffer size, with the packet size asked of the queue.
    auto format = pcm8k(0);
    AudioQueueRef q = nullptr;
    ASSERT_EQ(AudioQueueNewInput(&format, &Recorder::input, &rec, nullptr, nullptr, 0, &q), noErr);
    // The size goes both ways: it tells the queue how much room there is, and comes back as the
    // number of bytes written.
    UInt32 packetSize = 0, size = sizeof packetSize;
    ASSERT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_MaximumOutputPacketSize, &packetSize, &size), noErr);
    EXPECT_EQ(packetSize, 2u);
    EXPECT_EQ(size, sizeof(UInt32));
    const UInt32 frames = static_cast<UInt32>(std::ceil(0.02 * format.mSampleRate));
    // 0.02 s at 8000 Hz is 160 frames; at 1 frame per packet and 2 bytes per packet that makes 320
    // bytes.
    const UInt32 bufferBytes = frames / format.mFramesPerPacket * packetSize;
    EXPECT_EQ(bufferBytes, 320u);
    // Two bytes cannot hold the UInt32 result, so the queue must refuse instead of writing part of
    // it.
    UInt32 tiny = 2;
    EXPECT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_MaximumOutputPacketSize, &packetSize, &tiny),
              kAudioQueueErr_InvalidPropertySize);
    EXPECT_EQ(AudioQueueGetProperty(q, 0x61626364, &packetSize, &size), kAudioQueueErr_InvalidProperty);

    for (int i = 0; i < 3; ++i) {
        AudioQueueBufferRef b;
        ASSERT_EQ(AudioQueueAllocateBuffer(q, bufferBytes, &b), noErr);
        ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), noErr);
    }
    EXPECT_EQ(device->fillInput(1), 0);  // not started: the device does not know the queue
    ASSERT_EQ(AudioQueueStart(q, nullptr), noErr);
    std::vector<std::uint8_t> heard(5 * 320);
    // i * 7 alone repeats every 256 bytes, so i / 256 is added to tell the blocks apart: byte 0 is
    // 0 while byte 256 is 1. A swapped or repeated buffer then cannot match.
    for (std::size_t i = 0; i < heard.size(); ++i) heard[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    device->hear(heard);
    // The 1600 bytes heard fill exactly five buffers, leaving nothing over for the silence check
    // further down.
    EXPECT_EQ(device->fillInput(5), 5);
    EXPECT_EQ(rec.got, heard);
    EXPECT_EQ(rec.packets, std::vector<UInt32>(5, 160));
    // Start times count frames, not bytes or seconds, so each buffer begins 160 after the one
    // before.
    EXPECT_EQ(rec.startTimes, (std::vector<double>{0, 160, 320, 480, 640}));
    EXPECT_EQ(rec.threads.size(), 1u);
    EXPECT_EQ(rec.threads.count(std::this_thread::get_id()), 0u);
    // What is not heard is silence.
    EXPECT_EQ(device->fillInput(1), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(rec.got.end() - 320, rec.got.end()), std::vector<std::uint8_t>(320, 0));
    EXPECT_EQ(AudioQueueStop(q, true), noErr);
    EXPECT_EQ(AudioQueueDispose(q, true), noErr);
}

TEST_F(OsAudioQueueTest, OnlyLinearPcmMakesAQueueAndBadCallsAreRefused) {
    auto noOutput = [](void*, AudioQueueRef, AudioQueueBufferRef) {};
    struct Case {
        const char* what;
        // Spoils one field of a format that is otherwise accepted, so a refusal can only be due to
        // that field.
        void (*change)(AudioStreamBasicDescription&);
    };
    const Case cases[] = {
        {"compressed", [](AudioStreamBasicDescription& f) { f.mFormatID = 0x61616320; }},
        {"float", [](AudioStreamBasicDescription& f) { f.mFormatFlags |= kLinearPCMFormatFlagIsFloat; }},
        {"24-bit", [](AudioStreamBasicDescription& f) { f.mBitsPerChannel = 24; }},
        {"no channels", [](AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 0; }},
        {"no rate", [](AudioStreamBasicDescription& f) { f.mSampleRate = 0; }},
        {"frame size wrong", [](AudioStreamBasicDescription& f) { f.mBytesPerFrame = 3; }},
    };
    for (const auto& c : cases) {
        auto f = pcm8k();
        c.change(f);
        // Starts as a non-null marker that is never dereferenced, so finding nullptr afterwards
        // proves that the failed call cleared it.
        AudioQueueRef q = reinterpret_cast<AudioQueueRef>(1);
        EXPECT_EQ(AudioQueueNewOutput(&f, noOutput, nullptr, nullptr, nullptr, 0, &q),
                  kAudioFormatUnsupportedDataFormatError)
            << c.what;
        EXPECT_EQ(q, nullptr) << c.what;
    }
    auto f = pcm8k();
    AudioQueueRef q = nullptr, other = nullptr;
    // The format is good here, so the missing callback alone is the reason for the refusal.
    EXPECT_EQ(AudioQueueNewOutput(&f, nullptr, nullptr, nullptr, nullptr, 0, &q), kAudioQueueErr_InvalidParameter);
    ASSERT_EQ(AudioQueueNewOutput(&f, noOutput, nullptr, nullptr, nullptr, 0, &q), noErr);
    ASSERT_EQ(AudioQueueNewOutput(&f, noOutput, nullptr, nullptr, nullptr, 0, &other), noErr);
    AudioQueueBufferRef b, foreign;
    ASSERT_EQ(AudioQueueAllocateBuffer(q, 100, &b), noErr);
    ASSERT_EQ(AudioQueueAllocateBuffer(other, 100, &foreign), noErr);
    b->mAudioDataByteSize = 101;  // more than it holds
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), kAudioQueueErr_InvalidBuffer);
    // 10 bytes fit well within the 100 allocated, which leaves the wrong owner as the only ground
    // for refusing. A buffer belongs to the queue that allocated it, for enqueueing and for
    // freeing.
    foreign->mAudioDataByteSize = 10;
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, foreign, 0, nullptr), kAudioQueueErr_InvalidBuffer);
    EXPECT_EQ(AudioQueueFreeBuffer(q, foreign), kAudioQueueErr_InvalidBuffer);
    EXPECT_EQ(AudioQueueFreeBuffer(q, b), noErr);
    // Once freed, the buffer no longer counts as one of the queue's, so a second free is an error
    // and not a repeat.
    EXPECT_EQ(AudioQueueFreeBuffer(q, b), kAudioQueueErr_InvalidBuffer);
    EXPECT_EQ(AudioQueueDispose(q, true), noErr);
    // Disposal without the immediate flag must also succeed on a queue that was never started.
    EXPECT_EQ(AudioQueueDispose(other, false), noErr);
}

// Sets the session's category and route, reads both back, and switches the session on and off.
TEST(OsAudioSessionTest, PlayAndRecordThroughTheSpeaker) {
    UInt32 category = kAudioSessionCategory_PlayAndRecord, route = kAudioSessionOverrideAudioRoute_Speaker;
    OSStatus first = AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr);
    // Either result passes, since the session may have been initialized earlier in the same
    // process. After this call the next one has only one right answer.
    EXPECT_TRUE(first == noErr || first == kAudioSessionAlreadyInitialized);
    EXPECT_EQ(AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr), kAudioSessionAlreadyInitialized);
    EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof category, &category), noErr);
    EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_OverrideAudioRoute, sizeof route, &route), noErr);
    // A size of 2 does not match the 4-byte value and is refused; the category read back below
    // must still be the one set before.
    EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, 2, &category),
              kAudioSessionBadPropertySizeError);
    EXPECT_EQ(AudioSessionSetActive(true), noErr);
    EXPECT_TRUE(AudioSessionIsActive());
    UInt32 got = 0, size = sizeof got;
    EXPECT_EQ(AudioSessionGetProperty(kAudioSessionProperty_AudioCategory, &size, &got), noErr);
    EXPECT_EQ(got, kAudioSessionCategory_PlayAndRecord);
    EXPECT_EQ(AudioSessionGetProperty(kAudioSessionProperty_OverrideAudioRoute, &size, &got), noErr);
    EXPECT_EQ(got, kAudioSessionOverrideAudioRoute_Speaker);
    EXPECT_EQ(AudioSessionSetActive(false), noErr);
}

// With no device chosen, current() gives the shared null device and not a null pointer.
TEST(OsAudioDeviceTest, SilentByDefault) {
    AudioDevice::setCurrent(nullptr);
    EXPECT_EQ(AudioDevice::current(), NullAudioDevice::shared());
}

}  // namespace

namespace {

// With the sound card on (SDL's file driver here: it plays into a file, and
// its microphone file is missing), output buffers come back, and the input
// runs without a microphone (silence, in its time) and says so.
TEST(OsSdlAudioDeviceTest, AudibleQueuesPlayOnTheCardAndAnInputWithoutAMicrophoneSaysSo) {
    // The process id keeps test runs going on at the same time from writing to the same file.
    std::string played = "/tmp/zq-audio-" + std::to_string(getpid()) + ".raw";
    // Must outlive the queues below, as the device they run on is the one current while this
    // object is in scope.
    testsupport::DiskSoundCard card(played, testsupport::DiskSoundCard::kMissing);
    auto device = os::AudioDevice::current();
    // Without SDL audio there is nothing to test, so this comes before the device is compared;
    // otherwise a machine without it would fail instead of skip.
    if (!os::SdlAudioDevice::shared()) GTEST_SKIP() << "no SDL audio here";
    ASSERT_EQ(device, os::SdlAudioDevice::shared());

    // Shared by the callbacks of two queues, each on its own thread, so one mutex guards both the
    // count and the bytes.
    struct Counter {
        std::mutex mu;
        std::condition_variable cv;
        int outputs = 0;
        std::vector<std::uint8_t> heard;
    } c;
    auto f = pcm8k();
    auto output = [](void* user, os::AudioQueueRef q, os::AudioQueueBufferRef b) {
        auto* self = static_cast<Counter*>(user);
        std::lock_guard lock(self->mu);
        self->outputs++;
        self->cv.notify_all();
        // The buffer goes back unchanged, so the stamped value 100 plays over and over until the
        // queue is disposed of.
        os::AudioQueueEnqueueBuffer(q, b, 0, nullptr);
    };
    auto input = [](void* user, os::AudioQueueRef q, os::AudioQueueBufferRef b, const os::AudioTimeStamp*, os::UInt32,
                    const os::AudioStreamPacketDescription*) {
        auto* self = static_cast<Counter*>(user);
        std::lock_guard lock(self->mu);
        auto* p = static_cast<std::uint8_t*>(b->mAudioData);
        self->heard.insert(self->heard.end(), p, p + b->mAudioDataByteSize);
        self->cv.notify_all();
        os::AudioQueueEnqueueBuffer(q, b, 0, nullptr);
    };
    os::AudioQueueRef out = nullptr, in = nullptr;
    ASSERT_EQ(os::AudioQueueNewOutput(&f, output, &c, nullptr, nullptr, 0, &out), os::noErr);
    ASSERT_EQ(os::AudioQueueNewInput(&f, input, &c, nullptr, nullptr, 0, &in), os::noErr);
    for (int i = 0; i < 3; ++i) {
        os::AudioQueueBufferRef b;
        ASSERT_EQ(os::AudioQueueAllocateBuffer(out, 320, &b), os::noErr);
        // The value 100 stands out from silence, which is 0, when the file is searched at the end.
        stamp(b, 100);
        ASSERT_EQ(os::AudioQueueEnqueueBuffer(out, b, 0, nullptr), os::noErr);
        ASSERT_EQ(os::AudioQueueAllocateBuffer(in, 320, &b), os::noErr);
        ASSERT_EQ(os::AudioQueueEnqueueBuffer(in, b, 0, nullptr), os::noErr);
    }
    ASSERT_EQ(os::AudioQueueStart(out, nullptr), os::noErr);
    ASSERT_EQ(os::AudioQueueStart(in, nullptr), os::noErr);
    // 7 is neither of the expected answers, so a call that wrote nothing would be noticed.
    os::UInt32 none = 7, size = sizeof none;
    ASSERT_EQ(os::AudioQueueGetProperty(out, os::kAudioQueueProperty_NoSoundDevice, &none, &size), os::noErr);
    EXPECT_EQ(none, 0u);  // the card carries it
    ASSERT_EQ(os::AudioQueueGetProperty(in, os::kAudioQueueProperty_NoSoundDevice, &none, &size), os::noErr);
    EXPECT_EQ(none, 1u);  // no microphone
    {
        std::unique_lock lock(c.mu);
        // With three output buffers, a fourth callback shows that one was queued again and came
        // back; 640 bytes are two full input buffers. The card works in real time, so the wait
        // needs a deadline, or a stalled queue would hang the test.
        EXPECT_TRUE(c.cv.wait_for(lock, std::chrono::seconds(10), [&] { return c.outputs >= 4 && c.heard.size() >= 640; }));
    }
    // Both queues go before the mutex is taken again: a callback still in progress needs it to
    // finish. They must also be gone before the counter leaves scope, since the callbacks point
    // into it.
    EXPECT_EQ(os::AudioQueueDispose(out, true), os::noErr);
    EXPECT_EQ(os::AudioQueueDispose(in, true), os::noErr);
    std::lock_guard lock(c.mu);
    EXPECT_EQ(std::count(c.heard.begin(), c.heard.end(), 0), static_cast<long>(c.heard.size()));  // silence
    std::ifstream file(played, std::ios::binary);
    // The file is read only after the output queue is gone, and into memory, so it can be deleted
    // before the checks.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    std::remove(played.c_str());
    // What the queue played reached the card (after any silence SDL writes
    // while the device starts).
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // Copies whole 2-byte samples; an odd byte at the end of the file is left out by the halved
    // size.
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    // 160 samples are one buffer's worth. It is a lower bound because the number of buffers played
    // before the dispose depends on timing.
    EXPECT_GE(std::count(samples.begin(), samples.end(), 100), 160);
}

}  // namespace

namespace {

// The sound card is chosen but its output cannot be opened (SDL's file
// driver writing into a folder that is not there): the queue goes on, on
// the null device, its buffers come back in their time, and it says that
// nothing is heard.
TEST(OsSdlAudioDeviceTest, AnOutputTheCardCannotOpenRunsWithoutSoundAndSaysSo) {
    testsupport::DiskSoundCard card(testsupport::DiskSoundCard::kMissing, testsupport::DiskSoundCard::kMissing);
    if (!os::SdlAudioDevice::shared()) GTEST_SKIP() << "no SDL audio here";

    struct Counter {
        // Guards the count between the queue's thread and the waiting test.
        std::mutex mu;
        std::condition_variable cv;
        int outputs = 0;
    } c;
    auto output = [](void* user, os::AudioQueueRef q, os::AudioQueueBufferRef b) {
        auto* self = static_cast<Counter*>(user);
        std::lock_guard lock(self->mu);
        self->outputs++;
        self->cv.notify_all();
        os::AudioQueueEnqueueBuffer(q, b, 0, nullptr);
    };
    auto f = pcm8k();
    os::AudioQueueRef out = nullptr;
    ASSERT_EQ(os::AudioQueueNewOutput(&f, output, &c, nullptr, nullptr, 0, &out), os::noErr);
    os::UInt32 none = 7, size = sizeof none;
    ASSERT_EQ(os::AudioQueueGetProperty(out, os::kAudioQueueProperty_NoSoundDevice, &none, &size), os::noErr);
    EXPECT_EQ(none, 0u);  // nothing known before a start
    for (int i = 0; i < 2; ++i) {
        os::AudioQueueBufferRef b;
        ASSERT_EQ(os::AudioQueueAllocateBuffer(out, 320, &b), os::noErr);
        stamp(b, 100);
        ASSERT_EQ(os::AudioQueueEnqueueBuffer(out, b, 0, nullptr), os::noErr);
    }
    // Start still succeeds when the card's output cannot be opened; the caller learns of it only
    // by asking for the property, which turns from 0 to 1.
    EXPECT_EQ(os::AudioQueueStart(out, nullptr), os::noErr);
    ASSERT_EQ(os::AudioQueueGetProperty(out, os::kAudioQueueProperty_NoSoundDevice, &none, &size), os::noErr);
    EXPECT_EQ(none, 1u);
    {
        std::unique_lock lock(c.mu);
        // Only two buffers exist, so a third callback proves that they keep going round without a
        // card.
        EXPECT_TRUE(c.cv.wait_for(lock, std::chrono::seconds(10), [&] { return c.outputs >= 3; }));
    }
    // Ends the callbacks before the counter they point to is destroyed.
    EXPECT_EQ(os::AudioQueueDispose(out, true), os::noErr);
}

}  // namespace
