// Live video and audio streams shared by their subscribers, talk, and the
// frames the camera peer sends, over both protocol versions.

#include "SessionSupport.h"

#include "codec/codec_audio_t.h"
#include "codec/codec_entry.h"
#include "peers/MediaClips.h"

#include <cmath>
#include <cstdlib>

using namespace session_test;
using peers::MediaClips;

namespace {

// Camera settings for tests that wait on media: one video and one audio frame every 5 ms, so a
// wait for three or five frames ends in tens of milliseconds and even the 60 audio frames of the
// tone test need only about 300 ms.
CameraSim::DeviceConfig fast_camera()
{
    CameraSim::DeviceConfig c;
    c.frame_interval_ms = 5;
    c.audio_interval_ms = 5;
    return c;
}

// One subscriber with the log and answer its callbacks write to. Constructing it only subscribes;
// open() asks for the stream. The destructor body runs before the members go, so close() has ended
// delivery while log and answer still exist. The tests put it in an inner block where the
// subscriber has to be gone before the session ends.
struct Video {
    Video(pu_proxy_t* s, PROTO_OPEN_RTV_REQ_ req = {0, 1, 1})
    {
        cmd = s->open_real_time_video(req, {}, log.callback());
    }
    ~Video()
    {
        cmd->close();
        cmd->release();
    }
    // request_open and its answer.
    int open()
    {
        cmd->request_open(answer.callback(), true);
        // An answer that does not come in time gives -12345, a value no test expects, so the
        // failure message tells a missing answer from a refusal. stop() does the same with 12345.
        return answer.wait() ? answer.error() : -12345;
    }
    unsigned int stop()
    {
        UnsignedAnswer a;
        cmd->request_close(a.callback());
        return a.wait() ? a.value() : 12345u;
    }
    FrameLog log;
    OpenAnswer<PROTO_OPEN_RTV_RESP_> answer;
    // The caller's own reference, given back exactly once, by the destructor. Tests that use cmd
    // directly must not release it.
    real_time_video_command_t* cmd = nullptr;
};

// The parameter is the protocol version, 1 or 2, which each test hands to its Rig.
struct StreamVersions : ::testing::TestWithParam<int> {};

} // namespace

// Both subscribers ask for the same channel, stream type and video type, so the session opens one
// device stream and counts who still watches. 0x101 goes out with the first open and 0x103 only
// with the last stop; the counts between the steps pin down both moments.
TEST_P(StreamVersions, TwoSubscribersShareOneDeviceStream)
{
    Rig rig(GetParam(), false, fast_camera());
    pu_proxy_t* s = rig.session();
    {
        Video a(s), b(s);
        ASSERT_EQ(0, a.open());
        ASSERT_EQ(0, b.open());
        EXPECT_EQ(1u, rig.camera.receivedWith(0x101).size());
        PROTO_OPEN_RTV_RESP_ ra = a.answer.reply(), rb = b.answer.reply();
        // b caused no request of its own, so its reply has to be the one a received, byte for
        // byte.
        EXPECT_EQ(0, std::memcmp(&ra, &rb, sizeof(ra)));
        EXPECT_EQ(1, ra.encoding);
        EXPECT_EQ(352, ra.image_width);
        EXPECT_EQ(288, ra.image_height);
        EXPECT_EQ(25, ra.fps);
        EXPECT_EQ(10, ra.gop_size);
        ASSERT_TRUE(a.log.wait_frames(5));
        ASSERT_TRUE(b.log.wait_frames(5));

        EXPECT_EQ(0u, a.stop());
        // Counted after a's stop was answered, so the five further frames show that this stop did
        // not end the stream for b.
        size_t b_frames = b.log.frames();
        ASSERT_TRUE(b.log.wait_frames(b_frames + 5)); // b still watches
        // Read only after b got five more frames. If a were still being served, its count would go
        // on rising until the comparison below, which comes after b's stop.
        size_t a_frames = a.log.frames();
        EXPECT_EQ(0u, rig.camera.receivedWith(0x103).size());
        EXPECT_EQ(0u, b.stop());
        ASSERT_TRUE(rig.camera.waitReceivedCode(0x103, 1));
        EXPECT_EQ(a_frames, a.log.frames()); // a stopped getting frames at its stop
        EXPECT_EQ(1u, rig.camera.receivedWith(0x101).size());
    }
    Rig::end(s);
}

// The second subscriber arrives when the device's answer is long past and frames are flowing. It
// must still get a full reply, width 352 included, and join the running stream while the camera's
// count of 0x101 stays at 1.
TEST_P(StreamVersions, ALateSubscriberIsAnsweredFromTheKeptReply)
{
    Rig rig(GetParam(), false, fast_camera());
    pu_proxy_t* s = rig.session();
    {
        Video a(s);
        ASSERT_EQ(0, a.open());
        ASSERT_TRUE(a.log.wait_frames(3));
        Video late(s);
        ASSERT_EQ(0, late.open());
        EXPECT_EQ(352, late.answer.reply().image_width);
        ASSERT_TRUE(late.log.wait_frames(3));
        EXPECT_EQ(1u, rig.camera.receivedWith(0x101).size());
    }
    Rig::end(s);
}

// Checks the path of a picture from the camera's clip to decoded pixels. The request uses channel
// 1 and stream type 2, not the values most tests use, so a header filled with fixed values would
// not pass.
TEST_P(StreamVersions, FramesCarryTheirHeaderAndDecodeToTheClip)
{
    Rig rig(GetParam(), false, fast_camera());
    pu_proxy_t* s = rig.session();
    Video v(s, {1, 2, 1});
    ASSERT_EQ(0, v.open());
    EXPECT_EQ(1, v.answer.reply().channel);
    const auto& clip = MediaClips::cif();
    ASSERT_TRUE(v.log.wait_frames(clip.frames.size()));
    EXPECT_EQ(0u, v.stop());
    proxy_obj_t* dec = nullptr;
    ASSERT_EQ(0, video_decoder_open(1, &dec));
    auto frames = v.log.all();
    // The subscriber was there before the stream was opened, so entry i of the log is picture i of
    // the clip. The decoder must get them in this order, from the first on, because a picture that
    // is not a key picture builds on the ones before it.
    for (size_t i = 0; i < clip.frames.size(); ++i) {
        const auto& f = frames[i];
        ASSERT_FALSE(f.null_frame);
        EXPECT_EQ(1, f.head.channel);
        EXPECT_EQ(1, f.head.media_kind);
        EXPECT_EQ(2, f.head.stream_type);
        EXPECT_EQ(clip.key[i] ? 1 : 2, f.head.frame_type);
        EXPECT_NE(0u, f.head.time_ms);
        // Each delivered frame is the 16-byte header followed by the clip's bytes: a picture of
        // 1,000 bytes arrives as 1,016. The decoder below gets the part after the header.
        ASSERT_EQ(clip.frames[i].size() + 16, f.data.size());
        EXPECT_EQ(0, std::memcmp(f.data.data(), &f.head, 16)); // data starts with the header
        ASSERT_TRUE(std::equal(clip.frames[i].begin(), clip.frames[i].end(), f.data.begin() + 16));
        yuv_t* pic = nullptr;
        ASSERT_EQ(0, video_decoder_decode(dec, f.data.data() + 16, uint32_t(f.data.size() - 16), &pic));
        YUV_PICTURE info;
        ASSERT_EQ(0, yuv_picture_info(pic, &info));
        // These two stop the test instead of only noting a failure: the loop below indexes the
        // expected picture by the decoded width and height, and another size would read past its
        // end.
        ASSERT_EQ(352u, info.width);
        ASSERT_EQ(288u, info.height);
        const std::vector<uint8_t> want = MediaClips::pattern(352, 288, static_cast<int>(i));
        // Sum of the absolute brightness differences over all pixels. At most 352 * 288 * 255 =
        // 25,850,880, so it fits even a 32-bit long. Decoded rows lie ystripe bytes apart, which
        // may be more than the width, while the expected picture is packed at 352 per row.
        long diff = 0;
        for (uint32_t r = 0; r < info.height; ++r)
            for (uint32_t c = 0; c < info.width; ++c)
                diff += std::abs(int(info.ydata[r * info.ystripe + c]) - int(want[size_t(r) * 352 + c]));
        // The codec is lossy, so the pictures are compared by their mean difference: below 6 of
        // 255 steps per pixel, that is a sum below 608,256 for the 101,376 pixels.
        EXPECT_LT(double(diff) / (352 * 288), 6.0) << "picture " << i;
        yuv_picture_release(pic);
    }
    video_decoder_close(dec);
    proxy_obj_free(dec);
    Rig::end(s);
}

// A refusal must not be kept as the stream's reply. a and b are each told 5 by the device, one
// request each; then the camera is switched to accept, and c, opened while a and b still exist,
// sends the third request and gets frames.
TEST_P(StreamVersions, ARefusedOpenIsAnsweredAndAskedAgainForTheNextSubscriber)
{
    CameraSim::DeviceConfig config = fast_camera();
    config.video_param = 5;
    Rig rig(GetParam(), false, config);
    pu_proxy_t* s = rig.session();
    {
        Video a(s), b(s);
        EXPECT_EQ(5, a.open());
        ASSERT_TRUE(drain(s)); // the refusal has reached every waiting subscriber
        EXPECT_EQ(5, b.open());
        // A refused open still hands over a reply structure, and all of its bytes are zero, so a
        // caller never sees a half-filled format.
        PROTO_OPEN_RTV_RESP_ zero{}, got = a.answer.reply();
        EXPECT_EQ(0, std::memcmp(&zero, &got, sizeof(zero)));
        config.video_param = 0;
        rig.camera.playDevice(config);
        // After a refusal every open asks the device again, also while the
        // refused subscribers are still linked.
        EXPECT_EQ(2u, rig.camera.receivedWith(0x101).size());
        Video c(s);
        EXPECT_EQ(0, c.open());
        EXPECT_EQ(3u, rig.camera.receivedWith(0x101).size());
        ASSERT_TRUE(c.log.wait_frames(3));
    }
    Rig::end(s);
}

// The device says yes but sends no body, so the format of the stream is unknown. The open must
// then end in an error and not report success with an empty format.
TEST_P(StreamVersions, AnOpenAcceptedWithoutItsFormatIsAnError)
{
    CameraSim::DeviceConfig config = fast_camera();
    config.video_reply_body = false;
    Rig rig(GetParam(), false, config);
    pu_proxy_t* s = rig.session();
    {
        Video a(s);
        EXPECT_EQ(k_err_bad_reply, a.open());
    }
    Rig::end(s);
}

// An accepted open is read only when its body is one "Message" document:
// another shape, or bytes after it, answers every waiter as malformed, for
// video and audio alike; a "Message" without the format reads as zeros.
TEST_P(StreamVersions, OpenRepliesOfAnotherShapeAreMalformed)
{
    const std::string video = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Message>\n<Channel>0</Channel>\n"
                              "<Video Encoding=\"1\" ImageWidth=\"352\" ImageHeight=\"288\" Fps=\"25\" "
                              "GopSize=\"10\" />\n</Message>\n";
    const std::string audio = "<Message><Channel>0</Channel><Audio Type=\"2\" Sample=\"8000\" "
                              "AudioChannel=\"1\" /></Message>";
    // Each row holds a video and an audio body and the one result both opens must give. In the
    // last row the video body is cut after 60 bytes, just behind the channel's 0, and the audio
    // body after 20, at the start of the channel's closing tag, so both documents end inside an
    // open element.
    struct {
        const char* what;
        std::string video, audio;
        int rc;
    } const cases[] = {
        {"reply", video, audio, 0},
        {"no format", "<Message/>", "<Message/>", 0},
        {"not XML", "junk", "junk", k_err_bad_reply},
        {"another root", "<Reply><Channel>0</Channel></Reply>", "<Reply/>", k_err_bad_reply},
        {"bytes after it", video + "junk", audio + "junk", k_err_bad_reply},
        {"a second root after it", video + "<Message/>", audio + "<Message/>", k_err_bad_reply},
        {"a zero byte and a second document after it", video + std::string(1, '\0') + "<Message/>junk",
         audio + std::string(1, '\0') + "<Message/>junk", k_err_bad_reply},
        {"cut short", video.substr(0, 60), audio.substr(0, 20), k_err_bad_reply},
    };
    for (const auto& c : cases) {
        CameraSim::DeviceConfig config = fast_camera();
        config.frame_interval_ms = -1;
        Rig rig(GetParam(), false, config);
        // Every body gets one zero byte at its end, the good ones too, so a single closing zero
        // has to be accepted. The row with a zero byte inside the body shows the opposite case:
        // what follows that zero counts, and reading must not simply stop there. The byte is added
        // as a string of length 1 because a literal would end at the zero and add nothing.
        const std::string vbody = c.video + std::string(1, '\0'), abody = c.audio + std::string(1, '\0');
        // The reply's code is the request's with the top bit set: 0x101 is answered by 0x80000101,
        // and 0x201 below by 0x80000201. The 0 after it accepts the open, so an error can only
        // come from reading the body.
        rig.camera.handle(0x101, [vbody](const CameraSim::Message& m) {
            return std::vector<CameraSim::Reply>{{0x80000101u, 0, vbody}};
        });
        rig.camera.handle(0x201, [abody](const CameraSim::Message& m) {
            return std::vector<CameraSim::Reply>{{0x80000201u, 0, abody}};
        });
        pu_proxy_t* s = rig.session();
        {
            Video v(s);
            EXPECT_EQ(c.rc, v.open()) << c.what;
            PROTO_OPEN_RTV_RESP_ got = v.answer.reply();
            // The condition covers the whole comparison: 352 is expected only for the complete
            // reply. The row without a format is accepted but gives 0, and so does each malformed
            // one. The audio check below follows the same pattern with 8000.
            EXPECT_EQ(c.rc == 0 && c.video == video ? 352 : 0, got.image_width) << c.what;
            FrameLog log;
            OpenAnswer<PROTO_OPEN_RTA_RESP_> open;
            // An audio subscriber passes its answer callback here and is answered without a
            // request_open, unlike video, where open() has to ask.
            real_time_audio_command_t* a = s->open_real_time_audio({0}, open.callback(), log.callback());
            ASSERT_TRUE(open.wait()) << c.what;
            EXPECT_EQ(c.rc, open.error()) << c.what;
            EXPECT_EQ(c.rc == 0 && c.audio == audio ? 8000 : 0, open.reply().audio_sample) << c.what;
            a->close();
            a->release();
        }
        Rig::end(s);
    }
}

// Destroying a subscriber that never asked to stop must have the same effect on the device as a
// stop: 0x103 goes out. The stream's kept reply must go with it, or b would be answered from it
// and wait for frames of a stream that has ended; the second 0x101 shows that it was asked for
// anew.
TEST_P(StreamVersions, ASubscriberClosedWithoutAStopReleasesTheStream)
{
    Rig rig(GetParam(), false, fast_camera());
    pu_proxy_t* s = rig.session();
    {
        auto a = std::make_unique<Video>(s);
        ASSERT_EQ(0, a->open());
        ASSERT_TRUE(a->log.wait_frames(2));
        a.reset(); // closed while open
        ASSERT_TRUE(rig.camera.waitReceivedCode(0x103, 1));
        Video b(s);
        ASSERT_EQ(0, b.open());
        ASSERT_TRUE(b.log.wait_frames(3)); // asked again, and streaming
        EXPECT_EQ(2u, rig.camera.receivedWith(0x101).size());
    }
    Rig::end(s);
}

// The instantiation covers the whole suite, so the versioned audio, talk and closing tests further
// down run for both versions too; they need no line of their own.
INSTANTIATE_TEST_SUITE_P(Versions, StreamVersions, ::testing::Values(1, 2));

// On version 1 a port carries one stream type of a channel, so main (type 1) and sub (type 2) each
// need a port and a connection. The two opens must arrive on different connections, and both
// streams must then run side by side.
TEST(Streams, AnotherStreamTypeNeedsASecondPortOnVersionOne)
{
    Rig rig(1, false, fast_camera());
    pu_proxy_t* s = rig.session();
    {
        Video main(s, {0, 1, 1}), sub(s, {0, 2, 1});
        ASSERT_EQ(0, main.open());
        ASSERT_EQ(0, sub.open());
        EXPECT_EQ(2, s->x_v1_port_count());
        EXPECT_EQ(2u, rig.relay.connectionsAccepted());
        auto opens = rig.camera.receivedWith(0x101);
        ASSERT_EQ(2u, opens.size());
        EXPECT_NE(opens[0].connection, opens[1].connection);
        ASSERT_TRUE(main.log.wait_frames(3));
        ASSERT_TRUE(sub.log.wait_frames(3));
    }
    Rig::end(s);
}

// The connection a second version-1 stream needs is refused while the first
// one stays up: the second open gets the refusal instead of waiting forever.
TEST(Streams, ARefusedSecondConnectionAnswersTheStreamThatNeedsIt)
{
    Rig rig(1, false, fast_camera());
    pu_proxy_t* s = rig.session();
    {
        Video main(s, {0, 1, 1}), sub(s, {0, 2, 1});
        ASSERT_EQ(0, main.open());
        // Changed only now, after main has its connection, so the refusal meets just the second
        // one.
        rig.relay.setDefault(RelaySim::refuse(1));
        // Asked directly instead of through open() so that the wait has its own limit of 5 seconds
        // and a message of its own.
        sub.cmd->request_open(sub.answer.callback(), true);
        ASSERT_TRUE(sub.answer.wait(5000)) << "the second stream was never answered";
        EXPECT_EQ(int(k_err_auth_refused), sub.answer.error());
        EXPECT_EQ(1, s->x_bound_ports());
        // The first stream goes on.
        size_t seen = main.log.frames();
        EXPECT_TRUE(main.log.wait_frames(seen + 3));
    }
    Rig::end(s);
}

// The counterpart of the version 1 test: here two streams of one channel that differ only in video
// type give two 0x101 requests but a single connection.
TEST(Streams, VersionTwoCarriesEveryStreamOnOneConnection)
{
    Rig rig(2, false, fast_camera());
    pu_proxy_t* s = rig.session();
    {
        Video main(s, {0, 1, 1}), other(s, {0, 1, 2});
        ASSERT_EQ(0, main.open());
        ASSERT_EQ(0, other.open());
        EXPECT_EQ(2u, rig.camera.receivedWith(0x101).size()); // another video type: its own stream
        EXPECT_EQ(1u, rig.relay.connectionsAccepted());
    }
    Rig::end(s);
}

TEST(Streams, ShortVersionTwoFramesAreDropped)
{
    CameraSim::DeviceConfig config;
    config.max_frames = 0; // the test sends the frames itself
    Rig rig(2, false, config);
    pu_proxy_t* s = rig.session();
    {
        Video v(s);
        ASSERT_EQ(0, v.open());
        // The frames are sent by hand with the connection and serial of this open, so that they
        // belong to v's stream.
        auto open = rig.camera.receivedWith(0x101).at(0);
        for (size_t n : {0u, 1u, 15u, 16u, 20u})
            rig.camera.send(open.connection, {0x102, CameraSim::k_body_from_text, 0, open.serial, std::string(n, 'x')});
        // Of the five sizes, 0, 1 and 15 cannot hold the 16-byte header and are dropped. 16 is a
        // header without a payload and is still a frame; 20 carries four payload bytes. That makes
        // two deliveries.
        ASSERT_TRUE(v.log.wait_frames(2));
        // A dropped frame leaves nothing to wait for, so this pause gives a wrongly delivered one
        // time to show up in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto frames = v.log.all();
        ASSERT_EQ(2u, frames.size());
        EXPECT_EQ(16u, frames[0].data.size());
        EXPECT_EQ(20u, frames[1].data.size());
    }
    Rig::end(s);
}

// ---- audio ----

namespace {

// Tells how much of a signal is one tone, with the Goertzel recurrence: a single frequency is
// measured without a full transform. The result is near 1 for a pure tone at hz, near 0 when the
// energy lies elsewhere, and 0 for silence.
double tone_share(const std::vector<int16_t>& s, double hz, int rate)
{
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, energy = 0;
    for (int16_t v : s) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += double(v) * v;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // Turns the power at hz into the amplitude of a sine. Rounding can leave the power slightly
    // below zero, and the square root of that would not be a number.
    const double amp = 2 * std::sqrt(std::max(power, 0.0)) / double(s.size());
    const double rms = std::sqrt(energy / double(s.size()));
    // A sine of amplitude A has an RMS of A divided by the square root of 2. With amplitude 1,000
    // the RMS is about 707, and 1,000 / (707 * 1.414) gives 1. Without the check silence would
    // divide by zero.
    return rms > 0 ? amp / (rms * std::sqrt(2.0)) : 0;
}

} // namespace

TEST_P(StreamVersions, LiveAudioFramesDecodeToTheTone)
{
    Rig rig(GetParam(), false, fast_camera());
    pu_proxy_t* s = rig.session();
    FrameLog log;
    OpenAnswer<PROTO_OPEN_RTA_RESP_> open;
    real_time_audio_command_t* a = s->open_real_time_audio({0}, open.callback(), log.callback());
    // Sent as soon as the subscriber is linked, before any request_open.
    ASSERT_TRUE(open.wait());
    ASSERT_EQ(0, open.error());
    PROTO_OPEN_RTA_RESP_ r = open.reply();
    EXPECT_EQ(0, r.channel);
    EXPECT_EQ(2, r.audio_type);
    EXPECT_EQ(8000, r.audio_sample);
    EXPECT_EQ(1, r.audio_channel);
    a->request_open();
    ASSERT_TRUE(log.wait_frames(60));

    // A second listener is answered from the kept reply, without a request.
    FrameLog log2;
    OpenAnswer<PROTO_OPEN_RTA_RESP_> open2;
    real_time_audio_command_t* b = s->open_real_time_audio({0}, open2.callback(), log2.callback());
    ASSERT_TRUE(open2.wait());
    EXPECT_EQ(0, open2.error());
    EXPECT_EQ(8000, open2.reply().audio_sample);
    EXPECT_EQ(1u, rig.camera.receivedWith(0x201).size());

    codec_audio_t* codec = nullptr;
    ASSERT_EQ(0, audio_codec_open(AUDIO_CODE_SPEEX, &codec));
    std::vector<int16_t> pcm;
    auto frames = log.all();
    for (size_t i = 0; i < 60; ++i) {
        ASSERT_FALSE(frames[i].null_frame);
        EXPECT_EQ(4, frames[i].head.media_kind);
        // With the 16-byte header taken off, payloads of 160 and 320 bytes are marked 5 and those
        // of any other length 6.
        EXPECT_EQ(frames[i].data.size() == 176 || frames[i].data.size() == 336 ? 5 : 6, frames[i].head.frame_type);
        std::vector<int16_t> out(160);
        // In bytes, both ways: room for 160 samples of two bytes goes in, the decoded size comes
        // back, hence count / 2 samples below. Unlike the video decoder, this one is given the
        // whole frame, header included.
        int count = 320;
        ASSERT_EQ(0, audio_codec_decode(codec, reinterpret_cast<uint8_t*>(out.data()), &count,
                                        frames[i].data.data(), int(frames[i].data.size()), 8000));
        pcm.insert(pcm.end(), out.begin(), out.begin() + count / 2);
    }
    audio_codec_close(codec);
    // The first ten frames, 1,600 samples or 200 ms at 8,000 Hz, are left out while the decoder
    // settles. When every frame gives 160 samples, 8,000 remain: one second, in which 440 and 880
    // Hz both fit a whole number of periods and do not blur into each other.
    std::vector<int16_t> tail(pcm.begin() + 160 * 10, pcm.end());
    EXPECT_GT(tone_share(tail, 440.0, 8000), 0.8);
    EXPECT_LT(tone_share(tail, 880.0, 8000), 0.2);

    // Both stops are answered with 0, though a's is settled inside the session because b still
    // listens.
    for (real_time_audio_command_t* c : {a, b}) {
        UnsignedAnswer stop;
        c->request_close(stop.callback());
        ASSERT_TRUE(stop.wait());
        EXPECT_EQ(0u, stop.value());
        c->close();
        c->release();
    }
    ASSERT_TRUE(rig.camera.waitReceivedCode(0x203, 1));
    EXPECT_EQ(1u, rig.camera.receivedWith(0x203).size()); // only the last stop reaches the device
    Rig::end(s);
}

// A refused listen must leave nothing behind that answers or holds up the next one: after the
// camera is switched to accept, b has to get 0 and not the earlier 9.
TEST(Audio, ARefusedListenDoesNotBlockTheNextOne)
{
    CameraSim::DeviceConfig config = fast_camera();
    config.audio_param = 9;
    Rig rig(1, false, config);
    pu_proxy_t* s = rig.session();
    FrameLog log;
    OpenAnswer<PROTO_OPEN_RTA_RESP_> refused;
    real_time_audio_command_t* a = s->open_real_time_audio({0}, refused.callback(), log.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_EQ(9, refused.error());
    a->close(); // as the function interface does, without a stop
    a->release();
    config.audio_param = 0;
    rig.camera.playDevice(config);
    OpenAnswer<PROTO_OPEN_RTA_RESP_> ok;
    real_time_audio_command_t* b = s->open_real_time_audio({0}, ok.callback(), log.callback());
    ASSERT_TRUE(ok.wait());
    EXPECT_EQ(0, ok.error());
    b->close();
    b->release();
    Rig::end(s);
}

// ---- talk ----

TEST_P(StreamVersions, TalkFramesReachTheCameraIntact)
{
    Rig rig(GetParam(), false, fast_camera());
    pu_proxy_t* s = rig.session();
    bas::TAsynWaiter<void(int)> opened;
    talk_command_t* t = s->open_talk({1, 2, 8000, 1}, opened.callback());
    ASSERT_EQ(0, opened.wait(k_wait_ms));
    ASSERT_EQ(0, opened.v1());
    auto open = rig.camera.receivedWith(0x301).at(0);
    EXPECT_NE(std::string::npos, open.body.find("<Channel>1</Channel>"));
    EXPECT_NE(std::string::npos, open.body.find("Sample=\"8000\""));

    std::vector<std::string> sent;
    for (int i = 0; i < 5; ++i) {
        // Lengths 38 to 42, each filled with its own letter from a to e, so a frame that is cut,
        // swapped or mixed with another cannot pass for the right one.
        std::string payload(38 + i, static_cast<char>('a' + i));
        sent.push_back(payload);
        PROTO_FRAME_DATA_ f{};
        f.length = static_cast<uint32_t>(payload.size());
        // Points into a string that ends with this pass of the loop. The test thus counts on
        // request_send having taken the bytes by the time it returns.
        f.data = reinterpret_cast<uint8_t*>(payload.data());
        t->request_send(f);
    }
    ASSERT_TRUE(rig.camera.waitReceivedCode(0x302, 5));
    auto got = rig.camera.receivedWith(0x302);
    for (size_t i = 0; i < 5; ++i) {
        // Version 1 sends the bare payload. Version 2 puts the 16-byte frame header before it, so
        // the first payload of 38 bytes arrives as 54.
        if (GetParam() == 1) {
            EXPECT_EQ(sent[i], got[i].body);
        } else {
            ASSERT_EQ(sent[i].size() + 16, got[i].body.size());
            PROTO_FRAME_HEADER_ h;
            std::memcpy(&h, got[i].body.data(), 16);
            EXPECT_EQ(1, h.channel); // filled in where the caller left zeros
            EXPECT_EQ(4, h.media_kind);
            EXPECT_NE(0u, h.time_ms);
            EXPECT_EQ(sent[i], got[i].body.substr(16));
        }
    }
    bas::TAsynWaiter<void(int)> stopped;
    t->request_close(stopped.callback());
    ASSERT_EQ(0, stopped.wait(k_wait_ms));
    EXPECT_EQ(0, stopped.v1());
    PROTO_FRAME_DATA_ late{};
    std::string bytes(10, 'z');
    late.length = 10;
    late.data = reinterpret_cast<uint8_t*>(bytes.data());
    t->request_send(late); // closed: dropped
    t->close();
    t->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(5u, rig.camera.receivedWith(0x302).size());
    Rig::end(s);
}

TEST(Talk, ARefusalAndAnEndOnItsOwnAreReported)
{
    CameraSim::DeviceConfig config;
    config.talk_param = 7;
    Rig rig(2, false, config);
    pu_proxy_t* s = rig.session();
    bas::TAsynWaiter<void(int)> refused;
    talk_command_t* t = s->open_talk({0, 2, 8000, 1}, refused.callback());
    ASSERT_EQ(0, refused.wait(k_wait_ms));
    EXPECT_EQ(7, refused.v1());
    EXPECT_FALSE(t->x_open());
    t->release();

    // An open talk that goes quiet times out; the stop then reports it.
    config.talk_param = 0;
    rig.camera.playDevice(config);
    bas::TAsynWaiter<void(int)> opened;
    t = s->open_talk({0, 2, 8000, 1}, opened.callback());
    ASSERT_EQ(0, opened.wait(k_wait_ms));
    ASSERT_EQ(0, opened.v1());
    // No frame is sent on this talk, so the session's command time-out ends it without any request
    // from the caller.
    ASSERT_TRUE(wait_until([&] { return !t->x_open(); }));
    bas::TAsynWaiter<void(int)> stopped;
    t->request_close(stopped.callback());
    ASSERT_EQ(0, stopped.wait(k_wait_ms));
    EXPECT_EQ(k_err_command_timeout, stopped.v1());
    t->release();
    Rig::end(s);
}

TEST(Streams, AnOpenOnAClosedSessionEndsInsteadOfWaiting)
{
    sdk_init();
    pu_proxy_t* s = pu_proxy_t::create(quick_timing());
    // Closed before the subscriber exists, so nothing will ever link it; the open still has to be
    // answered, or the caller would wait forever.
    s->close();
    FrameLog log;
    real_time_video_command_t* v = s->open_real_time_video({0, 1, 1}, {}, log.callback());
    OpenAnswer<PROTO_OPEN_RTV_RESP_> open;
    v->request_open(open.callback(), true);
    ASSERT_TRUE(open.wait());
    EXPECT_EQ(k_err_not_open, open.error());
    v->close();
    v->release();
    // The session is closed already, so only the reference is left to give back.
    s->release();
}

// Subscribers linked while the session was up, then asked to open (or to
// open again) after it closed, end with 0x40900104 instead of waiting.
TEST_P(StreamVersions, AnOpenAfterTheSessionClosedEnds)
{
    Rig rig(GetParam(), false, fast_camera());
    pu_proxy_t* s = rig.session();
    // Two stream types, so that started's open does not open idle's stream as well: one subscriber
    // has never been asked to open, the other has a finished open behind it.
    Video idle(s), started(s, {0, 2, 1});
    ASSERT_EQ(0, started.open());
    // Linking happens on the session's strand, after the constructor has returned. Closing sooner
    // would test a subscriber that was never linked, which is another case.
    ASSERT_TRUE(wait_until([&] { return idle.cmd->x_linked(); }));
    s->close();
    ASSERT_TRUE(wait_until([&] { return s->x_closed(); }));
    for (Video* v : {&idle, &started}) {
        OpenAnswer<PROTO_OPEN_RTV_RESP_> again;
        v->cmd->request_open(again.callback(), true);
        ASSERT_TRUE(again.wait(5000)) << "an open after the close was never answered";
        EXPECT_EQ(int(k_err_not_open), again.error()) << (v == &idle ? "idle" : "started");
    }
    // The two subscribers close and release their commands only at the end of the scope, after
    // this reference to the session is gone.
    s->release();
}

// The caller asks to open again while the answer to its last open is still
// running on the session's strand: the answer runs to its end on a live
// callback (the new open used to free it under the call), and the new open is
// answered after it.
TEST_P(StreamVersions, AnOpenAskedWhileTheLastAnswerRunsWaitsForIt)
{
    Rig rig(GetParam(), false, fast_camera());
    pu_proxy_t* s = rig.session();
    Video v(s);
    std::mutex lock;
    std::condition_variable changed;
    bool answered = false, asked = false;
    std::atomic<int> first_answers{0};
    // 64 characters are more than the usual string implementations store in the object itself, so
    // the callback's copy owns separate memory, and reading it after the target was freed would
    // not go unnoticed as easily.
    const std::string mark(64, 'm'); // copied into the callback's target
    v.cmd->request_open(bas::callback<void(PROTO_OPEN_RTV_RESP_, int)>([&, mark](PROTO_OPEN_RTV_RESP_, int) {
        std::unique_lock<std::mutex> g(lock);
        answered = true;
        changed.notify_all();
        // Held until the caller's next open has returned.
        changed.wait_for(g, std::chrono::milliseconds(k_wait_ms), [&] { return asked; });
        EXPECT_EQ(std::string(64, 'm'), mark) << "the target was freed under its call";
        ++first_answers;
    }),
                        true);
    {
        // The second open is asked only once the first answer is known to be inside its callback;
        // otherwise the two might not overlap at all.
        std::unique_lock<std::mutex> g(lock);
        ASSERT_TRUE(changed.wait_for(g, std::chrono::milliseconds(k_wait_ms), [&] { return answered; }));
    }
    OpenAnswer<PROTO_OPEN_RTV_RESP_> again;
    v.cmd->request_open(again.callback(), true);
    {
        // Set under the lock the callback waits with, so the change cannot fall between its test
        // of the flag and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> g(lock);
        asked = true;
    }
    changed.notify_all();
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(0, again.error());
    EXPECT_EQ(352, again.reply().image_width);
    // Already 1 when the second answer has arrived: the first callback ran to its end before it,
    // and ran once.
    EXPECT_EQ(1, first_answers.load());
    EXPECT_EQ(0u, v.stop());
}

TEST(Streams, CloseWaitsForAFrameBeingDeliveredAndNoneFollows)
{
    Rig rig(2, false, fast_camera());
    pu_proxy_t* s = rig.session();
    Video other(s); // keeps the device stream running past the close
    ASSERT_EQ(0, other.open());

    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, go_on = false;
    std::atomic<bool> armed{false}, closed{false};
    std::atomic<int> calls{0}, after_close{0};
    auto* cmd = s->open_real_time_video(
        {0, 1, 1}, {}, bas::callback<void(PROTO_FRAME_DATA_*, int)>([&](PROTO_FRAME_DATA_*, int) {
            // Adds 1 for each call that begins after close() has returned. It stands before the
            // early return so that every frame is counted, not just the held one.
            after_close += closed.load();
            // Frames may come before the open's answer on the same strand:
            // hold one only once the answer is in.
            if (!armed.load() || ++calls != 1)
                return;
            std::unique_lock<std::mutex> g(lock);
            inside = true;
            changed.notify_all();
            changed.wait_for(g, std::chrono::milliseconds(k_wait_ms), [&] { return go_on; });
        }));
    OpenAnswer<PROTO_OPEN_RTV_RESP_> open;
    cmd->request_open(open.callback(), true);
    ASSERT_TRUE(open.wait());
    ASSERT_EQ(0, open.error());
    armed = true;
    {
        std::unique_lock<std::mutex> g(lock);
        ASSERT_TRUE(changed.wait_for(g, std::chrono::milliseconds(k_wait_ms), [&] { return inside; }));
    }

    // The frame being delivered holds the close; once close returned the
    // callback's data may go, so no frame reaches it any more.
    std::thread closer([&] {
        // Runs on a thread of its own because close() blocks while the frame is held, and the
        // test's thread is the one that must let that frame go. closed is set only once close()
        // has returned.
        cmd->close();
        closed = true;
    });
    // Expected to run out: 200 ms with the frame still held and close() not back.
    EXPECT_FALSE(wait_until([&] { return closed.load(); }, 200));
    {
        std::lock_guard<std::mutex> g(lock);
        go_on = true;
        changed.notify_all();
    }
    closer.join();
    // Five more frames to the other subscriber prove that the device stream went on after the
    // close, so the zero below is not just the silence of a stopped camera.
    size_t seen = other.log.frames();
    ASSERT_TRUE(other.log.wait_frames(seen + 5));
    EXPECT_EQ(0, after_close.load());
    cmd->release();
    Rig::end(s);
}

TEST(Streams, AnErrorReachesEveryOpenSubscriberPastAClosedOne)
{
    Rig rig(2, false, fast_camera());
    pu_proxy_t* s = rig.session();
    auto first = std::make_unique<Video>(s);
    Video second(s);
    ASSERT_EQ(0, first->open());
    ASSERT_EQ(0, second.open());
    // Fetched while the first subscriber still exists; both share this device stream, and the
    // reset below ends the command it is read from.
    live_command_t* stream = first->cmd->device;

    // Hold the strand, queue a stream error, then close the first subscriber:
    // the error runs while the first is closed but not yet unlinked.
    std::atomic<bool> go{false};
    bas::callback<void()> hold([&go] {
        while (!go.load())
            std::this_thread::yield();
    });
    // The strand runs its work one piece at a time in the order posted: this hold, then the error,
    // then whatever the close queues. Until go is set nothing behind the hold can start.
    s->x_strand().post(hold);
    retained<pu_proxy_t*> keep(s);
    bas::callback<void()> error([keep, stream] {
        // Plays the part of a port that reports a failed stream: the header carries 0x40900102,
        // the code the second subscriber must see as k_err_command_timeout.
        keep->on_live_response(stream, net::net_port_header_t{0, 0, 0x40900102u, 0}, {});
    });
    s->x_strand().post(error);
    first.reset();
    go = true;
    ASSERT_TRUE(wait_until([&] { return !second.log.errors().empty(); }));
    EXPECT_EQ(k_err_command_timeout, second.log.errors()[0].error);
    Rig::end(s);
}

// A stop asked before the session linked the subscriber is answered once it
// is linked, and not a second time by a later stream error: the caller's
// waiter is gone by then.
TEST(Streams, AStopBeforeTheLinkIsAnsweredOnce)
{
    Rig rig(2, false, fast_camera());
    pu_proxy_t* s = rig.session();
    std::atomic<bool> go{false};
    bas::callback<void()> hold([&go] {
        while (!go.load())
            std::this_thread::yield();
    });
    // Posted before the subscriber is made, so its linking waits behind the hold and the stop
    // below is certain to be asked first.
    s->x_strand().post(hold);
    Video video(s);
    std::atomic<int> stops{0};
    video.cmd->request_close(bas::callback<void(unsigned int)>([&stops](unsigned int) { ++stops; }));
    go = true;
    ASSERT_TRUE(wait_until([&] { return video.cmd->x_linked() && stops.load() == 1; }));

    std::atomic<bool> done{false};
    retained<pu_proxy_t*> keep(s);
    bas::callback<void()> error([keep, &video, &done] {
        keep->on_live_response(video.cmd->device, net::net_port_header_t{0, 0, 0x40900102u, 0}, {});
        done = true;
    });
    s->x_strand().post(error);
    // Needed before the count is read, and also because the posted callback refers to video and
    // done, which must outlive it.
    ASSERT_TRUE(wait_until([&] { return done.load(); }));
    EXPECT_EQ(1, stops.load());
    Rig::end(s);
}

namespace {

// Stops a listen and gives its answer, or 12345 when none comes in time.
unsigned int stop_listen(real_time_audio_command_t* a)
{
    UnsignedAnswer stop;
    a->request_close(stop.callback());
    return stop.wait() ? stop.value() : 12345u;
}

} // namespace

// A listen closed and the next one opened before the session's strand got to
// the close: the closed stream's leaving of its port came after the next use
// had taken the port, and disarmed that use's hooks; its stop then sent
// nothing and the camera kept sending.
TEST_P(StreamVersions, AListenOpenedRightAfterTheLastOneClosedIsStoppedOnTheCamera)
{
    Rig rig(GetParam(), false, fast_camera());
    pu_proxy_t* s = rig.session();
    FrameLog log;
    OpenAnswer<PROTO_OPEN_RTA_RESP_> first;
    real_time_audio_command_t* a = s->open_real_time_audio({0}, first.callback(), log.callback());
    ASSERT_TRUE(first.wait());
    ASSERT_EQ(0, first.error());
    EXPECT_EQ(0u, stop_listen(a));

    OpenAnswer<PROTO_OPEN_RTA_RESP_> second;
    real_time_audio_command_t* b = nullptr;
    {
        // Keeps the strand busy to the end of this block, so the closing of a and the opening of b
        // are both asked before the session works on either.
        StrandHold hold(s);
        a->close();
        a->release();
        b = s->open_real_time_audio({0}, second.callback(), log.callback());
    }
    ASSERT_TRUE(second.wait());
    ASSERT_EQ(0, second.error());
    EXPECT_EQ(1u, rig.camera.activeStreams(4));
    EXPECT_EQ(0u, stop_listen(b));
    b->close();
    b->release();
    ASSERT_TRUE(rig.camera.waitReceivedCode(0x203, 2)) << "the second stop never reached the camera";
    EXPECT_TRUE(wait_until([&] { return rig.camera.activeStreams(4) == 0; }));
    // The first stop had ended the stream on the camera, so the second listen sends a request of
    // its own: two opens and two stops, all on the one connection.
    EXPECT_EQ(2u, rig.camera.receivedWith(0x201).size());
    EXPECT_EQ(2u, rig.camera.receivedWith(0x203).size());
    EXPECT_EQ(1u, rig.camera.connectionsAccepted()) << "the next listen needed a connection of its own";
    Rig::end(s);
}

// A subscriber closed before the session linked it is never linked: no frame
// of the stream reaches it, it goes with the caller's reference, and an open
// asked of it afterwards ends instead of waiting.
TEST_P(StreamVersions, ASubscriberClosedBeforeItsLinkIsNeverLinked)
{
    Rig rig(GetParam(), false, fast_camera());
    pu_proxy_t* s = rig.session();
    Video keeper(s);
    ASSERT_EQ(0, keeper.open());
    // The base line, taken with the keeper already open. The same number at the end means that the
    // closed subscriber has been destroyed.
    const int32_t objects = live_command_t::get_count();

    FrameLog log;
    real_time_video_command_t* v = nullptr;
    {
        // While the strand is held the link can only be queued, so the close is sure to come
        // before it.
        StrandHold hold(s);
        v = s->open_real_time_video({0, 1, 1}, {}, log.callback());
        v->close();
    }
    OpenAnswer<PROTO_OPEN_RTV_RESP_> open;
    v->request_open(open.callback(), true);
    ASSERT_TRUE(open.wait(5000)) << "an open of a subscriber closed before its link was never answered";
    EXPECT_EQ(int(k_err_not_open), open.error());
    EXPECT_FALSE(v->x_linked());
    v->release();
    // Lets the work queued for the subscriber run off, since a reference held there would keep the
    // object alive after the caller's release.
    ASSERT_TRUE(drain(s));
    EXPECT_EQ(objects, live_command_t::get_count());

    // The stream v asked for keeps running for the keeper, and three more of its frames pass
    // without one reaching v's log.
    size_t seen = keeper.log.frames();
    ASSERT_TRUE(keeper.log.wait_frames(seen + 3));
    EXPECT_EQ(0u, log.frames());
    EXPECT_EQ(1u, rig.camera.receivedWith(0x101).size());
    Rig::end(s);
}
