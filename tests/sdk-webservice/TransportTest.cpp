// The HTTP transport against the loopback SOAP service: queueing, connection
// reuse, framing of replies, faults, cookies, failures and cancellation.

#include "WebsvcTestSupport.h"

#include "bas/CXml.h"
#include "bas/mem.h"
#include "server/ServerImpl.h"
#include "server/ServiceImpl.h"

#include <atomic>
#include <memory>
#include <sstream>

using peers::SoapServiceSim;
using namespace ws_test;

namespace {

// Drives the transport object against a SOAP server simulated on the loopback address, and feeds
// its reply reader directly. A test queues scripted replies in the simulator, posts envelopes, and
// waits until texts_t has collected the answers that arrive on another thread. It then compares
// those answers with the requests the simulator recorded. Scripts are used up in order, one per
// request, and a request without a script gets the demo answer, so pushes and posts must stay in
// step. The encoded envelope goes straight to post_message and is never freed by the tests.
char* body_for(const char* op, MSG_TYPE_ type = MSG_TYPE_CLIENT)
{
    CXml xml;
    ServiceImpl::build_envelope(op, xml, type);
    return xml.encode();
}


// Answers of the transport, the text copied while it is valid.
class texts_t {
public:
    // The callback holds a pointer to this object, so the collector must live until its last
    // answer is in; the tests ensure that by waiting for the full number. The tag tells which post
    // an answer belongs to, since answers are stored in order of arrival.
    ServerImpl::reply_cb callback(int tag = 0)
    {
        return ServerImpl::reply_cb([this, tag](unsigned int code, const char* text) {
            std::lock_guard<std::mutex> g(lock_);
            got_.push_back({tag, code, text != nullptr, text ? text : ""});
            changed_.notify_all();
        });
    }
    struct one {
        int tag;
        unsigned int code;
        // Keeps a null text apart from an empty one, because text is "" in both cases.
        bool has_text;
        std::string text;
    };
    // Waits until n answers have arrived in total since the object was made, not n further ones.
    // It returns false after k_wait_ms, so a lost answer fails the test and does not hang it.
    bool wait(size_t n)
    {
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::milliseconds(k_wait_ms), [&] { return got_.size() >= n; });
    }
    // Returns a copy made under the lock, so the caller can go through it while further answers
    // come in.
    std::vector<one> all()
    {
        std::lock_guard<std::mutex> g(lock_);
        return got_;
    }

private:
    // Guards got_, which the callbacks fill while the test thread reads it.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<one> got_;
};

// Gives each test a running simulator and a transport pointed at it, with a clock the test sets by
// hand. Nothing has to sleep for the keep time to run out.
class TransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(sim.start());
        // The object comes from the library's own allocator and is given back with release(), not
        // with delete.
        server = mem_create_object<ServerImpl>();
        ASSERT_NE(server, nullptr);
        server->set_addr("127.0.0.1", sim.port());
        // The clock reads the fixture's now, so time stands still at 1000 until a test changes it.
        server->set_clock([this] { return now.load(); });
    }
    void TearDown() override
    {
        // server is still null when SetUp stopped at an earlier assertion. It is released before
        // the simulator stops, so the transport goes first and its peer after it.
        if (server)
            server->release();
        sim.stop();
    }
    void post(const char* op, texts_t& t, int tag = 0, MSG_TYPE_ type = MSG_TYPE_CLIENT)
    {
        server->post_message(op, body_for(op, type), t.callback(tag), type);
    }
    // Gives the connection number of each request in order of arrival, counted from 0. Equal
    // neighbours mean that a connection was reused: {0, 0, 1} is two requests on the first
    // connection and one on a second.
    std::vector<int> connections()
    {
        std::vector<int> ids;
        for (const auto& r : sim.requests())
            ids.push_back(r.connection);
        return ids;
    }

    SoapServiceSim sim;
    ServerImpl* server = nullptr;
    // Atomic because the transport may read the clock on its own thread while the test sets it.
    std::atomic<int64_t> now{1000};
};

// Three requests are posted without waiting in between. Answers and recorded operations must both
// follow the posting order, and the head of each request must carry the path, host and platform
// text that were set.
TEST_F(TransportTest, RequestsRunOneAtATimeInPostingOrderWithAValidHead)
{
    texts_t t;
    server->set_plat_info("iPhone", "iOS 17", "ZQ/3.0");
    server->set_plat_info("ignored", nullptr, "ignored"); // one null text changes nothing
    post("GetTime", t, 1);
    post("Version", t, 2);
    post("GetMyIP", t, 3);
    ASSERT_TRUE(t.wait(3));
    auto got = t.all();
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].tag, i + 1);
        EXPECT_EQ(got[i].code, 0u);
        // The text handed on starts with the CR LF of the head end.
        EXPECT_EQ(got[i].text.rfind("\r\n<?xml", 0), 0u) << got[i].text.substr(0, 20);
    }
    EXPECT_NE(got[0].text.find("2026-12-12 10:00:00"), std::string::npos);
    EXPECT_EQ(sim.operations(), (std::vector<std::string>{"GetTime", "Version", "GetMyIP"}));
    for (const auto& r : sim.requests()) {
        EXPECT_EQ(r.problem, "") << r.op;
        EXPECT_EQ(r.request_line, "POST /Service/Clientex.asmx HTTP/1.1");
        EXPECT_EQ(r.host, "127.0.0.1");
        // The three texts of the first set_plat_info call joined by blanks. The second call held a
        // null and so replaced none of them.
        EXPECT_EQ(r.user_agent, "iPhone iOS 17 ZQ/3.0");
        // No reply has set a cookie yet, so no request carries one.
        EXPECT_EQ(r.cookie, "");
    }
}

TEST_F(TransportTest, KeepTimeReusesTheConnectionForThirtySecondsFromTheConnect)
{
    texts_t t;
    server->set_keep_time(30);
    // With a keep time of 30, the connection made at 1000 serves the requests at 1010 and 1020. At
    // 1031 it is 31 seconds old and is replaced.
    for (int64_t at : {1000, 1010, 1020, 1031}) {
        now = at;
        // wait() counts from the start of the test, so the goal is one more than the answers
        // already there. Waiting in each round also keeps now from moving before the request has
        // used it.
        size_t before = t.all().size();
        post("GetTime", t);
        ASSERT_TRUE(t.wait(before + 1));
    }
    // The request 31 s after the connect connects anew, though the
    // connection was used 11 s before.
    EXPECT_EQ(connections(), (std::vector<int>{0, 0, 0, 1}));
}

TEST_F(TransportTest, WithoutKeepTimeEveryRequestConnectsAnew)
{
    texts_t t;
    post("GetTime", t);
    post("GetTime", t);
    ASSERT_TRUE(t.wait(2));
    // Both requests were queued together, yet the second does not take over the first one's
    // connection.
    EXPECT_EQ(connections(), (std::vector<int>{0, 1}));
}

// Posts a token request between two ordinary ones and checks path, SOAP action and connection of
// each.
TEST_F(TransportTest, TokenRequestsGoToTheTokenHostOnAConnectionOfTheirOwn)
{
    texts_t t;
    server->set_keep_time(30);
    server->set_token_addr("127.0.0.1", sim.port());
    post("GetTime", t, 1);
    post("SaveDeviceToken", t, 2, MSG_TYPE_TOKEN);
    post("GetTime", t, 3);
    ASSERT_TRUE(t.wait(3));
    for (const auto& a : t.all())
        EXPECT_EQ(a.code, 0u);
    // The third request opens connection 2 although 0 was made within the keep time: after the
    // token request the earlier connection is not taken up again.
    EXPECT_EQ(connections(), (std::vector<int>{0, 1, 2}));
    auto reqs = sim.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].request_line, "POST /TokenService.asmx HTTP/1.1");
    EXPECT_EQ(reqs[1].soap_action, std::string("\"") + websvc::k_token_ns + "SaveDeviceToken\"");
    EXPECT_EQ(reqs[1].problem, "");
}

// Covers four ways in which a reply can end when the reader has no simple end of stream to rely
// on. The replies are scripted first to last, and got[i] is the answer to the post with tag i + 1.
TEST_F(TransportTest, RepliesCompleteByEnvelopeEndHtmlEndOrCloseAfterTrailingCrLf)
{
    server->set_watchdog_times(2000, 1500);
    texts_t t;
    // In 7-byte pieces: a first read shorter than any end marker goes on.
    SoapServiceSim::Script pieces;
    pieces.pieces = 7;
    sim.push(pieces);
    post("Version", t, 1);
    // The envelope, then CR LF, then the server closes.
    SoapServiceSim::Script trailing;
    trailing.trailing_crlf = true;
    sim.push(trailing);
    post("Version", t, 2);
    // An HTML error page ending in "</html>" CR LF on a connection kept open.
    SoapServiceSim::Script html;
    html.kind = SoapServiceSim::Kind::html_error;
    html.status = 503;
    sim.push(html);
    post("Version", t, 3);
    // The envelope and CR LF on a connection kept open, without a length:
    // the end marker followed by white space completes it.
    SoapServiceSim::Script open;
    open.kind = SoapServiceSim::Kind::raw;
    open.text = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" +
                SoapServiceSim::envelope("Version", "1", websvc::k_service_ns) + "\r\n";
    sim.push(open);
    post("Version", t, 4);
    ASSERT_TRUE(t.wait(4));
    auto got = t.all();
    EXPECT_EQ(got[0].code, 0u);
    EXPECT_NE(got[0].text.find("<VersionResult>3.2.1</VersionResult>"), std::string::npos);
    EXPECT_EQ(got[1].code, 0u);
    EXPECT_NE(got[1].text.find("3.2.1"), std::string::npos);
    // The page is read to its end, but status 503 makes the request fail, and the page's text is
    // not passed to the callback.
    EXPECT_EQ(got[2].code, static_cast<unsigned>(websvc::k_err_status));
    EXPECT_FALSE(got[2].has_text);
    EXPECT_EQ(got[3].code, 0u);
    EXPECT_NE(got[3].text.find("<VersionResult>1</VersionResult>"), std::string::npos);
}

// A reply with a length or in chunks completes when its body is in, even
// with bytes after the envelope on a kept connection; the request queued
// behind it does not wait for the server's idle close.
TEST_F(TransportTest, RepliesWithALengthOrChunksCompleteWithTheirBody)
{
    server->set_watchdog_times(2000, 60000); // a reply left waiting would outlast the test
    const std::string envelope = SoapServiceSim::envelope("Version", "7", websvc::k_service_ns);
    const std::string padded = envelope + "\r\n";
    std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Cuts the body into chunks of 50 bytes, the last one shorter. Chunk sizes are hexadecimal, so
    // a full chunk is announced as "32". The first size line also carries an extension, which the
    // reader must skip.
    for (size_t at = 0; at < padded.size(); at += 50) {
        const std::string part = padded.substr(at, 50);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", part.size());
        chunked += std::string(size) + (at == 0 ? ";name=value" : "") + "\r\n" + part + "\r\n";
    }
    // The zero chunk ends the body, one trailer line follows, and the blank line ends the reply.
    chunked += "0\r\nX-Trailer: 1\r\n\r\n";
    struct case_t {
        const char* what;
        std::string reply;
        size_t pieces;
    };
    const case_t cases[] = {
        {"length, CR LF after the envelope", SoapServiceSim::httpReply(200, "OK", "text/xml", padded, {}), 0},
        {"length, in 5-byte pieces", SoapServiceSim::httpReply(200, "OK", "text/xml", padded, {}), 5},
        {"chunks", chunked, 0},
        {"chunks in 3-byte pieces", chunked, 3},
    };
    texts_t t;
    int tag = 0;
    for (const case_t& c : cases) {
        SoapServiceSim::Script s;
        s.kind = SoapServiceSim::Kind::raw;
        s.text = c.reply;
        s.pieces = c.pieces;
        sim.push(s);
        post("Version", t, ++tag);
    }
    post("Version", t, ++tag); // the demo answer, queued behind them
    ASSERT_TRUE(t.wait(5));
    auto got = t.all();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(got[i].code, 0u);
        // The leading CR LF is the end of the head. Chunk sizes, the extension and the trailer
        // must not show up in the text.
        EXPECT_EQ(got[i].text, "\r\n" + padded) << "the body handed on whole, chunks joined";
    }
    EXPECT_EQ(got[4].code, 0u);
    EXPECT_NE(got[4].text.find("3.2.1"), std::string::npos);
}

// Feeds a reply in two parts, cut at each possible place, so that no state of the reader depends
// on a line or a chunk arriving whole.
TEST(ReplyReaderTest, AReplySplitAnywhereCompletesOnceWithItsBody)
{
    const std::string body = "<a>x</a>\r\n";
    const std::string with_length = "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // The chunks hold 4 and 6 bytes, "<a>x" and "</a>" with its CR LF, which together are the 10
    // bytes of body. The Content-Length of 99 must give way to the chunked coding; a reader that
    // followed it would wait for bytes that never come. Header names and the word "Chunked" are
    // written in mixed case because neither is case-sensitive.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 99\r\n\r\n"
                                "4\r\n<a>x\r\n6;e=1\r\n</a>\r\n\r\n0\r\n\r\n";
    for (const std::string& reply : {with_length, chunked}) {
        // Runs from 1 to size - 1, so neither part is empty. The first part always lacks at least
        // one byte, and the reader must therefore ask for more.
        for (size_t a = 1; a < reply.size(); ++a) {
            ServerImpl::reply_reader_t r;
            r.reset();
            ASSERT_EQ(r.feed(reply.data(), a), ServerImpl::reply_reader_t::more) << a;
            ASSERT_EQ(r.feed(reply.data() + a, reply.size() - a), ServerImpl::reply_reader_t::complete) << a;
            const std::string& text = r.text();
            // The reader's text still includes the head, so the body is what follows the first
            // blank line.
            ASSERT_EQ(text.substr(text.find("\r\n\r\n") + 4), body) << a;
        }
    }
    struct bad_t {
        const char* what;
        std::string reply;
        ServerImpl::reply_reader_t::state_t state;
    };
    // These replies can never become valid, so the reader must report failure at once and not ask
    // for more. In the second row the size says 2, so "cd" stands where the CR LF belongs. The
    // length 18446744073709551616 is 2 to the power of 64, which would wrap to 0 in an unchecked
    // 64-bit sum.
    const bad_t cases[] = {
        {"a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n",
         ServerImpl::reply_reader_t::failed},
        {"a chunk without its CR LF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n",
         ServerImpl::reply_reader_t::failed},
        {"a chunk larger than any reply", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFF\r\n",
         ServerImpl::reply_reader_t::failed},
        {"a length larger than any reply", "HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n",
         ServerImpl::reply_reader_t::failed},
        // A length that cannot be read leaves the body's end unknown, markers or not.
        {"an unreadable length before a marker", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n<soap:Envelope>",
         ServerImpl::reply_reader_t::failed},
        {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n<a/>", ServerImpl::reply_reader_t::failed},
        {"a length past 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n<a/>",
         ServerImpl::reply_reader_t::failed},
        {"an empty length", "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n<a/>", ServerImpl::reply_reader_t::failed},
    };
    for (const bad_t& c : cases) {
        ServerImpl::reply_reader_t r;
        r.reset();
        EXPECT_EQ(r.feed(c.reply.data(), c.reply.size()), c.state) << c.what;
    }
}

// Trailer lines after the last chunk are read once each and bounded: a
// server that keeps sending them fails the reply instead of holding it.
TEST(ReplyReaderTest, TrailerLinesAfterTheLastChunkAreBounded)
{
    // One chunk of 8 bytes and the zero chunk. The blank line that ends the reply is left off, so
    // each case can put its trailers before it.
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n<a>x</a>\r\n0\r\n";
    // Adds whole lines as long as they fit, so the result never exceeds bytes but may fall up to 9
    // short: trailers(100) is ten lines, and trailers(105) is the same ten. That is why the case
    // past the bound asks for 20 more; at 10 more it could still end exactly on the bound.
    auto trailers = [](size_t bytes) {
        std::string t;
        while (t.size() + 10 <= bytes)
            t += "X-Tr: 12\r\n"; // 10 bytes a line
        return t;
    };
    struct {
        const char* what;
        std::string reply;
        ServerImpl::reply_reader_t::state_t state;
    } const cases[] = {
        {"a few trailer lines", head + trailers(100) + "\r\n", ServerImpl::reply_reader_t::complete},
        {"trailers up to the bound", head + trailers(ServerImpl::k_max_trailer_bytes) + "\r\n",
         ServerImpl::reply_reader_t::complete},
        {"trailers past the bound", head + trailers(ServerImpl::k_max_trailer_bytes + 20) + "\r\n",
         ServerImpl::reply_reader_t::failed},
        {"a trailer line without an end", head + std::string(ServerImpl::k_max_trailer_bytes + 1, 'x'),
         ServerImpl::reply_reader_t::failed},
    };
    for (const auto& c : cases) {
        // The verdict must not depend on how the bytes arrive: in blocks, in 7-byte pieces that
        // split the 10-byte lines, or in one go.
        for (size_t piece : {size_t(1024), size_t(7), c.reply.size()}) {
            ServerImpl::reply_reader_t r;
            r.reset();
            ServerImpl::reply_reader_t::state_t state = ServerImpl::reply_reader_t::more;
            // Stops feeding as soon as the reader has decided, since a failure may come before the
            // last piece.
            for (size_t at = 0; at < c.reply.size() && state == ServerImpl::reply_reader_t::more; at += piece)
                state = r.feed(c.reply.data() + at, std::min(piece, c.reply.size() - at));
            EXPECT_EQ(state, c.state) << c.what << ", pieces of " << piece;
            if (state == ServerImpl::reply_reader_t::complete) {
                // The trailer lines are read but do not become part of the body.
                EXPECT_EQ(r.text().substr(r.text().find("\r\n\r\n") + 4), "<a>x</a>") << c.what;
            }
        }
    }
}

// A fault reply causes two calls: the fault callback gets the body, then the request's own
// callback gets an error code and no text. The order matters to a caller that reads the
// description once its request has failed.
TEST_F(TransportTest, FaultBodyReachesTheFaultHandlerBeforeTheRequestFails)
{
    std::mutex m;
    std::vector<std::string> events;
    server->set_fault_callback(ServerImpl::fault_cb([&](int code, const char* text) {
        std::lock_guard<std::mutex> g(m);
        // Four characters are enough to show that the body is handed on with the blank line that
        // ends the head still in front of it.
        events.push_back("fault " + std::to_string(code) + " " + std::string(text).substr(0, 4));
    }));
    SoapServiceSim::Script fault;
    fault.kind = SoapServiceSim::Kind::fault;
    fault.text = "boom";
    sim.push(fault);
    std::atomic<bool> done{false};
    server->post_message("Version", body_for("Version"), ServerImpl::reply_cb([&](unsigned int code, const char* text) {
                             std::lock_guard<std::mutex> g(m);
                             events.push_back("reply " + std::to_string(code) + (text ? " text" : " null"));
                             // Set as the last step of the second callback, so both events are
                             // recorded once the test sees it.
                             done = true;
                         }),
                         MSG_TYPE_CLIENT);
    ASSERT_TRUE(wait_until([&] { return done.load(); }));
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(events, (std::vector<std::string>{"fault " + std::to_string(websvc::k_err_fault_body) + " \r\n\r\n",
                                                "reply " + std::to_string(websvc::k_err_status) + " null"}));
}

// Follows the cookie through five requests: two around a reply that sets just a session id, the
// login, one after the login, and one after clear_cookies().
TEST_F(TransportTest, CookiesKeepTheLoginCookieButNotTheSessionId)
{
    texts_t t;
    // A head whose only cookie is the session id keeps both slots empty.
    SoapServiceSim::Script session_only;
    session_only.kind = SoapServiceSim::Kind::raw;
    session_only.text = SoapServiceSim::httpReply(200, "OK", "text/xml", SoapServiceSim::envelope("GetTime", "x", websvc::k_service_ns),
                                                  {"Set-Cookie: ASP.NET_SessionId=abc; path=/"});
    sim.push(session_only);
    post("GetTime", t);
    post("GetTime", t);
    ASSERT_TRUE(t.wait(2));
    // A login sets the session id and the login cookie after it.
    CXml xml;
    ServiceImpl::build_envelope("AuthenticateV2", xml, MSG_TYPE_CLIENT);
    // new_child() leads to the new element, so get_parent() steps back up; without it, pass would
    // be nested inside name.
    xml.new_child("name", "demo").get_parent().new_child("pass", "demo123").get_parent();
    server->post_message("AuthenticateV2", xml.encode(), t.callback(), MSG_TYPE_CLIENT);
    post("GetTime", t);
    // The cookies are cleared only after this answer is in. Clearing earlier could take the cookie
    // from a request still in the queue.
    ASSERT_TRUE(t.wait(4));
    server->clear_cookies();
    post("GetTime", t);
    ASSERT_TRUE(t.wait(5));
    auto reqs = sim.requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[1].cookie, "");
    EXPECT_EQ(reqs[2].cookie, "");
    // The value after "Cookie:", its leading blank kept.
    EXPECT_EQ(reqs[3].cookie, " .ZQAUTH=t1; path=/");
    EXPECT_EQ(reqs[4].cookie, "");
}

// The main host's login cookie never goes to the token host (nor the token
// host's to the main host), and a cookie value holding a control byte is
// dropped rather than sent on.
TEST_F(TransportTest, EachHostGetsOnlyItsOwnCookiesAndNoControlBytes)
{
    texts_t t;
    server->set_token_addr("localhost", sim.port());
    CXml xml;
    ServiceImpl::build_envelope("AuthenticateV2", xml, MSG_TYPE_CLIENT);
    xml.new_child("name", "demo").get_parent().new_child("pass", "demo123").get_parent();
    server->post_message("AuthenticateV2", xml.encode(), t.callback(), MSG_TYPE_CLIENT); // sets .ZQAUTH=t1
    // The login must have its demo answer before the next script is pushed, or it would use up the
    // script meant for the token request.
    ASSERT_TRUE(t.wait(1));
    SoapServiceSim::Script token_cookie;
    token_cookie.kind = SoapServiceSim::Kind::raw;
    token_cookie.text = SoapServiceSim::httpReply(
        200, "OK", "text/xml", SoapServiceSim::envelope("SaveDeviceToken", "1", websvc::k_token_ns),
        {"Set-Cookie: tok=1"});
    sim.push(token_cookie);
    post("SaveDeviceToken", t, 0, MSG_TYPE_TOKEN);
    post("GetTime", t);
    post("SaveDeviceToken", t, 0, MSG_TYPE_TOKEN);
    // Requests 0 to 3 are now the login, a token request that receives tok=1, an ordinary one, and
    // a second token request. Waiting here also keeps the forged script for the GetTime that
    // follows.
    ASSERT_TRUE(t.wait(4));
    // A value with a lone LF (the rest of a forged header line after it).
    SoapServiceSim::Script forged;
    forged.kind = SoapServiceSim::Kind::raw;
    forged.text = SoapServiceSim::httpReply(200, "OK", "text/xml",
                                            SoapServiceSim::envelope("GetTime", "x", websvc::k_service_ns),
                                            {"Set-Cookie: a=b\nX-Forged: 1"});
    sim.push(forged);
    post("GetTime", t);
    post("GetTime", t);
    ASSERT_TRUE(t.wait(6));
    auto reqs = sim.requests();
    ASSERT_EQ(reqs.size(), 6u);
    EXPECT_EQ(reqs[1].op, "SaveDeviceToken");
    EXPECT_EQ(reqs[1].cookie, "") << "the login cookie stays with the main host";
    EXPECT_EQ(reqs[2].cookie, " .ZQAUTH=t1; path=/");
    EXPECT_EQ(reqs[3].cookie, " tok=1") << "the token host gets its own";
    EXPECT_EQ(reqs[5].cookie, " .ZQAUTH=t1; path=/") << "the forged value is dropped, the kept one stays";
    // Looks for the forged name in the raw head and among the parsed headers, so it is found
    // whether it came through as part of a value or as a line of its own.
    EXPECT_EQ(reqs[5].head.find("X-Forged"), std::string::npos);
    EXPECT_EQ(reqs[5].headers.count("X-Forged"), 0u);
}

TEST_F(TransportTest, EmptyReplyAndStallFailWithTheirCodes)
{
    // Cuts the limit for a reply to 300 ms, so the stalled request fails quickly.
    server->set_watchdog_times(2000, 300);
    texts_t t;
    SoapServiceSim::Script close;
    close.kind = SoapServiceSim::Kind::close;
    sim.push(close);
    post("GetTime", t, 1);
    SoapServiceSim::Script stall;
    stall.kind = SoapServiceSim::Kind::stall;
    sim.push(stall);
    post("GetTime", t, 2);
    post("GetTime", t, 3); // the next request connects anew and succeeds
    ASSERT_TRUE(t.wait(3));
    auto got = t.all();
    // A connection closed without a byte counts as a bad reply; silence on an open connection
    // counts as a timeout.
    EXPECT_EQ(got[0].code, static_cast<unsigned>(websvc::k_err_bad_reply));
    EXPECT_EQ(got[1].code, static_cast<unsigned>(websvc::k_err_timeout));
    EXPECT_EQ(got[2].code, 0u);
}

TEST_F(TransportTest, ConnectFailureIsATransportError)
{
    texts_t t;
    // TearDown stops the simulator again, so stop() must accept a second call.
    sim.stop(); // nothing listens on the port any more
    post("GetTime", t);
    ASSERT_TRUE(t.wait(1));
    EXPECT_EQ(t.all()[0].code, static_cast<unsigned>(websvc::k_err_transport));
}

// Cancels while one request is being answered and three are waiting. The waiting ones fail at
// once, and the running one still gets its reply.
TEST_F(TransportTest, CancelAnswersEveryQueuedRequestOnceInOrderAndLetsTheCurrentOneFinish)
{
    texts_t t;
    SoapServiceSim::Script slow;
    slow.pieces = 1; // about a millisecond per byte: the request stays in progress
    sim.push(slow);
    post("GetTime", t, 0);
    // The first request must have reached the server before the others are posted. If it were
    // still queued, cancel() would answer it with k_err_cancelled too.
    ASSERT_TRUE(sim.waitRequests(1));
    post("Version", t, 1);
    post("Version", t, 2);
    post("Version", t, 3);
    server->cancel();
    ASSERT_TRUE(t.wait(4));
    // Leaves time for a second answer to the same request to show up; the exact count below would
    // then fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto got = t.all();
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].tag, i + 1);
        EXPECT_EQ(got[i].code, static_cast<unsigned>(websvc::k_err_cancelled));
    }
    // The running request was posted first but is answered last, because its reply is still coming
    // in when the others are cancelled.
    EXPECT_EQ(got[3].tag, 0);
    EXPECT_EQ(got[3].code, 0u);
    EXPECT_EQ(sim.operations(), (std::vector<std::string>{"GetTime"}));
}

// A callback bound to a strand runs later than the transport's own call, when the reply buffer may
// already hold another reply. The text must therefore be copied for it.
TEST_F(TransportTest, AStrandBoundCallbackGetsItsOwnCopyOfTheText)
{
    strand_r strand;
    ASSERT_TRUE(strand.x_new_instance());
    texts_t t;
    ServerImpl::reply_cb cb = t.callback();
    cb.set_strand(strand);
    server->post_message("GetTime", body_for("GetTime"), cb, MSG_TYPE_CLIENT);
    post("Version", t); // the transport's reply buffer is reused meanwhile
    ASSERT_TRUE(t.wait(2));
    bool saw_time = false;
    // The two answers arrive by different routes, so their order is not fixed and the time is
    // searched for in both.
    for (const auto& a : t.all())
        saw_time = saw_time || a.text.find("<GetTimeResult>2026-12-12 10:00:00</GetTimeResult>") != std::string::npos;
    EXPECT_TRUE(saw_time);
    // Released after both answers are in, so no callback is still waiting on the strand.
    strand.release();
}

} // namespace

namespace {

// Raw replies whose head promises more than the connection brings, or that
// cannot be read as one HTTP reply: each fails, none is handed on as text.
TEST_F(TransportTest, BrokenFramingFailsAndIsNeverHandedOnAsAReply)
{
    server->set_watchdog_times(2000, 60000); // a reply left waiting would outlast the test
    const std::string envelope = SoapServiceSim::envelope("Version", "7", websvc::k_service_ns);
    const std::string len = std::to_string(envelope.size());
    struct case_t {
        const char* what;
        std::string bytes;
        bool close_after;
        unsigned code; // 0: handed on with the envelope
    };
    const unsigned transport = websvc::k_err_transport, status = websvc::k_err_status;
    // Framing that cannot be trusted to be whole gives the transport error, while a complete reply
    // with an unsuitable status line gives the status error. The 404 row carries "200 OK" in its
    // reason, so the code must be read from its own place in the line and not searched for. Two
    // lengths are accepted if they agree.
    const case_t cases[] = {
        {"body cut before its Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(envelope.size() + 500) +
                                                   "\r\n\r\n" + envelope, true, transport},
        {"chunked body closed before its last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + [&] {
             // The size line is hexadecimal. The whole envelope is one complete chunk, so the
             // missing zero chunk is the sole defect.
             std::ostringstream hex;
             hex << std::hex << envelope.size();
             return hex.str();
         }() + "\r\n" + envelope + "\r\n", true, transport},
        {"two different Content-Lengths", "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\nContent-Length: 3\r\n\r\n" + envelope,
         true, transport},
        {"a Content-Length past 64 bits before the end markers",
         "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n" + envelope, true, transport},
        {"status line naming 200 OK in its reason", "HTTP/1.1 404 was 200 OK\r\nContent-Length: " + len + "\r\n\r\n" + envelope,
         false, status},
        {"status line that is only 200 OK", "200 OK\r\nContent-Length: " + len + "\r\n\r\n" + envelope, false, status},
        {"status code of four digits", "HTTP/1.1 2000 OK\r\nContent-Length: " + len + "\r\n\r\n" + envelope, false, status},
        // Controls: the same length twice, and a sound reply.
        {"the same Content-Length twice", "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\ncontent-length: " + len +
                                              "\r\n\r\n" + envelope, false, 0},
        {"a sound reply", "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\n\r\n" + envelope, false, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        SoapServiceSim::Script s;
        s.kind = SoapServiceSim::Kind::raw;
        s.text = c.bytes;
        s.close_after = c.close_after;
        sim.push(s);
        // A new collector for each case, so the answer at the front belongs to this script. The
        // wait below keeps it alive until its callback has run.
        texts_t t;
        post("Version", t);
        ASSERT_TRUE(t.wait(1));
        const auto got = t.all().front();
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.has_text, c.code == 0);
        if (c.code == 0)
            EXPECT_NE(got.text.find("<VersionResult>7</VersionResult>"), std::string::npos);
    }
}

// A reply without a length ends at its end marker even when white space
// follows it on a kept connection; the requests queued behind it do not wait
// for the whole-reply limit either.
TEST_F(TransportTest, EndMarkersFollowedByWhiteSpaceEndAReplyOnAKeptConnection)
{
    server->set_watchdog_times(2000, 600000); // waiting for the limit would outlast the test
    // The clock is never moved in this test, so the keep time cannot run out and a second
    // connection would mean that a reply was not ended properly.
    server->set_keep_time(30);
    const std::string tails[] = {"\r\n", "\r\n\r\n", " \t\r\n", "\n"};
    texts_t t;
    int tag = 0;
    for (const std::string& tail : tails) {
        SoapServiceSim::Script s;
        s.kind = SoapServiceSim::Kind::raw;
        // The version text is the request's own number, 0 to 3. White space left over from one
        // reply, or an answer given to the wrong request, would show as a wrong number.
        s.text = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" +
                 SoapServiceSim::envelope("Version", std::to_string(tag), websvc::k_service_ns) + tail;
        sim.push(s);
        post("Version", t, tag++);
    }
    SoapServiceSim::Script html;
    html.kind = SoapServiceSim::Kind::raw;
    html.text = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>x</body></html>\r\n";
    sim.push(html);
    post("Version", t, tag++);
    ASSERT_TRUE(t.wait(5));
    const auto got = t.all();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].code, 0u) << i;
        EXPECT_NE(got[i].text.find("<VersionResult>" + std::to_string(i) + "</VersionResult>"), std::string::npos) << i;
    }
    EXPECT_EQ(got[4].code, 0u);
    EXPECT_EQ(connections(), (std::vector<int>{0, 0, 0, 0, 0})) << "one kept connection";
}

// A cookie too long to keep is not kept nor sent: the one kept before goes
// on, and later requests carry only that.
TEST_F(TransportTest, ACookieLongerThanItsCapIsNotKept)
{
    const std::string envelope = SoapServiceSim::envelope("GetTime", "2026-12-12 10:00:00", websvc::k_service_ns);
    // Scripts a sound GetTime reply that sets the given cookie; it is pushed just before the post
    // that will receive it.
    auto with_cookie = [&](const std::string& value) {
        SoapServiceSim::Script s;
        s.kind = SoapServiceSim::Kind::raw;
        s.text = SoapServiceSim::httpReply(200, "OK", "text/xml", envelope, {"Set-Cookie: " + value});
        sim.push(s);
    };
    texts_t t;
    with_cookie("small=1");
    post("GetTime", t, 0);
    with_cookie("big=" + std::string(4u << 20, 'c'));
    post("GetTime", t, 1);
    with_cookie("edge=" + std::string(ServerImpl::k_max_cookie_bytes, 'e')); // one byte over with its blank
    post("GetTime", t, 2);
    post("GetTime", t, 3);
    ASSERT_TRUE(t.wait(4));
    for (const auto& a : t.all())
        EXPECT_EQ(a.code, 0u);
    const auto reqs = sim.requests();
    ASSERT_EQ(reqs.size(), 4u);
    // A cookie set by one reply shows first in the next request, so request 1 carries the cookie
    // of reply 0, and requests 2 and 3 show what replies 1 and 2 left.
    EXPECT_EQ(reqs[1].cookie, " small=1");
    EXPECT_EQ(reqs[2].cookie, " small=1") << "the 4 MB cookie was not kept";
    EXPECT_EQ(reqs[3].cookie, " small=1");
    for (const auto& r : reqs)
        EXPECT_LE(r.head.size(), 2 * ServerImpl::k_max_cookie_bytes + 1024);
}

} // namespace
