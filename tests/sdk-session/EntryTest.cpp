// The plain function interface: login, device information, live video and
// audio, talk and remote record, as the app's player calls them.

#include "SessionSupport.h"

#include "codec/codec_error.h"
#include "device/device_xml.h"

#include <map>
#include <random>

using namespace session_test;

namespace {

// Drives the library's handle-based calls against a simulated camera behind a simulated relay, and
// checks both what the caller gets back and what the camera read. Most tests build a Rig, log in
// through Login, open a stream or talk handle on that session, then stop, close and free it in
// that order. Close ends the object behind a handle, while proxy_obj_free ends the handle itself,
// so a closed handle can still be called and answers -1. Frames arrive through FrameLog's static
// callback, and the tests poll the log or the camera's counters with a time limit. The later tests
// repeat or race these steps and compare what was opened with what was stopped.
struct Login {
    // A constructor can't use the ASSERT macros, which return from the function, so the result is
    // kept in rc and each test asserts it right after building the object.
    explicit Login(Rig& rig)
    {
        rc = device_login("127.0.0.1", rig.relay.port(), "ZQ0001", "guest", "", AUTH_TYPE_DEFAULT, &session);
    }
    ~Login()
    {
        // The handle stays null after a failed login, so there is nothing to end. A test that has
        // already logged out gets a second logout here, whose -1 is ignored, and the handle is
        // still freed exactly once. Declare Login after Rig, so that this runs while the relay and
        // camera still exist.
        if (session) {
            device_logout(session);
            proxy_obj_free(session);
        }
    }
    int rc = -12345;
    proxy_obj_t* session = nullptr;
};

// The parameter is the protocol version, handed to Rig, which sets up both the camera and the
// relay's answer for it.
struct EntryVersions : ::testing::TestWithParam<int> {};

} // namespace

TEST_P(EntryVersions, LoginInformationAndLiveVideoThroughTheRelay)
{
    CameraSim::DeviceConfig config;
    config.frame_interval_ms = 5;
    Rig rig(GetParam(), false, config);
    Login login(rig);
    ASSERT_EQ(0, login.rc);
    ASSERT_NE(nullptr, login.session);

    _DEVICE_INFO info{};
    // An address that is no record and is not to be followed. With it in all 20 slots, the test
    // can tell a slot the call wrote from one it left alone, which null could not show.
    auto* marker = reinterpret_cast<_CHANNEL_CAPACITY*>(0x1);
    for (int i = 0; i < 20; ++i)
        info.channels[i] = marker;
    ASSERT_EQ(0, device_get_info(login.session, &info));
    EXPECT_STREQ("ZQ camera", info.dev_name);
    EXPECT_STREQ("IPC", info.dev_type);
    EXPECT_EQ(2, int(info.total_channel));
    EXPECT_EQ(4, int(info.alarm_in_count));
    EXPECT_EQ(2, int(info.alarm_out_count));
    for (int i = 0; i < 2; ++i) {
        _CHANNEL_CAPACITY* slot = info.channels[i];
        ASSERT_NE(marker, slot);
        const _CHANNEL_CAPACITY& c = *slot;
        EXPECT_EQ(1, c.video_support);
        EXPECT_EQ(1, c.audio_support);
        EXPECT_EQ(1, c.talk_support);
        EXPECT_EQ(0, c.ptz_support);
        EXPECT_EQ(2, c.audio_type);
        EXPECT_EQ(8000, c.audio_sample);
        EXPECT_EQ(1, c.audio_channel);
        EXPECT_EQ("camera " + std::to_string(i), std::string(c.channel_name));
        EXPECT_EQ("video" + std::to_string(i), std::string(c.video_name));
        // The records are allocated by device_get_info and belong to the caller. They are freed
        // one by one here because the other 18 slots still hold the marker, which is no memory to
        // free.
        mem_free(info.channels[i]);
    }
    // The device reports two channels, so slots 2 to 19 must come back as they went in: the call
    // neither clears nor fills slots beyond the count.
    for (int i = 2; i < 20; ++i)
    {
        _CHANNEL_CAPACITY* slot = info.channels[i];
        EXPECT_EQ(marker, slot) << i;
    }

    // Destroyed before login, since it is declared later, so the video must be stopped and closed
    // before the end of the test while the log can still take frames.
    FrameLog log;
    _OPEN_VIDEO_PARAM param{};
    param.channel = 0;
    param.stream_type = 1;
    param.video_type = 1;
    param.frame_cb = &FrameLog::app_callback;
    param.user_data = &log;
    proxy_obj_t* video = nullptr;
    ASSERT_EQ(0, real_time_video_open(login.session, &param, &video));
    _OPEN_VIDEO_RES res{};
    // A value the call has no reason to produce. Finding 77 again after the start shows that the
    // reserved field is left as the caller set it while the others are filled.
    res.reserved = 77;
    ASSERT_EQ(0, real_time_video_start(video, &res));
    EXPECT_EQ(0u, res.channel);
    EXPECT_EQ(352, res.image_width);
    EXPECT_EQ(288, res.image_height);
    EXPECT_EQ(25, res.fps);
    EXPECT_EQ(77, int64_t(res.reserved));
    ASSERT_TRUE(log.wait_frames(10));
    EXPECT_EQ(0, real_time_video_stop(video));
    EXPECT_EQ(0, real_time_video_close(video));
    // The handle is not freed yet, so calling it is still valid. Its object is closed, and a
    // second close or a start reports -1 instead of acting on it.
    EXPECT_EQ(-1, real_time_video_close(video));
    EXPECT_EQ(-1, real_time_video_start(video, &res));
    proxy_obj_free(video);

    EXPECT_EQ(0, device_logout(login.session));
    // The same rule holds for the session: after a logout, both another logout and a request for
    // device information answer -1 until the handle is freed, which Login does.
    EXPECT_EQ(-1, device_logout(login.session));
    EXPECT_EQ(-1, device_get_info(login.session, &info));
}

TEST_P(EntryVersions, AudioTalkAndRemoteRecord)
{
    CameraSim::DeviceConfig config;
    config.audio_interval_ms = 5;
    Rig rig(GetParam(), false, config);
    Login login(rig);
    ASSERT_EQ(0, login.rc);

    FrameLog log;
    _OPEN_AUDIO_PARAM ap{0, &FrameLog::app_callback, &log};
    _OPEN_AUDIO_RES ar{};
    proxy_obj_t* audio = nullptr;
    // Audio hands back its format at open, whereas video fills its result at start. That is why ar
    // is checked before the audio is started.
    ASSERT_EQ(0, real_time_audio_open(login.session, &ap, &ar, &audio));
    EXPECT_EQ(2, ar.audio_type);
    EXPECT_EQ(8000, ar.audio_sample);
    EXPECT_EQ(0, real_time_audio_start(audio));
    ASSERT_TRUE(log.wait_frames(5));
    EXPECT_EQ(0, real_time_audio_stop(audio));
    EXPECT_EQ(0, real_time_audio_close(audio));
    proxy_obj_free(audio);

    // The last three values equal the audio type, sample rate and channel count that the first
    // test reads from the device's description.
    _TALK_PARAM tp{0, 2, 8000, 1};
    proxy_obj_t* talk = nullptr;
    ASSERT_EQ(0, talk_open(login.session, &tp, &talk));
    EXPECT_EQ(0, talk_start(talk));
    uint8_t bytes[38] = {1, 2, 3};
    PROTO_FRAME_DATA_ f{};
    f.data = bytes;
    f.length = 0;
    EXPECT_EQ(ZQ_E_BAD_ARGUMENT, talk_send_frame(talk, &f)); // zero length sends nothing
    f.length = sizeof(bytes);
    EXPECT_EQ(0, talk_send_frame(talk, &f));
    // A return of 0 from the send does not show that the camera has read the frame, so wait for
    // its 0x302 message before stopping the talk.
    ASSERT_TRUE(rig.camera.waitReceivedCode(0x302, 1));
    EXPECT_EQ(0, talk_stop(talk));
    EXPECT_EQ(0, talk_close(talk));
    EXPECT_EQ(-1, talk_stop(talk));
    proxy_obj_free(talk);
    // Two sends were made but one message arrived, so the zero-length frame was refused without
    // reaching the camera. The count is taken after the close, so that anything sent by stop or
    // close under this code would show too.
    EXPECT_EQ(1u, rig.camera.receivedWith(0x302).size());

    proxy_obj_t* record = nullptr;
    ASSERT_EQ(0, remote_record_open(login.session, 3, &record));
    EXPECT_EQ(0, remote_record_start(record, 7));
    // A start on a record that is already started is answered with 0 as well; no stop is needed in
    // between.
    EXPECT_EQ(0, remote_record_start(record, 0));
    EXPECT_EQ(0, remote_record_stop(record, 0));
    EXPECT_EQ(0, remote_record_close(record));
    proxy_obj_free(record);
}

// Each TEST_P of this suite runs twice, once as version 1 and once as version 2. The plain TEST
// cases choose their version themselves.
INSTANTIATE_TEST_SUITE_P(Versions, EntryVersions, ::testing::Values(1, 2));

TEST(Entry, AVideoOpenedWithReservedBytesGetsNoFrames)
{
    CameraSim::DeviceConfig config;
    config.frame_interval_ms = 5;
    Rig rig(2, false, config);
    Login login(rig);
    ASSERT_EQ(0, login.rc);
    FrameLog log;
    // The {1} sets the first reserved byte and leaves the rest zero. The other video tests leave
    // all of them zero and do get frames, so this byte is the only thing that silences the
    // callback.
    _OPEN_VIDEO_PARAM param{0, 1, 1, &FrameLog::app_callback, {1}, &log};
    proxy_obj_t* video = nullptr;
    ASSERT_EQ(0, real_time_video_open(login.session, &param, &video));
    _OPEN_VIDEO_RES res{};
    ASSERT_EQ(0, real_time_video_start(video, &res));
    // Waits on the camera's own counter, because the log is expected to stay empty and can't tell
    // when enough time has passed. Open and start succeed as usual; only delivery to the callback
    // is missing.
    ASSERT_TRUE(wait_until([&] { return rig.camera.framesSent() >= 10; }));
    EXPECT_EQ(0u, log.all().size());
    EXPECT_EQ(0, real_time_video_stop(video));
    EXPECT_EQ(0, real_time_video_close(video));
    proxy_obj_free(video);
}

TEST(Entry, LoginArgumentLimits)
{
    Rig rig(1);
    // Lengths on either side of a limit: a serial of 13 characters is accepted and one of 14
    // refused. The user of 256 and the password of 33 are refused lengths. The table keeps bare
    // pointers into these strings, so they must outlive it.
    const std::string sn13(13, '1'), sn14(14, '1'), user256(256, 'u'), password33(33, 'p');
    struct {
        const char* what;
        std::string server;
        const char* sn;
        const char* user;
        const char* password;
        int rc;
    } cases[] = {
        {"address of 50", std::string(50, '1'), "ZQ0001", "guest", "", ZQ_E_BAD_ARGUMENT},
        {"address of 51", std::string(51, '1'), "ZQ0001", "guest", "", ZQ_E_BAD_ARGUMENT},
        {"serial of 14", "127.0.0.1", sn14.c_str(), "guest", "", ZQ_E_BAD_ARGUMENT},
        {"no serial", "127.0.0.1", nullptr, "guest", "", ZQ_E_BAD_ARGUMENT},
        {"no user, no password", "127.0.0.1", "ZQ0001", nullptr, nullptr, ZQ_E_BAD_ARGUMENT},
        {"user of 256", "127.0.0.1", "ZQ0001", user256.c_str(), "", ZQ_E_BAD_ARGUMENT},
        {"device password of 33", "127.0.0.1", "ZQ0001", nullptr, password33.c_str(), ZQ_E_BAD_ARGUMENT},
        {"serial of 13", "127.0.0.1", sn13.c_str(), "guest", "", 0},
        {"user, empty password", "127.0.0.1", "ZQ0001", "guest", "", 0},
        {"device password only", "127.0.0.1", "ZQ0001", nullptr, "secret", 0},
    };
    for (auto& c : cases) {
        // Starts as a non-null value that is no handle, so a refused login passes only if it
        // writes null over it. A caller can therefore test the handle after a failure without
        // having cleared it first.
        proxy_obj_t* out = reinterpret_cast<proxy_obj_t*>(0x1);
        int rc = device_login(c.server.c_str(), rig.relay.port(), c.sn, c.user, c.password, AUTH_TYPE_DEFAULT, &out);
        EXPECT_EQ(c.rc, rc) << c.what;
        if (rc == 0) {
            ASSERT_NE(nullptr, out) << c.what;
            EXPECT_EQ(0, device_logout(out));
            proxy_obj_free(out);
        } else {
            EXPECT_EQ(nullptr, out) << c.what;
        }
    }
    // With nowhere to put the handle, the call is refused as a bad argument. No Rig listens on
    // port 1, and none is needed for that answer.
    EXPECT_EQ(ZQ_E_BAD_ARGUMENT, device_login("127.0.0.1", 1, "ZQ0001", "guest", "", AUTH_TYPE_DEFAULT, nullptr));
}

TEST(Entry, ARefusedLoginReturnsTheMaskedError)
{
    Rig rig(1);
    // Replaces the accepting answer that Rig installed, so it has to come after the Rig is built
    // and before the login.
    rig.relay.setDefault(RelaySim::refuse(1));
    proxy_obj_t* out = nullptr;
    EXPECT_EQ(0x00900103, device_login("127.0.0.1", rig.relay.port(), "ZQ0001", "guest", "", AUTH_TYPE_DEFAULT, &out));
    // A refusal leaves no session behind, so there is nothing to log out or free here.
    EXPECT_EQ(nullptr, out);
}

TEST(Entry, NullArgumentsAndEmptyHandles)
{
    // Rig does this for the other tests. No peer is used here, so the library has to be
    // initialised directly.
    sdk_init();
    // A handle with no object in it. It differs from a null handle and from a closed one, and has
    // an error code of its own, ZQ_E_EMPTY_HANDLE.
    proxy_obj_t* empty = proxy_obj_new();
    proxy_obj_t* out = nullptr;
    _DEVICE_INFO info{};
    _OPEN_VIDEO_PARAM vp{};
    _OPEN_VIDEO_RES vr{};
    _OPEN_AUDIO_PARAM ap{};
    _OPEN_AUDIO_RES ar{};
    _TALK_PARAM tp{};
    PROTO_FRAME_DATA_ f{};
    uint8_t byte = 0;
    // The frame is valid, with one readable byte, so that in "talk send empty" the handle is the
    // only thing left to refuse.
    f.data = &byte;
    f.length = 1;
    // The calls run while the table is being built, in row order; the loop below only compares.
    // Rows that pair an empty handle with a null argument show that arguments are checked before
    // the handle. A null handle is a bad argument, except for talk_start, talk_stop and
    // talk_close, which answer ZQ_E_CREATE_FAILED.
    struct {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"logout null", device_logout(nullptr), ZQ_E_BAD_ARGUMENT},
        {"logout empty", device_logout(empty), ZQ_E_EMPTY_HANDLE},
        {"info null record", device_get_info(empty, nullptr), ZQ_E_BAD_ARGUMENT},
        {"info empty", device_get_info(empty, &info), ZQ_E_EMPTY_HANDLE},
        {"video open null param", real_time_video_open(empty, nullptr, &out), ZQ_E_BAD_ARGUMENT},
        {"video open empty", real_time_video_open(empty, &vp, &out), ZQ_E_EMPTY_HANDLE},
        {"video start null result", real_time_video_start(empty, nullptr), ZQ_E_BAD_ARGUMENT},
        {"video start empty", real_time_video_start(empty, &vr), ZQ_E_EMPTY_HANDLE},
        {"video stop null", real_time_video_stop(nullptr), ZQ_E_BAD_ARGUMENT},
        {"video close empty", real_time_video_close(empty), ZQ_E_EMPTY_HANDLE},
        {"audio open null result", real_time_audio_open(empty, &ap, nullptr, &out), ZQ_E_BAD_ARGUMENT},
        {"audio open empty", real_time_audio_open(empty, &ap, &ar, &out), ZQ_E_EMPTY_HANDLE},
        {"audio start null", real_time_audio_start(nullptr), ZQ_E_BAD_ARGUMENT},
        {"audio stop null", real_time_audio_stop(nullptr), ZQ_E_BAD_ARGUMENT},
        {"talk open null param", talk_open(empty, nullptr, &out), ZQ_E_BAD_ARGUMENT},
        {"talk send null frame", talk_send_frame(empty, nullptr), ZQ_E_BAD_ARGUMENT},
        {"talk send empty", talk_send_frame(empty, &f), ZQ_E_EMPTY_HANDLE},
        {"talk start null", talk_start(nullptr), ZQ_E_CREATE_FAILED},
        {"talk stop null", talk_stop(nullptr), ZQ_E_CREATE_FAILED},
        {"talk close null", talk_close(nullptr), ZQ_E_CREATE_FAILED},
        {"talk stop empty", talk_stop(empty), ZQ_E_EMPTY_HANDLE},
        {"record open null out", remote_record_open(empty, 1, nullptr), ZQ_E_BAD_ARGUMENT},
        {"record open empty", remote_record_open(empty, 1, &out), ZQ_E_EMPTY_HANDLE},
        {"record stop null", remote_record_stop(nullptr, 0), ZQ_E_BAD_ARGUMENT},
        {"record close empty", remote_record_close(empty), ZQ_E_EMPTY_HANDLE},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.want, c.got) << c.what;
    (void)tp;
    // None of the calls above took over or freed the handle, so it is released once here.
    proxy_obj_free(empty);
}

// A channel count is a number from 0 to the most a device has: one that is
// no number, negative or huge is unreadable and fills nothing.
TEST(Entry, ChannelCountsThatAreNoCountAreRefused)
{
    // The count text and the number of channel elements are set separately, so they can disagree.
    // "\v2" is refused because a vertical tab is not XML white space, though isspace would accept
    // it. "25" keeps its count of 25 but fills only 20 records, so code that walks the slots must
    // not use total_channel alone as its bound.
    struct {
        const char* total;
        int channels; // elements the camera writes
        int rc;
        int total_channel;
        int records;
    } cases[] = {
        {"abc", 2, 0x00900107, 0, 0},
        {"-1", 2, 0x00900107, 0, 0},
        {"-7", 2, 0x00900107, 0, 0},
        {"\v2", 2, 0x00900107, 0, 0},
        {"1000", 2, 0x00900107, 0, 0},
        {"0", 0, 0, 0, 0},
        {"\r\n 2\t\n", 2, 0, 2, 2}, // XML white space around it
        {"+2", 2, 0, 2, 2},
        {"3", 2, 0, 3, 3},    // Channel2 missing: a zero-filled record
        {"25", 25, 0, 25, 20}, // more than the 20 slots
    };
    for (auto& c : cases) {
        CameraSim::DeviceConfig config;
        config.total_channel = c.total;
        config.channels = c.channels;
        Rig rig(2, false, config);
        Login login(rig);
        ASSERT_EQ(0, login.rc);
        // Must start zeroed: the checks below take a zero count and null slots as the sign that a
        // refused description wrote nothing.
        _DEVICE_INFO info{};
        EXPECT_EQ(c.rc, device_get_info(login.session, &info)) << c.total;
        EXPECT_EQ(c.total_channel, int(info.total_channel)) << c.total;
        int records = 0;
        for (int i = 0; i < 20; ++i)
            records += info.channels[i] != nullptr;
        EXPECT_EQ(c.records, records) << c.total;
        // Only the "3" row gets here. The camera described channels 0 and 1, so index 2 is the one
        // with no element behind it, and its record must exist with every byte zero.
        if (c.records == 3) {
            _CHANNEL_CAPACITY zero{};
            EXPECT_EQ(0, std::memcmp(&zero, info.channels[2], sizeof(zero)));
        }
        // Frees the records that were filled. No marker is used in this test, so each slot holds
        // either a record or null.
        device_free_channels(&info);
    }
}

// A description is read only when its body is one "Message" document: any
// other shape, or bytes after it, fails as malformed and fills nothing; zero
// bytes at the very end are padding.
TEST(Entry, DescriptionsOfAnotherShapeAreMalformed)
{
    // The simulator's description ends in one zero byte, which the rows below build on. They are
    // std::string values because a C string would lose everything behind an inner zero byte.
    const std::string good = CameraSim::deviceDescription({});
    const std::string text = good.substr(0, good.size() - 1); // without its zero byte
    struct {
        const char* what;
        std::string body;
        int rc;
    } const cases[] = {
        {"description", good, 0},
        {"not XML", "junk", 0x00900107},
        {"another root", "<Other><DevName>x</DevName><TotalChannel>2</TotalChannel></Other>", 0x00900107},
        {"bytes after it", text + "junk", 0x00900107},
        {"a second root after it", text + "<Message/>", 0x00900107},
        {"a zero byte and a second document after it", good + "<Message/>junk", 0x00900107},
        {"two zero bytes at its end", good + std::string(1, '\0'), 0},
        {"zero bytes padding it", good + std::string(7, '\0'), 0},
        {"a byte after the padding", good + std::string(3, '\0') + " ", 0x00900107},
        {"a zero byte then white space", good + "\n", 0x00900107},
        {"cut short", text.substr(0, text.size() / 2), 0x00900107},
    };
    for (const auto& c : cases) {
        Rig rig(2);
        const std::string body = c.body;
        // Takes the place of the description that Rig set up, so it must follow the constructor.
        // The body is captured by value because the handler lives in the camera, which is
        // destroyed after this local string. A reply carries the request's code with the top bit
        // set: 0x502 is answered by 0x80000502.
        rig.camera.handle(0x502, [body](const CameraSim::Message&) {
            return std::vector<CameraSim::Reply>{{0x80000502u, 0, body}};
        });
        Login login(rig);
        ASSERT_EQ(0, login.rc) << c.what;
        _DEVICE_INFO info{};
        EXPECT_EQ(c.rc, device_get_info(login.session, &info)) << c.what;
        if (c.rc == 0) {
            EXPECT_STREQ("ZQ camera", info.dev_name) << c.what;
            EXPECT_EQ(2, int(info.total_channel)) << c.what;
        } else {
            // The record was zeroed before the call, so an empty name, a zero count and a null
            // first slot mean that nothing was written, not even the fields that come before the
            // bad part.
            EXPECT_STREQ("", info.dev_name) << c.what;
            EXPECT_EQ(0, int(info.total_channel)) << c.what;
            _CHANNEL_CAPACITY* first = info.channels[0];
            EXPECT_EQ(nullptr, first) << c.what;
        }
        device_free_channels(&info);
    }
}

// A reply body is one document however the port's buffer holds it: every
// block counts, zero bytes may end it, and anything behind the document
// (after a zero byte, or in another block) makes it unreadable.
TEST(Entry, AReplyBodyIsReadWholeAcrossItsBlocks)
{
    // Makes each string a separate block of one buffer, so a test decides where the blocks split.
    // The caller owns the returned buffer and must release it.
    auto body_of = [](const std::vector<std::string>& blocks) {
        buffer* b = buffer::create();
        for (const std::string& piece : blocks) {
            void* p = mem_alloc(static_cast<uint32_t>(piece.size()));
            std::memcpy(p, piece.data(), piece.size());
            // The buffer takes the block together with mem_free as the way to free it, so the test
            // does not free p itself. EXPECT is used because ASSERT would return without a value
            // from a lambda that has to return the buffer.
            EXPECT_TRUE(b->append_ptr_ex(p, static_cast<int32_t>(piece.size()), 0, &mem_free, p));
        }
        return b;
    };
    // Built by count, since the literal "\0" would convert to an empty string and add no byte at
    // all.
    const std::string zero(1, '\0');
    struct {
        const char* what;
        std::vector<std::string> blocks;
        bool read;
    } const cases[] = {
        {"one block with its zero byte", {"<Message><A>1</A></Message>" + zero}, true},
        {"one block without it", {"<Message/>"}, true},
        {"a document across two blocks", {"<Message><A>", "1</A></Message>" + zero}, true},
        {"a second block after the document", {"<Message/>", "<Other/>garbage"}, false},
        {"a zero byte and a second document", {"<Message/>" + zero + "<Message/>junk"}, false},
        {"a zero byte ending the first of two blocks", {"<Message/>" + zero, "<Message/>"}, false},
        {"zero bytes padding the last block", {"<Message><A>", "1</A></Message>" + zero + zero + zero}, true},
        {"a block of padding alone", {"<Message/>" + zero, zero + zero}, true},
        {"a byte after the padding", {"<Message/>" + zero + zero, "x"}, false},
    };
    for (const auto& c : cases) {
        buffer* b = body_of(c.blocks);
        CXml x;
        // decode_message gets only a C string, which ends at the first zero byte, so it can't see
        // what lies behind one. text_of, which still has the blocks and their lengths, must
        // therefore keep such a body from reading as a plain "<Message/>". The temporary string
        // lives until the end of this statement, long enough for the decoding.
        EXPECT_EQ(c.read, device_xml::decode_message(x, device_xml::text_of(b).c_str())) << c.what;
        b->release();
    }
}

TEST(Entry, ARefusedDescriptionIsNotRead)
{
    Rig rig(2);
    // The body is a good description and only the status of 3 is wrong, so a filled record would
    // mean the body was read despite the status.
    rig.camera.handle(0x502, [](const CameraSim::Message&) {
        return std::vector<CameraSim::Reply>{{0x80000502u, 3, CameraSim::deviceDescription({})}};
    });
    Login login(rig);
    ASSERT_EQ(0, login.rc);
    _DEVICE_INFO info{};
    // The device's own status is returned unchanged, not turned into the malformed-description
    // error 0x00900107.
    EXPECT_EQ(3, device_get_info(login.session, &info));
    EXPECT_EQ(0, int(info.total_channel));
    _CHANNEL_CAPACITY* first = info.channels[0];
    EXPECT_EQ(nullptr, first);
}

namespace {

// Runs a blocking call on its own thread; false when it has not returned in
// ms (the thread is then left behind, blocked).
bool returns_within(std::function<int()> call, int ms, int& rc)
{
    struct State {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        int rc = 0;
    };
    // Shared by the caller and the thread, so a call that returns after the time limit still has a
    // lock and fields to write to once this function has left.
    auto state = std::make_shared<State>();
    std::thread([state, call] {
        // Runs before the lock is taken. Holding it during the call would keep the caller from
        // waking at its time limit, because wait_for must get the lock back before it returns.
        int r = call();
        std::lock_guard<std::mutex> g(state->lock);
        state->rc = r;
        state->finished = true;
        state->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> g(state->lock);
    // The predicate covers a call that finished before the wait began, whose notification would
    // otherwise be missed, and also spurious wake-ups. On a timeout rc keeps the caller's value.
    if (!state->done.wait_for(g, std::chrono::milliseconds(ms), [&] { return state->finished; }))
        return false;
    rc = state->rc;
    return true;
}

} // namespace

// A started video handle asked to start again, with or without a stop in
// between, is answered (from the kept reply or a new open), never left waiting.
// Started many times over: each start's answer may still be running on the
// library's thread when the next start comes (it used to free the answer's
// callback under it).
TEST_P(EntryVersions, AVideoHandleStartsAgain)
{
    CameraSim::DeviceConfig config;
    config.frame_interval_ms = 5;
    Rig rig(GetParam(), false, config);
    Login login(rig);
    ASSERT_EQ(0, login.rc);
    FrameLog log;
    _OPEN_VIDEO_PARAM param{0, 1, 1, &FrameLog::app_callback, {}, &log};
    proxy_obj_t* video = nullptr;
    ASSERT_EQ(0, real_time_video_open(login.session, &param, &video));
    _OPEN_VIDEO_RES res{};
    ASSERT_EQ(0, real_time_video_start(video, &res));

    for (int round = 0; round < 40; ++round) {
        // Each round starts a running handle first, then stops it and starts it again. With 40
        // rounds that makes 80 further starts on one handle.
        for (bool stop_first : {false, true}) {
            if (stop_first) {
                ASSERT_EQ(0, real_time_video_stop(video));
            }
            // A fresh zeroed result for each start, so a width of 352 can only come from this
            // answer and not from an earlier one.
            _OPEN_VIDEO_RES again{};
            int rc = -12345;
            ASSERT_TRUE(returns_within([&] { return real_time_video_start(video, &again); }, 5000, rc))
                << "start after " << (stop_first ? "a stop" : "a start") << " never returned, round " << round;
            ASSERT_EQ(0, rc) << round;
            ASSERT_EQ(352, again.image_width) << round;
        }
        // Read after both starts, so the wait is for new frames: with 30 logged so far, it needs
        // 32. An answered start alone would not show that the stream still runs.
        size_t seen = log.frames();
        ASSERT_TRUE(log.wait_frames(seen + 2)) << round;
    }
    EXPECT_EQ(0, real_time_video_stop(video));
    EXPECT_EQ(0, real_time_video_close(video));
    proxy_obj_free(video);
}

// A talk frame longer than any message body is refused before anything is
// allocated or copied; the talk goes on.
TEST_P(EntryVersions, ATalkFrameBeyondTheBodyLimitIsRefused)
{
    Rig rig(GetParam());
    Login login(rig);
    ASSERT_EQ(0, login.rc);
    _TALK_PARAM tp{0, 2, 8000, 1};
    proxy_obj_t* talk = nullptr;
    ASSERT_EQ(0, talk_open(login.session, &tp, &talk));
    uint8_t bytes[64] = {7};
    PROTO_FRAME_DATA_ f{};
    f.data = bytes;
    // The first two lengths sit at the top of 32 bits, where adding a header size would wrap:
    // 0xfffffff8 + 8 is 0, which would pass a check made after the addition. The third is the
    // limit itself, which is refused too. All claim more than the 64 bytes really there.
    for (uint32_t length : {0xfffffff8u, 0xffffffffu, uint32_t(net::k_max_body_length)}) {
        f.length = length;
        EXPECT_EQ(ZQ_E_BAD_ARGUMENT, talk_send_frame(talk, &f)) << length;
    }
    f.length = sizeof(bytes);
    EXPECT_EQ(0, talk_send_frame(talk, &f));
    ASSERT_TRUE(rig.camera.waitReceivedCode(0x302, 1));
    // One message in total, so none of the three refused frames reached the camera and the valid
    // one went out once.
    EXPECT_EQ(1u, rig.camera.receivedWith(0x302).size());
    EXPECT_EQ(0, talk_stop(talk));
    EXPECT_EQ(0, talk_close(talk));
    proxy_obj_free(talk);
}

namespace {

// Every 0x201 the camera read has one 0x203 after it: by count and, on
// version 2, stream by stream (its serial).
void expect_each_listen_stopped_once(const CameraSim& camera)
{
    auto opens = camera.receivedWith(0x201);
    auto stops = camera.receivedWith(0x203);
    EXPECT_EQ(opens.size(), stops.size());
    // Version 1 is compared by totals only, since there the streams are not told apart by serial.
    if (camera.version() != 2)
        return;
    // Opens minus stops for each serial. Equal totals could hide one stream stopped twice and
    // another not at all; here those would show as -1 and 1. A stop for a serial that was not
    // opened gives -1 as well.
    std::map<uint32_t, int> balance;
    for (const auto& m : opens)
        ++balance[m.serial];
    for (const auto& m : stops)
        --balance[m.serial];
    for (const auto& [serial, left] : balance)
        EXPECT_EQ(0, left) << "stream " << serial;
}

} // namespace

// Listen, stop, close and listen again at once, as a person tapping quickly
// does: each listen is one stream on the camera, and each stop ends it there.
// The camera reads a connection's messages in order, so once an open is
// answered the stops before it have been read.
TEST_P(EntryVersions, EachListenIsOneAudioStreamOnTheCamera)
{
    CameraSim::DeviceConfig config;
    config.audio_interval_ms = 5;
    Rig rig(GetParam(), false, config);
    Login login(rig);
    ASSERT_EQ(0, login.rc);
    FrameLog log;
    _OPEN_AUDIO_PARAM ap{0, &FrameLog::app_callback, &log};
    constexpr size_t k_cycles = 50;
    for (size_t cycle = 0; cycle < k_cycles; ++cycle) {
        _OPEN_AUDIO_RES ar{};
        proxy_obj_t* audio = nullptr;
        ASSERT_EQ(0, real_time_audio_open(login.session, &ap, &ar, &audio)) << cycle;
        // Exactly one: zero would mean the open was answered without a stream, and two that the
        // previous cycle's stop had not ended its own.
        ASSERT_EQ(1u, rig.camera.activeStreams(4)) << "listen " << cycle;
        ASSERT_EQ(0, real_time_audio_start(audio));
        ASSERT_EQ(0, real_time_audio_stop(audio));
        ASSERT_EQ(0, real_time_audio_close(audio));
        proxy_obj_free(audio);
    }
    // Stop and close can return before the camera has read the message, so wait for all 50 stops
    // before comparing the two lists.
    ASSERT_TRUE(rig.camera.waitReceivedCode(0x203, k_cycles));
    EXPECT_TRUE(wait_until([&] { return rig.camera.activeStreams(4) == 0; }));
    // One 0x201 per cycle, although each cycle both opens and starts: the start does not ask the
    // camera for a second stream.
    EXPECT_EQ(k_cycles, rig.camera.receivedWith(0x201).size());
    expect_each_listen_stopped_once(rig.camera);
}

// Starts, stops and listens again in a random order (seeded: the same run
// each time): never two streams on the camera, and none left at the end.
TEST_P(EntryVersions, RandomStartsAndStopsLeaveNoAudioStreamBehind)
{
    CameraSim::DeviceConfig config;
    config.audio_interval_ms = 5;
    Rig rig(GetParam(), false, config);
    Login login(rig);
    ASSERT_EQ(0, login.rc);
    auto* session = static_cast<pu_proxy_t*>(login.session->get_obj());
    FrameLog log;
    _OPEN_AUDIO_PARAM ap{0, &FrameLog::app_callback, &log};
    _OPEN_AUDIO_RES ar{};
    proxy_obj_t* audio = nullptr;
    ASSERT_EQ(0, real_time_audio_open(login.session, &ap, &ar, &audio));
    // The seed is 978 for version 1 and 979 for version 2, so each version has its own sequence,
    // and a failing step number can be reached again.
    std::mt19937 random(977u + unsigned(GetParam()));
    for (int step = 0; step < 300; ++step) {
        // About a quarter of the steps start, a quarter stop, and half close and open again. Every
        // case leaves audio open, so the next step and the final close have a valid handle.
        // Starting twice or stopping twice in a row is allowed and must return 0.
        switch (random() % 4) {
        case 0:
            ASSERT_EQ(0, real_time_audio_start(audio)) << step;
            break;
        case 1:
            ASSERT_EQ(0, real_time_audio_stop(audio)) << step;
            break;
        case 2: // closed without a stop, as the player does when it leaves
        case 3:
            if (random() % 2)
                ASSERT_EQ(0, real_time_audio_stop(audio)) << step;
            ASSERT_EQ(0, real_time_audio_close(audio)) << step;
            proxy_obj_free(audio);
            audio = nullptr;
            // Version 1 matches replies by their code alone: the reply to a
            // start just before may answer this open before the camera read it.
            ASSERT_EQ(0, real_time_audio_open(login.session, &ap, &ar, &audio)) << step;
            break;
        }
        // An upper limit and not an exact count, because after a stop there may be no stream at
        // all.
        ASSERT_LE(rig.camera.activeStreams(4), 1u) << "step " << step;
    }
    ASSERT_EQ(0, real_time_audio_close(audio));
    proxy_obj_free(audio);
    ASSERT_TRUE(drain(session)); // the strand is not held up by what the loop left
    EXPECT_TRUE(wait_until([&] { return rig.camera.activeStreams(4) == 0; }));
    ASSERT_TRUE(rig.camera.waitReceivedCode(0x203, rig.camera.receivedWith(0x201).size()));
    expect_each_listen_stopped_once(rig.camera);
}

// Video handles opened and closed at once, most before the session linked
// them (the strand held while a batch is made), the rest racing the link:
// none is ever linked, each goes whole, and the stream another handle
// watches carries the one subscriber it had.
TEST_P(EntryVersions, VideoHandlesClosedBeforeTheirLinkLeaveNothingBehind)
{
    CameraSim::DeviceConfig config;
    config.frame_interval_ms = 5;
    Rig rig(GetParam(), false, config);
    Login login(rig);
    ASSERT_EQ(0, login.rc);
    auto* session = static_cast<pu_proxy_t*>(login.session->get_obj());
    FrameLog watched;
    _OPEN_VIDEO_PARAM param{0, 1, 1, &FrameLog::app_callback, {}, &watched};
    proxy_obj_t* keeper = nullptr;
    ASSERT_EQ(0, real_time_video_open(login.session, &param, &keeper));
    _OPEN_VIDEO_RES res{};
    ASSERT_EQ(0, real_time_video_start(keeper, &res));
    // Taken with the keeper open, so it is the number of command objects to return to once all the
    // short-lived handles have gone.
    const int32_t objects = live_command_t::get_count();

    FrameLog never;
    // Same channel and stream as the keeper, so a handle linked by mistake would join the keeper's
    // subscribers and show in the count below. These handles are never started and use a log of
    // their own.
    _OPEN_VIDEO_PARAM other{0, 1, 1, &FrameLog::app_callback, {}, &never};
    auto open_and_close = [&](int n) {
        for (int i = 0; i < n; ++i) {
            proxy_obj_t* h = nullptr;
            ASSERT_EQ(0, real_time_video_open(login.session, &other, &h));
            ASSERT_EQ(0, real_time_video_close(h));
            proxy_obj_free(h);
        }
    };
    // Each batch opens 100 handles with the strand held and 100 after its release, so the loop
    // makes 50 * 200 = 10000 handles.
    constexpr int k_batches = 50, k_batch = 100;
    for (int b = 0; b < k_batches; ++b) {
        StrandHold hold(session);
        open_and_close(k_batch);
        // Must come after the first 100 are closed, so that the session finds them closed when it
        // reaches their links. The next 100 are opened and closed while the strand works through
        // that backlog, which gives the race.
        hold.release();
        open_and_close(k_batch);
    }
    // Lets the strand finish the queued links first. The count is then polled, since the last
    // reference to a command may be dropped elsewhere a little later.
    ASSERT_TRUE(drain(session));
    EXPECT_TRUE(wait_until([&] { return live_command_t::get_count() == objects; }))
        << live_command_t::get_count() - objects << " commands left of " << 2 * k_batches * k_batch;

    auto* cmd = static_cast<real_time_video_command_t*>(keeper->get_obj());
    bas::TAsynWaiter<void(int)> count;
    bas::callback<void(int)> answer = count.callback();
    // The subscriber list is read on the session's strand, so that the read can't overlap other
    // work queued there. The raw cmd pointer holds because the keeper is closed only after the
    // answer has been waited for.
    session->x_strand().post(bas::callback<void()>([cmd, answer] {
        answer.emit(static_cast<int>(cmd->device ? cmd->device->subscribers.size() : 0));
    }));
    ASSERT_EQ(0, count.wait(k_wait_ms));
    EXPECT_EQ(1, count.v1());
    size_t seen = watched.frames();
    ASSERT_TRUE(watched.wait_frames(seen + 3));
    EXPECT_EQ(0u, never.frames());
    // A single 0x101 for the whole test, the keeper's own: none of the 10000 other handles made
    // the library ask the camera for video.
    EXPECT_EQ(1u, rig.camera.receivedWith(0x101).size());
    EXPECT_EQ(0, real_time_video_stop(keeper));
    EXPECT_EQ(0, real_time_video_close(keeper));
    proxy_obj_free(keeper);
}
