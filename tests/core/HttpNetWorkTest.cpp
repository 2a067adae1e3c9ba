// Record and photo uploads against the platform server peer: the photo
// description, the upload helper's verdicts, the chain of photos after their
// record, and who keeps whom alive.
#include "testsupport/ServerPathsCheck.h"
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/BNetworkHelper.h"
#include "Common/HttpConmiteDelegate.h"
#include "Common/HttpNetWork.h"
#include "Common/ImageUploadInfo.h"
#include "Model/StaticModel.h"
#include "os/FileManager.h"
#include "os/Json.h"
#include "os/Url.h"
#include "peers/ImageRoutes.h"
#include "peers/PlatformServer.h"
#include "testsupport/TestHome.h"
#include "ui/Image.h"
#include "ui/testing/Driver.h"

namespace {

namespace t = ui::testing;
using peers::Reply;

// The scale is 1.0, so a photo has w by h pixels and a test can recognise one by its pixel height
// after it has been encoded, sent and decoded again.
std::shared_ptr<ui::Image> photo(int w = 320, int h = 240) {
    return ui::Image::create({double(w), double(h)}, 1.0, ui::Color{0.2, 0.6, 0.4, 1});
}

// Counts the two verdicts separately instead of keeping a flag, so a test can tell one report from
// a missing or doubled one. Either verdict overwrites `last`.
struct Verdicts : HttpConmiteDelegate {
    int ok = 0, failed = 0;
    nlohmann::json last;
    void httpConmiteSucess(const nlohmann::json& reply) override { ++ok, last = reply; }
    void httpConmiteFail(const nlohmann::json& reply) override { ++failed, last = reply; }
};

// A complaint form's upload: the record first, then its photos one by one,
// each after the previous one was accepted (the order every upload screen follows).
class ComplaintUpload : public HttpConmiteDelegate, public std::enable_shared_from_this<ComplaintUpload> {
public:
    struct Slot {
        std::shared_ptr<ui::Image> image;
        std::string time, description;
    };
    // The front slot is the photo on its way. It is removed only once accepted, so after a refusal
    // the refused photo and those behind it are still here.
    std::vector<Slot> slots;
    std::string message;
    // Counts photos handed to the uploader, including the one under way. That makes it the
    // one-based number of the current photo, which the failure message quotes.
    int sent = 0;
    bool done = false;
    std::shared_ptr<BNetworkHelper> record = BNetworkHelper::create();
    std::shared_ptr<HttpNetWork> uploader = HttpNetWork::create();
    // The record's id as the server gave it, without spaces. It is empty until the record is
    // accepted, and each photo's description carries it, so no photo can go before the record's
    // reply.
    std::string owner;

    // The object must already be held by a shared_ptr, otherwise shared_from_this() throws
    // std::bad_weak_ptr. The delegate is set before the post because the reply's callback goes
    // straight on to submit the first photo.
    void start(const std::string& recordJson) {
        uploader->setHttpdelegate(shared_from_this());
        // The callback holds the form weakly, so a pending record post does not keep it alive. If
        // the form has gone by the time the reply comes, the reply is ignored.
        std::weak_ptr<ComplaintUpload> self = weak_from_this();
        record->postWithUrl(StaticModel::getServiceIP() + "port/complaint/add", recordJson, 30,
                            [self](const std::optional<std::string>& data, bool ok, const std::string& msg) {
                                auto me = self.lock();
                                if (!me) return;
                                // A reply without data is parsed as empty text, so it ends in the
                                // same failure branch as an unreadable one.
                                auto reply = data ? os::Json::parse(*data) : os::Json::parse("");
                                // The order matters: `*reply` may be read only after `reply.ok()`
                                // has been checked, and the short-circuiting || ensures that. A
                                // failed record ends the upload with `sent` still 0.
                                if (!ok || !reply.ok() || os::Json::text(*reply, "returnCode") != "0") {
                                    me->finish("提交失败");
                                    return;
                                }
                                std::string id = os::Json::text(*reply, "id");
                                // Removes every space, not just those at the ends: the fixture's "
                                // 88 " becomes "88", the value the photos must carry as Serverid.
                                std::erase(id, ' ');
                                me->owner = id;
                                me->next();
                            });
    }
    // One step of the chain, entered after the record and after each accepted photo. With no slots
    // left it reports success, so a record without photos finishes here at once.
    void next() {
        if (slots.empty()) {
            finish("提交成功");
            return;
        }
        const Slot& s = slots.front();
        ImageUploadInfo info{s.description, s.time, ImageUploadInfo::kComplaint, owner};
        ++sent;
        // The picture comes from the slot's image, so the file path argument stays empty. The
        // chain goes on from the delegate callbacks and not from here, which keeps a single photo
        // under way at a time.
        uploader->submit(ImageUploadInfo::formA(info.json()), s.image, std::nullopt, 1.0f);
    }
    // The accepted photo is dropped before next() runs, otherwise the same one would be sent
    // again. The check for emptiness covers a success that arrives when no slot is waiting, as
    // with a form made by upload(0).
    void httpConmiteSucess(const nlohmann::json&) override {
        if (!slots.empty()) slots.erase(slots.begin());
        next();
    }
    void httpConmiteFail(const nlohmann::json&) override { finish("第" + std::to_string(sent) + "张图片上传失败"); }
    // The message is stored before `done` is set, since the tests wait for `done` and then read
    // the message.
    void finish(std::string m) {
        message = std::move(m);
        done = true;
    }
};

// Each test gets its own running server, and StaticModel's service address is pointed at it, so
// addresses built by the code under test lead there.
class UploadTest : public testsupport::HomeTest {
protected:
    testsupport::MadeUpPaths madeUpPaths;  // the helpers' own tests use paths of their own
    UploadTest() {
        // An EXPECT and not an ASSERT, because GoogleTest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(server.start());
        routes = peers::ImageRoutes::install(server);
        StaticModel::setServiceIP(server.baseUrl());
        server.route("POST", "/port/complaint/add",
                     Reply::json({{"returnCode", "0"}, {"returnMsg", "成功"}, {"id", " 88 "}}));
    }
    // The service address is global state, so it is reset here; otherwise a later test would
    // inherit the address of a stopped server.
    ~UploadTest() override {
        server.stop();
        StaticModel::reset();
    }
    // Gives each photo its own height, time and caption so that order can be checked on arrival: i
    // = 1 makes a photo 201 high, taken at 10:01:00 and captioned 照片2. The time stays well formed
    // for up to ten photos, as i fills a single digit.
    std::shared_ptr<ComplaintUpload> upload(int photos) {
        auto u = std::make_shared<ComplaintUpload>();
        for (int i = 0; i < photos; ++i)
            u->slots.push_back({photo(320, 200 + i), "2026-12-12 10:0" + std::to_string(i) + ":00",
                                "照片" + std::to_string(i + 1)});
        return u;
    }

    peers::PlatformServer server;
    std::shared_ptr<peers::ImageRoutes> routes;
};

TEST(ImageUploadInfoText, TheDescriptionIsValidJsonWhateverTheUserTyped) {
    // Quotes, a backslash and a line break are characters that JSON text may not hold unescaped,
    // so plain concatenation would give an unparsable description.
    ImageUploadInfo info{"门口\"消防栓\"\\损坏\n", "2026-12-12 10:00:00", "1,4", "A7,W12"};
    auto parsed = os::Json::parse(info.json());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(os::Json::text(*parsed, "ImageDescription"), info.ImageDescription);
    EXPECT_EQ(os::Json::text(*parsed, "Serverid"), "A7,W12");
    EXPECT_TRUE(info.json().starts_with(R"({"ImageDescription":"门口\")"));
    // Members are given as description, time, type, id, so "8" is the type and "5" the id, while
    // the text lists Serverid before Type. The comparison is exact, spaces included.
    EXPECT_EQ((ImageUploadInfo{"a", "t", "8", "5"}.writerJson()),
              R"({  "ImageDescription" : "a",  "Imagetime" : "t",  "Serverid" : "5",  "Type" : "8"})");
    EXPECT_TRUE(os::Json::parse((ImageUploadInfo{"\"", "t", "8", "5"}.writerJson())).ok());
}

TEST_F(UploadTest, ARecordGoesUpFirstThenEachPhotoAfterThePreviousOneWasAccepted) {
    auto u = upload(3);
    u->start(R"({"Content":"楼道堵塞"})");
    ASSERT_TRUE(t::pumpUntil([&] { return u->done; }));
    EXPECT_EQ(u->message, "提交成功");
    auto requests = server.requests();
    // One record and three photos. Because the list keeps arrival order, the index i below is also
    // the photo's one-based number.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/port/complaint/add");
    for (int i = 1; i <= 3; ++i) {
        const auto& r = requests[std::size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/port/ImageUpload");
        EXPECT_EQ(r.target.find('"'), std::string::npos);  // escaped in the address
        auto info = os::Json::parse(r.param("info"));
        ASSERT_TRUE(info.ok()) << r.target;
        EXPECT_EQ(os::Json::text(*info, "Serverid"), "88");
        EXPECT_EQ(os::Json::text(*info, "Type"), "2");
        EXPECT_EQ(os::Json::text(*info, "ImageDescription"), "照片" + std::to_string(i));
        EXPECT_EQ(os::Json::text(*info, "Imagetime"), "2026-12-12 10:0" + std::to_string(i - 1) + ":00");
        auto sentPhoto = ui::Image::imageWithData(ui::Image::Bytes(r.body.begin(), r.body.end()));
        ASSERT_NE(sentPhoto, nullptr);
        // Request i carries slot i - 1, so the heights run 200, 201, 202. A swapped or repeated
        // photo would show up here even if its description were right.
        EXPECT_EQ(sentPhoto->pixelHeight(), 200 + i - 1);  // the photos in slot order
    }
}

// With nth = 2, photo 1 is accepted and leaves its slot, then photo 2 is refused: two upload
// requests are seen, and 3 - 2 + 1 = 2 slots remain, the refused photo and the one never sent.
TEST_F(UploadTest, TheNthPhotoRefusedStopsTheChainWithItsNumber) {
    for (int nth : {1, 2, 3}) {
        // The server lives through all three rounds, so its log is emptied first; otherwise the
        // request count would include earlier rounds.
        server.clearRequests();
        routes->refuseUpload(nth);
        auto u = upload(3);
        u->start(R"({"Content":"x"})");
        ASSERT_TRUE(t::pumpUntil([&] { return u->done; }));
        EXPECT_EQ(u->message, "第" + std::to_string(nth) + "张图片上传失败");
        EXPECT_EQ(server.requestsTo("/port/ImageUpload").size(), std::size_t(nth));
        EXPECT_EQ(u->slots.size(), std::size_t(3 - nth + 1));
        routes->refuseUpload(0);
    }
}

// Success needs a JSON object whose returnCode is exactly the text "0". The number 0, "0 " with a
// trailing space, null, or an envelope wrapped in an array all count as failures, and so does a
// connection dropped without a reply.
TEST_F(UploadTest, OnlyTheServersEnvelopeSaysAnUploadWasTaken) {
    struct Case {
        Reply reply;
        bool ok;
    } cases[] = {
        {Reply::json({{"returnCode", "0"}}), true},
        {Reply::json({{"returnCode", "1"}, {"returnMsg", "保存失败"}}), false},
        {Reply::json({{"returnCode", "0"}}, 500), true},  // the envelope decides, not the status
        {Reply::json({{"returnCode", "1"}, {"returnMsg", "图片过大"}}, 413), false},
        {Reply::text("<html>502 Bad Gateway</html>", "text/html", 502), false},
        {Reply::text("OK"), false},  // a 200 that is not a reply: nothing says it was taken
        {Reply::text("", "text/plain"), false},
        {Reply::text("<html>Welcome to the hotel wifi</html>", "text/html"), false},
        {Reply::json({{"id", "3"}}), false},
        {Reply::json({{"returnCode", 0}}), false},  // the code is a text
        {Reply::json({{"returnCode", "0 "}}), false},
        {Reply::json({{"returnCode", nullptr}}), false},
        {Reply::json(nlohmann::json::array({{{"returnCode", "0"}}})), false},
        {Reply::drop(), false},
    };
    for (const auto& c : cases) {
        server.route("POST", "/port/verdict", c.reply);
        auto verdicts = std::make_shared<Verdicts>();
        auto helper = HttpNetWork::create();
        helper->setHttpdelegate(verdicts);
        helper->submit(server.baseUrl() + "port/verdict", photo(), std::nullopt, 0.8f);
        ASSERT_TRUE(t::pumpUntil([&] { return verdicts->ok + verdicts->failed > 0; }));
        // One more turn of the run loop after the first verdict gives a second one the chance to
        // arrive, so the exact counts below also rule out double reporting.
        t::pump();
        EXPECT_EQ(verdicts->ok, c.ok ? 1 : 0) << c.reply.body;
        EXPECT_EQ(verdicts->failed, c.ok ? 0 : 1) << c.reply.body;
    }
}

TEST_F(UploadTest, AnUnreadablePhotoFailsWithoutSendingAnEmptyBody) {
    auto verdicts = std::make_shared<Verdicts>();
    auto helper = HttpNetWork::create();
    helper->setHttpdelegate(verdicts);
    // There is neither an image nor a file at that path, so the helper has nothing to encode.
    helper->submit(server.baseUrl() + "port/ImageUpload?info={}", nullptr, home.path() + "/none.jpg", 1.0f);
    EXPECT_EQ(verdicts->failed, 0);  // reported on the run loop, not inside submit
    t::pump();
    EXPECT_EQ(verdicts->failed, 1);
    EXPECT_EQ(server.requestCount(), 0u);
    // A refusal of its own: nothing went, so nothing is unknown about it.
    EXPECT_TRUE(helper->outcome().refused());
    EXPECT_FALSE(helper->outcome().sent);
    // A local refusal is kept apart from a server's answer: `failed` alone would look the same for
    // both, but the outcome says that nothing was sent and names the reason.
    EXPECT_FALSE(helper->answered());
    EXPECT_EQ(helper->outcome().refusal, HttpNetWork::kNoPicture);

    // A readable file is sent as its picture's JPEG.
    auto bytes = photo(100, 80)->jpegData(1.0);
    std::string path = home.documents() + "/20261212100000.jpg";
    ASSERT_TRUE(os::FileManager::writeFileAtomically(path, std::string(bytes.begin(), bytes.end())).ok());
    // The same helper is used again after its failure, without setting the delegate anew, so a
    // refused upload must leave it usable.
    helper->submit(server.baseUrl() + "port/ImageUpload?info={}", nullptr, path, 1.0f);
    ASSERT_TRUE(t::pumpUntil([&] { return verdicts->ok == 1; }));
    auto sent = server.lastRequest();
    ASSERT_TRUE(sent);
    auto picture = ui::Image::imageWithData(ui::Image::Bytes(sent->body.begin(), sent->body.end()));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixelWidth(), 100);
}

TEST_F(UploadTest, ARawBodyGoesUpAsItIs) {
    auto verdicts = std::make_shared<Verdicts>();
    auto helper = HttpNetWork::create();
    helper->setHttpdelegate(verdicts);
    std::string body = R"({"No":"W12","Result":"已处理"})";
    // The overload taking a text sends it as the body byte for byte, with no picture encoding, and
    // goes through the same verdict as photos do.
    helper->submit(server.baseUrl() + "port/ImageUpload?info=raw", body);
    ASSERT_TRUE(t::pumpUntil([&] { return verdicts->ok == 1; }));
    EXPECT_EQ(server.lastRequest()->body, body);
    EXPECT_EQ(os::Json::text(verdicts->last, "returnCode"), "0");
}

TEST_F(UploadTest, TheHelperKeepsItsDelegateOnlyWhileAnUploadRuns) {
    // At rest: a screen that owns its helper and is its delegate goes when released.
    auto screen = upload(0);
    // The form owns the uploader and the uploader now knows the form. A strong reference back
    // would make a cycle, and the form would never be released.
    screen->uploader->setHttpdelegate(screen);
    std::weak_ptr<ComplaintUpload> weak = screen;
    screen.reset();
    EXPECT_TRUE(weak.expired());

    // Under way: the screen lives until the result arrives, then goes.
    server.route("POST", "/port/slow", Reply::stall(Reply::json({{"returnCode", "0"}})));
    screen = upload(0);
    auto helper = screen->uploader;
    helper->setHttpdelegate(screen);
    // From here the helper must hold its delegate strongly: the test gives up its own reference
    // below, and the form has to survive until the stalled reply is let go.
    helper->submit(server.baseUrl() + "port/slow", photo(), std::nullopt, 1.0f);
    weak = screen;
    screen.reset();
    EXPECT_FALSE(weak.expired());
    // Waiting until the request has reached the server makes sure the release meets a reply that
    // is really being held back.
    ASSERT_TRUE(server.waitForRequests(1));
    server.release();
    ASSERT_TRUE(t::pumpUntil([&] { return weak.expired(); }));

    // An upload dropped by taking its request away never reports: the screen goes at once.
    screen = upload(0);
    helper = screen->uploader;
    helper->setHttpdelegate(screen);
    helper->submit(server.baseUrl() + "port/slow", photo(), std::nullopt, 1.0f);
    weak = screen;
    screen.reset();
    // Taking the request away must end the strong hold right away. The expiry is checked without
    // pumping the run loop, so a hold dropped only by a later callback would fail the test.
    helper->setRequest(nullptr);
    helper.reset();
    EXPECT_TRUE(weak.expired());
    server.release();
}

TEST_F(UploadTest, DroppingTheHelperCancelsItsUpload) {
    server.route("POST", "/port/slow", Reply::stall(Reply::json({{"returnCode", "0"}})));
    auto verdicts = std::make_shared<Verdicts>();
    auto helper = HttpNetWork::create();
    helper->setHttpdelegate(verdicts);
    helper->submit(server.baseUrl() + "port/slow", photo(), std::nullopt, 1.0f);
    // The upload is known to be under way before the helper goes, so this tests cancelling a
    // running request and not one that never started.
    ASSERT_TRUE(server.waitForRequests(1));
    helper.reset();
    server.release();
    t::pump();
    // The condition is never true, so this simply runs the loop for 0.2 seconds. The test still
    // owns `verdicts`, so a late report would be counted and not lost.
    t::pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(verdicts->ok + verdicts->failed, 0);
}

TEST_F(UploadTest, FormBCarriesTheDescriptionAfterImageUpload) {
    ImageUploadInfo info{"", "2026-12-12", ImageUploadInfo::kInspection, "T-1 9"};
    std::string address = ImageUploadInfo::formB(info.json());
    // The whole JSON text is escaped as one component. The id contains a space, which has to come
    // back unchanged once the server has decoded the parameter.
    EXPECT_EQ(address, server.baseUrl() + "port/ImageUpload?info=" + os::Url::escapeComponent(info.json()));
    auto verdicts = std::make_shared<Verdicts>();
    auto helper = HttpNetWork::create();
    helper->setHttpdelegate(verdicts);
    helper->submit(address, photo(), std::nullopt, 1.0f);
    ASSERT_TRUE(t::pumpUntil([&] { return verdicts->ok == 1; }));
    auto info2 = os::Json::parse(server.lastRequest()->param("info"));
    ASSERT_TRUE(info2.ok());
    EXPECT_EQ(os::Json::text(*info2, "Serverid"), "T-1 9");
    EXPECT_EQ(os::Json::text(*info2, "Type"), "6");
}

TEST_F(UploadTest, DescriptionsWithAddressCharactersArriveWholeThroughBothForms) {
    // Unescaped in an address, & would start a new parameter, # would cut the rest off, + could be
    // read as a space and % would begin an escape. The id below repeats the test with & and =.
    const std::string typed = "门口 A&B + C=D #3 100% \"引号\"";
    for (bool formA : {true, false}) {
        SCOPED_TRACE(formA ? "form A" : "form B");
        server.clearRequests();
        ImageUploadInfo info{typed, "2026-12-12 10:00:00", ImageUploadInfo::kWorkItemWithApply, "A&7,W=12"};
        std::string address = formA ? ImageUploadInfo::formA(info.json()) : ImageUploadInfo::formB(info.json());
        auto verdicts = std::make_shared<Verdicts>();
        auto helper = HttpNetWork::create();
        helper->setHttpdelegate(verdicts);
        helper->submit(address, photo(), std::nullopt, 1.0f);
        ASSERT_TRUE(t::pumpUntil([&] { return verdicts->ok == 1; }));
        auto r = server.lastRequest();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->path, "/port/ImageUpload");
        EXPECT_EQ(r->params.size(), 1u) << r->target;  // nothing cut off into parameters of its own
        auto sent = os::Json::parse(r->param("info"));
        ASSERT_TRUE(sent.ok()) << r->target;
        EXPECT_EQ(os::Json::text(*sent, "ImageDescription"), typed);
        EXPECT_EQ(os::Json::text(*sent, "Serverid"), "A&7,W=12");
        // This kind of upload sends a list, "1,4", as its type, so the comma has to survive the
        // escaping too.
        EXPECT_EQ(os::Json::text(*sent, "Type"), "1,4");
    }
}

}  // namespace
