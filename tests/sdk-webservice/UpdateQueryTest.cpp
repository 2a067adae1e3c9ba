// The update query against the loopback service, and its framing fed in
// arbitrary pieces.

#include "WebsvcTestSupport.h"

#include "server/ServiceImpl.h"
#include "server/UpdateSvc_t.h"
#include "server/_ZQUpdateInfo.h"

using peers::SoapServiceSim;
using namespace ws_test;

namespace {

// Plain copy of the record's fields, taken inside the callback so that a test can look at them
// after the record is gone. The defaults for code, force and file_count are values the replies
// here do not give: a field still holding -1 or 9 was never written, where a 0 could be mistaken
// for an answer.
struct result_t {
    int code = -1;
    std::string name, version, first_file_name, third_file_value;
    int32_t importance = 0, package_type = 0, file_count = -1;
    uint8_t force = 9;
    bool files = false;
};

// Gives each test its own loopback service and its own update service instance, so request counts
// and the reply kind set on sim start fresh. Tests that need shorter or longer limits set them on
// svc before they call query().
class UpdateQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(svc.x_new_instance());
    }
    void TearDown() override
    {
        // The client side is released while the loopback service is still up, the reverse of the
        // order in SetUp.
        svc.release();
        sim.stop();
    }
    // Turns the asynchronous query into a blocking call: it starts the request, waits for the
    // callback and returns what the callback copied. If no answer comes, the expectation on wait()
    // reports it.
    result_t query(int32_t ctype, const char* version, const char* os)
    {
        answers_t<int> done;
        result_t r;
        // The record arrives by value and its file list belongs to that value, so names and values
        // are copied into strings here. Keeping info.Files itself would leave a pointer to a list
        // that ends with the record.
        bas::callback<void(int, _ZQUpdateInfo)> cb([&](int code, _ZQUpdateInfo info) {
            r.code = code;
            r.name = info.Name;
            r.version = info.Version;
            r.importance = info.Importance;
            r.package_type = info.PackageType;
            r.force = info.ForceUpdate;
            r.file_count = info.FileCount;
            r.files = info.Files != nullptr;
            // Entry 2 is read below, so the list must hold at least three files; with a shorter
            // one both strings stay empty and the test's comparison fails instead of reading past
            // the end.
            if (info.Files && info.FileCount >= 3) {
                r.first_file_name = info.Files[0].Name;
                r.third_file_value = info.Files[2].Value;
            }
            // Signalled last: once wait() returns, the fields of r have been written and the
            // waiting thread may read them.
            done.callback()(code);
        });
        updatesvc_r::vtbl()->get_update_info(svc.x_self(), "127.0.0.1", sim.port(), ctype, version, os, cb);
        EXPECT_TRUE(done.wait());
        return r;
    }

    SoapServiceSim sim;
    updatesvc_r svc;
};

TEST_F(UpdateQueryTest, RequestCarriesTheHashAndThePackageComesBackWithItsFiles)
{
    result_t r = query(3, "1.0.2", "ios");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.name, "客户端");
    EXPECT_EQ(r.version, "1.0.3");
    EXPECT_EQ(r.importance, 2);
    EXPECT_EQ(r.package_type, -1); // "x" is no integer
    EXPECT_EQ(r.force, 0);         // "True" is not "true"
    EXPECT_EQ(r.file_count, 3);
    EXPECT_EQ(r.first_file_name, "app.bin");
    EXPECT_EQ(r.third_file_value, "http://127.0.0.1/notes.txt");
    // Without an os the part is left out and the hash stays the same.
    result_t bare = query(3, "1.0.2", "");
    EXPECT_EQ(bare.code, 0);
    auto reqs = sim.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The hash is computed from ctype and version only, which is why one value serves both
    // requests although just the first names an os.
    const std::string hash = SoapServiceSim::updateHash("3", "1.0.2");
    EXPECT_EQ(reqs[0].request_line, "GET /Update.aspx?ctype=3&version=1.0.2&os=ios&hash=" + hash + " HTTP/1.1");
    EXPECT_EQ(reqs[1].request_line, "GET /Update.aspx?ctype=3&version=1.0.2&hash=" + hash + " HTTP/1.1");
    // Compares the whole head, so the order of the headers and their spelling without a blank
    // after the colon are fixed too. A header added to the query has to be added here.
    EXPECT_EQ(reqs[0].head, reqs[0].request_line + "\r\nHost:127.0.0.1:" + std::to_string(sim.port()) +
                                "\r\nAccept:*/*\r\nConnection:Keep-Alive\r\n");
    EXPECT_NE(reqs[0].connection, reqs[1].connection); // a new connection each time
}

TEST_F(UpdateQueryTest, StatusAndNonXmlBodiesAreTheAnswer)
{
    // An HTTP status other than 200 becomes the code itself, and no record is read from such a
    // reply.
    sim.setUpdateKind(SoapServiceSim::UpdateKind::not_found);
    result_t r = query(3, "1.0.2", "ios");
    EXPECT_EQ(r.code, 404);
    EXPECT_FALSE(r.files);
    EXPECT_EQ(r.name, "");
    // Here the reply is fine but its body is just a number, and that number becomes the code.
    sim.setUpdateKind(SoapServiceSim::UpdateKind::five);
    EXPECT_EQ(query(3, "1.0.2", "ios").code, 5);
}

// Values go into the query escaped (the hash is over the values as given);
// a host that could end the Host line is refused before anything is sent.
TEST_F(UpdateQueryTest, QueryValuesAreEscapedAndAHostWithControlBytesIsRefused)
{
    // Holds the characters that would change the request if sent raw: a blank ends the address, &
    // and = start another value, # starts a fragment, and CR LF starts a new header line.
    const std::string version = "1.0 beta&x=1#frag\r\nX-Forged: 1";
    result_t r = query(3, version.c_str(), "ios 17/é");
    EXPECT_EQ(r.code, 0) << "the service found the hash of the value as given";
    auto reqs = sim.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The search starts at index 4, just past "GET ", so the first blank it finds must be the one
    // before HTTP/1.1. A raw blank from version or os would be found earlier and the two positions
    // would differ.
    EXPECT_EQ(reqs[0].request_line.find_first_of(" ", 4), reqs[0].request_line.rfind(" HTTP/1.1"))
        << "no blank inside the address: " << reqs[0].request_line;
    EXPECT_EQ(reqs[0].head.find("\nX-Forged"), std::string::npos) << "no header line of its own";
    EXPECT_EQ(reqs[0].headers.count("X-Forged"), 0u);
    auto q = SoapServiceSim::queryValues(reqs[0].path);
    EXPECT_EQ(q["version"], version);
    EXPECT_EQ(q["os"], "ios 17/é");
    // An unescaped & would have split version, and "x" would show up as a value of its own.
    EXPECT_EQ(q.count("x"), 0u);
    // Fixes the form of the escapes: a blank becomes %20 and not +, the hex digits are upper case,
    // and the dot and the hyphen stay as they are.
    EXPECT_NE(reqs[0].path.find("version=1.0%20beta%26x%3D1%23frag%0D%0AX-Forged%3A%201&"), std::string::npos)
        << reqs[0].path;

    answers_t<int> done;
    // One callback serves the three calls below, so done gathers three answers and wait(3) returns
    // only when each refused host has been answered.
    bas::callback<void(int, _ZQUpdateInfo)> cb([&](int code, _ZQUpdateInfo) { done.callback()(code); });
    for (const char* host : {"127.0.0.1\r\nX-Forged: 1", "127.0.0.1 x", ""})
        updatesvc_r::vtbl()->get_update_info(svc.x_self(), host, sim.port(), 3, "1.0.2", "", cb);
    ASSERT_TRUE(done.wait(3));
    for (const auto& [code] : done.all())
        EXPECT_EQ(code, 0x1000003);
    // The one request is the query at the top of this test.
    EXPECT_EQ(sim.requests().size(), 1u) << "nothing was sent for them";
}

TEST_F(UpdateQueryTest, ABodyThatIsNeitherAnUpdateNorANumberIsMalformed)
{
    // The last case is the counterpart: a body of "5" is a valid answer, so its code is 5 and not
    // the error.
    const std::pair<SoapServiceSim::UpdateKind, int> cases[] = {
        {SoapServiceSim::UpdateKind::html, websvc::k_err_bad_reply},
        {SoapServiceSim::UpdateKind::empty, websvc::k_err_bad_reply},
        {SoapServiceSim::UpdateKind::foreign_root, websvc::k_err_bad_reply},
        {SoapServiceSim::UpdateKind::five, 5},
    };
    for (const auto& [kind, code] : cases) {
        sim.setUpdateKind(kind);
        result_t r = query(3, "1.0.2", "ios");
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.name, "");
    }
    _ZQUpdateInfo info;
    // A number counts only if it is the whole body. "0abc" and "0 1" matter most: reading just
    // their leading 0 would report success for a broken reply, and so would taking a blank body as
    // 0.
    for (const char* text : {"", "   ", "abc", "1abc", "0abc", "0 1", "<html><body>Service Unavailable</body></html>",
                             "<br>", "<UpdateInfo><Other>1</Other></UpdateInfo>",
                             "<Html><Name>n</Name><Version>9</Version></Html>"})
        EXPECT_EQ(UpdateSvcImpl::read_update_info(text, info), websvc::k_err_bad_reply) << text;
    // One known element is enough to accept the root. Message alone makes this a record, even
    // without a name or a version.
    EXPECT_EQ(UpdateSvcImpl::read_update_info("<UpdateInfo><Message>none</Message></UpdateInfo>", info), 0);
}

// The record is read under whatever root the update service gives it; only
// an HTML page (in any letter case) or a root holding none of the record's
// elements is refused.
TEST_F(UpdateQueryTest, TheRecordIsReadUnderAnyRootButAnHtmlPage)
{
    for (const char* root : {"Update", "UpdateInfo", "ClientUpdate", "u:Update"}) {
        SCOPED_TRACE(root);
        sim.setUpdateRoot(root);
        result_t r = query(3, "1.0.2", "ios");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.name, "客户端");
        EXPECT_EQ(r.version, "1.0.3");
        EXPECT_EQ(r.file_count, 3);
    }
    // The loopback service sends its usual record under these roots, so it is the root's name
    // alone that causes the refusal.
    for (const char* root : {"html", "HTML", "Html", "hTmL"}) {
        SCOPED_TRACE(root);
        sim.setUpdateRoot(root);
        result_t r = query(3, "1.0.2", "ios");
        EXPECT_EQ(r.code, websvc::k_err_bad_reply);
        EXPECT_EQ(r.name, "");
        EXPECT_FALSE(r.files);
    }
    _ZQUpdateInfo info;
    // White space around a number is skipped: " 3\n" reads as 3.
    EXPECT_EQ(UpdateSvcImpl::read_update_info("<Update><Version>2.0</Version><Importance> 3\n</Importance></Update>", info), 0);
    EXPECT_STREQ(info.Version, "2.0");
    EXPECT_EQ(info.Importance, 3);
    EXPECT_EQ(UpdateSvcImpl::read_update_info("<Update><Other>2.0</Other></Update>", info), websvc::k_err_bad_reply);
    EXPECT_EQ(UpdateSvcImpl::read_update_info("<Update/>", info), websvc::k_err_bad_reply);
}

// Without a length the body's end is unknown: the reply fails once its head
// is in, without waiting for the reply limit.
TEST_F(UpdateQueryTest, AReplyWithoutLengthOnAnOpenConnectionFailsAtItsHead)
{
    sim.setUpdateKind(SoapServiceSim::UpdateKind::no_length);
    // The second limit is made very long so that the answer cannot come from a timeout; it has to
    // come from the head being refused.
    svc.x_self()->impl->server()->set_timeouts(2000, 600000);
    result_t r = query(3, "1.0.2", "ios");
    EXPECT_EQ(r.code, websvc::k_err_bad_reply);
}

// A head that never ends is refused once it passes its cap: the query stops
// reading long before the reply limit, and reads little of what was sent.
TEST_F(UpdateQueryTest, AHeadThatNeverEndsIsRefusedAtItsCap)
{
    sim.setUpdateKind(SoapServiceSim::UpdateKind::endless);
    svc.x_self()->impl->server()->set_timeouts(2000, 600000);
    result_t r = query(3, "1.0.2", "ios");
    EXPECT_EQ(r.code, websvc::k_err_bad_reply);
    // A single connection shows that the refused query was not tried again.
    ASSERT_TRUE(wait_until([&] { return sim.connectionsAccepted() == 1; }));
    // What the socket buffers took before the close, not the server's 64 MB.
    EXPECT_TRUE(wait_until([&] { return sim.endlessBytesWritten() < (16u << 20); }));
}

// Flags of the update record read without the white space around them.
TEST(UpdateRecordTest, ForceUpdateIsReadWithoutTheWhiteSpaceAroundIt)
{
    sdk_init();
    // Only the ends are trimmed and the comparison respects case: " true\r\n" gives 1, while
    // "True" and "true x" give 0.
    const std::pair<const char*, int> cases[] = {{"true", 1}, {"true\n", 1}, {" true\r\n", 1}, {"True", 0},
                                                 {"true x", 0}, {"", 0}, {"\n", 0}};
    for (const auto& [text, force] : cases) {
        _ZQUpdateInfo info;
        // The read succeeds for each of these texts: an odd flag counts as not set and does not
        // refuse the record.
        ASSERT_EQ(UpdateSvcImpl::read_update_info(
                      (std::string("<UpdateInfo><Name>n</Name><ForceUpdate>") + text + "</ForceUpdate></UpdateInfo>").c_str(), info),
                  0);
        // The unary plus makes an int copy of the field, so no reference is bound to a packed
        // member and a failure prints a number, not a character.
        EXPECT_EQ(+info.ForceUpdate, force) << "[" << text << "]";
    }
}

// Framing refuses what it cannot frame: no length, two lengths, a reply
// past the transport's cap.
TEST(UpdateFramingTest, RepliesWithoutOneLengthOrPastTheCapAreRefused)
{
    // Each case must be refused for its own reason. The announced 99999999 bytes never arrive, so
    // the length alone has to be enough, and the last case shows that the search for
    // Content-Length ends at the blank line.
    const std::pair<const char*, std::string> cases[] = {
        {"no length", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<U/>"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n<U/>"},
        {"length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n<U/>"},
        {"head past its cap", "HTTP/1.1 200 OK\r\n" + std::string(1u << 20, 'x')},
        {"Content-Length only in the body", "HTTP/1.1 200 OK\r\n\r\nContent-Length: 4\r\n\r\n<U/>"},
    };
    for (const auto& [what, reply] : cases) {
        // The framing state carries over from piece to piece, so each reply needs a fresh one.
        UpdateSvcImpl::UpdateServer::framing_t f;
        std::string got;
        int r = 1;
        // A result of 1 means more bytes are wanted, and any other value ends the reply. The loop
        // stops there, so f.reply_text shows how much had been taken in when the refusal came.
        for (size_t at = 0; at < reply.size() && r == 1; at += 1023) {
            const std::string piece = reply.substr(at, 1023);
            r = UpdateSvcImpl::UpdateServer::i_frame(f, piece.data(), static_cast<uint32_t>(piece.size()), got);
        }
        EXPECT_EQ(r, websvc::k_err_bad_reply) << what;
        // Of the 1048593 bytes in the oversized head, at most 65536 may have been kept.
        EXPECT_LE(f.reply_text.size(), 64u << 10) << what << ": refused as soon as it could be";
    }
}

TEST_F(UpdateQueryTest, AReleaseDuringTheQueryStillAnswersOnce)
{
    sim.setUpdateKind(SoapServiceSim::UpdateKind::no_length);
    // The short second limit bounds the wait on a reply that never states its length, so the test
    // ends soon either way.
    svc.x_self()->impl->server()->set_timeouts(2000, 200);
    answers_t<int> done;
    bas::callback<void(int, _ZQUpdateInfo)> cb([&](int code, _ZQUpdateInfo) { done.callback()(code); });
    updatesvc_r::vtbl()->get_update_info(svc.x_self(), "127.0.0.1", sim.port(), 3, "1.0.2", "", cb);
    cb = bas::callback<void(int, _ZQUpdateInfo)>(); // the query holds the caller's callback
    // Released right after the start, so the query has to finish without the owner's handle.
    svc.release();
    ASSERT_TRUE(done.wait());
    // wait() returns at the first answer; the pause gives a wrongly sent second one time to arrive
    // before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done.count(), 1u);
    // The released handle can take a new instance.
    EXPECT_TRUE(svc.x_new_instance());
}

TEST(UpdateFramingTest, AReplySplitAnywhereCompletesOnlyWithTheWholeBody)
{
    const std::string body = "<UpdateInfo><Name>n</Name></UpdateInfo>";
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    // The first cut visits each position in the reply, inside the status line, the header names,
    // the blank line and the body. The second moves in steps of 7 to keep the number of runs down.
    for (size_t a = 1; a < reply.size(); ++a) {
        for (size_t b = a; b < reply.size(); b += 7) {
            UpdateSvcImpl::UpdateServer::framing_t f;
            std::string got;
            std::string parts[3] = {reply.substr(0, a), reply.substr(a, b - a), reply.substr(b)};
            int r = 1;
            for (int i = 0; i < 3; ++i) {
                // When b equals a the middle piece is empty; it is skipped, which also covers
                // replies cut in two.
                if (parts[i].empty())
                    continue;
                ASSERT_EQ(r, 1) << a << " " << b; // nothing completes early
                r = UpdateSvcImpl::UpdateServer::i_frame(f, parts[i].data(), static_cast<uint32_t>(parts[i].size()), got);
            }
            ASSERT_EQ(r, 0) << a << " " << b;
            ASSERT_EQ(got, body);
        }
    }
    // A blank line before the Content-Length value, and a 404.
    UpdateSvcImpl::UpdateServer::framing_t f;
    std::string got;
    const std::string early = "HTTP/1.1 200 OK\r\nContent-Length\r\n\r\n";
    EXPECT_EQ(UpdateSvcImpl::UpdateServer::i_frame(f, early.data(), static_cast<uint32_t>(early.size()), got),
              websvc::k_err_bad_reply);
    // A new state is used because f has already ended with an error.
    UpdateSvcImpl::UpdateServer::framing_t g;
    const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc";
    // The reply is framed in full, and its status is returned in place of 0.
    EXPECT_EQ(UpdateSvcImpl::UpdateServer::i_frame(g, missing.data(), static_cast<uint32_t>(missing.size()), got), 404);
}

TEST(UpdateRecordTest, FieldsAreCutAndTheFileListMovesWithACopy)
{
    sdk_init();
    // This name and the other texts below are longer than their fields. They are cut, to 255 or 19
    // characters, and still terminated, and the record is accepted.
    const std::string long_name(300, 'n');
    const std::string text = "<UpdateInfo><Name>" + long_name + "</Name><Version>" + std::string(40, 'v') +
                             "</Version><Importance>-3</Importance><ForceUpdate>true</ForceUpdate>"
                             "<Files><F Name=\"" + std::string(600, 'a') + "\">x</F><G Name=\"b\">y</G></Files></UpdateInfo>";
    _ZQUpdateInfo info;
    ASSERT_EQ(UpdateSvcImpl::read_update_info(text.c_str(), info), 0);
    EXPECT_EQ(std::strlen(info.Name), 255u);
    // Texts are kept as sent, blanks and line breaks included.
    _ZQUpdateInfo notes;
    ASSERT_EQ(UpdateSvcImpl::read_update_info("<UpdateInfo><ReleaseNotes>\r\n  1. fixes\r\n  2.  more  </ReleaseNotes></UpdateInfo>", notes), 0);
    EXPECT_STREQ(notes.ReleaseNotes, "\r\n  1. fixes\r\n  2.  more  ");
    EXPECT_EQ(std::strlen(info.Version), 19u);
    EXPECT_EQ(+info.Importance, -3); // packed fields are read by value
    EXPECT_EQ(+info.ForceUpdate, 1);
    ASSERT_EQ(+info.FileCount, 2);
    EXPECT_EQ(std::strlen(info.Files[0].Name), 255u);
    // The children of Files count as entries whatever their element is called: F and G both do.
    EXPECT_STREQ(info.Files[1].Value, "y");
    UpdateFileEntry* files = info.Files;
    // Copying takes the list away from the source and leaves null there, so one record owns it at
    // a time. Read info.Files before passing the record on, not after.
    _ZQUpdateInfo copy(info);
    EXPECT_TRUE(copy.Files == files);
    EXPECT_TRUE(info.Files == nullptr);
    _ZQUpdateInfo assigned;
    // Assignment hands the list over in the same way.
    assigned = copy;
    EXPECT_TRUE(assigned.Files == files);
    EXPECT_TRUE(copy.Files == nullptr);
    // Files without children, and a body that is no XML.
    _ZQUpdateInfo empty;
    // A Files element with no entries refuses the whole record, although its Name is readable.
    EXPECT_EQ(UpdateSvcImpl::read_update_info("<UpdateInfo><Name>a</Name><Files/></UpdateInfo>", empty), websvc::k_err_bad_reply);
    // A body that is only an integer is returned as the code, sign included and without the white
    // space around it.
    EXPECT_EQ(UpdateSvcImpl::read_update_info("  -12\r\n", empty), -12);
}

// Each file takes a fixed entry however few bytes name it: a list holds at
// most as many as any list reply's records, one more refuses the reply.
TEST(UpdateRecordTest, AFileListPastTheRecordCapIsRefused)
{
    sdk_init();
    // Builds a record with n files that have neither name nor value, at four bytes of text each.
    auto files = [](int n) {
        std::string text = "<UpdateInfo><Name>a</Name><Files>";
        for (int i = 0; i < n; ++i)
            text += "<F/>";
        return text + "</Files></UpdateInfo>";
    };
    _ZQUpdateInfo info;
    // The cap itself is still allowed; the limit is crossed only by the entry after it.
    ASSERT_EQ(UpdateSvcImpl::read_update_info(files(ServiceImpl::k_max_records).c_str(), info), 0);
    EXPECT_EQ(+info.FileCount, ServiceImpl::k_max_records);
    _ZQUpdateInfo past;
    EXPECT_EQ(UpdateSvcImpl::read_update_info(files(ServiceImpl::k_max_records + 1).c_str(), past), websvc::k_err_bad_reply);
    // A refused list leaves nothing behind: no pointer, and a count of 0 rather than the entries
    // read so far.
    EXPECT_TRUE(past.Files == nullptr);
    EXPECT_EQ(+past.FileCount, 0);
}

} // namespace
