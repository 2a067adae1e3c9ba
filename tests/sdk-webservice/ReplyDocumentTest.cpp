// What a refused reply leaves behind: nothing of its document. A reply the
// XML reader refuses (past the node bound, attributes counted) is never
// parsed, and the document of the reply before it is let go as well, so the
// service holds no memory for it until the next reply.
#include "WebsvcTestSupport.h"
#include "bas/xml_t.h"
#include "testsupport/HeapInUse.h"

using namespace ws_test;

namespace {

class ReplyDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        service = std::make_unique<service_t>(sim.port());
    }
    void TearDown() override
    {
        service.reset();
        sim.stop();
    }
    std::tuple<int, bool> get_time(const std::string& text)
    {
        answers_t<int, bool> a;
        service->handle(&ServiceImpl::on_time, "GetTime", 0, text.c_str(), a.callback());
        EXPECT_TRUE(a.wait());
        return a.first();
    }
    peers::SoapServiceSim sim;
    std::unique_ptr<service_t> service;
};

std::string attribute_flood(int attributes, size_t bytes)
{
    std::string element = "<e";
    for (int i = 0; i < attributes; ++i)
        element += " a" + std::to_string(i) + "=\"\"";
    element += "/>";
    std::string inner;
    inner.reserve(bytes + element.size());
    while (inner.size() < bytes)
        inner += element;
    return reply("GetTime", inner);
}

TEST_F(ReplyDocumentTest, AFloodOfAttributesIsRefusedAndHoldsNoDocument)
{
    ASSERT_EQ(get_time(reply("GetTime", "2030-01-01 00:00:00")), std::make_tuple(0, true));
    const std::pair<const char*, std::string> floods[] = {
        {"16 MB of elements of 1,000 empty attributes", attribute_flood(1000, 16u << 20)},
        {"16 MB of elements of as many as an element may hold",
         attribute_flood(xml_t::k_max_attributes, 16u << 20)},
    };
    for (const auto& [what, text] : floods) {
        SCOPED_TRACE(what);
        const size_t before = heap_in_use();
        EXPECT_EQ(get_time(text), std::make_tuple(websvc::k_err_bad_reply, false));
        EXPECT_LE(heap_in_use(), before + (1u << 20)) << "held after the reply: " << (heap_in_use() - before) / 1024
                                                       << " KB";
        EXPECT_STREQ(service->impl()->server_time(), "2030-01-01 00:00:00");
    }
}

TEST_F(ReplyDocumentTest, AReplyOfAnotherShapeLetsItsDocumentGoOnceAnswered)
{
    // Well-formed, under every bound, but no time: about 200,000 nodes.
    std::string inner;
    for (int i = 0; i < 100000; ++i)
        inner += "<x>y</x>";
    peers::SoapServiceSim::Script s;
    s.kind = peers::SoapServiceSim::Kind::envelope;
    s.op = "GetTime";
    s.text = inner;
    sim.push(s);
    const size_t before = heap_in_use();
    answers_t<int, bool> a;
    service_t::t()->get_server_time(service->self(), a.callback());
    ASSERT_TRUE(a.wait());
    EXPECT_EQ(a.first(), std::make_tuple(websvc::k_err_bad_reply, false));
    // The document goes once the handler has answered, not with the next reply.
    EXPECT_TRUE(wait_until([&] { return heap_in_use() <= before + (1u << 20); }))
        << "held after the reply: " << (heap_in_use() - before) / 1024 << " KB";
}

} // namespace
