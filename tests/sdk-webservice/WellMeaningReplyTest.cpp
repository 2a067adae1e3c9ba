// Replies the format allows, sent by the peer over loopback for every
// operation of the library's own table: XML white space around a flag, a
// number or a Code (results and record fields alike), GetVASDetailRecord's
// records, any one text as the server version. Each is read as the plain
// reply is; an operation nothing can read is answered at once.

#include "WebsvcTestSupport.h"

#include "device/device_manager_r.h"

#include <regex>

using peers::SoapServiceSim;
using namespace ws_test;

namespace {

using kind = ServiceImpl::result_kind;
using answer = ServiceImpl::answer_kind;

class WellMeaningReplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        service = std::make_unique<service_t>(sim.port());
        impl = service->impl();
        impl->server()->set_token_addr("127.0.0.1", sim.port());
    }
    void TearDown() override
    {
        service.reset();
        sim.stop();
    }

    // Sends op as the table has it (no request elements) and waits for its
    // answer, written as text: the code, then the value.
    std::string ask(const ServiceImpl::operation_t& op)
    {
        switch (op.answer) {
        case answer::flag:
            return ask_as<int, bool>(op, [](int c, bool v) { return std::to_string(c) + "," + (v ? "true" : "false"); });
        case answer::number:
            return ask_as<int, int>(op, [](int c, int v) { return std::to_string(c) + "," + std::to_string(v); });
        case answer::code:
            return ask_as<int>(op, [](int c) { return std::to_string(c); });
        case answer::alarm:
            return ask_as<int, _AlarmInfo>(op, [](int c, _AlarmInfo a) {
                return std::to_string(c) + "," + a.ID + "," + std::to_string(a.State);
            });
        case answer::device_sn:
            return ask_as<int, _ZQNetAlarmDeviceInfo>(op, [](int c, _ZQNetAlarmDeviceInfo d) {
                return std::to_string(c) + "," + d.SN + "," + std::to_string(d.NATServerPort1);
            });
        }
        return "no answer kind";
    }
    template <class... A, class F>
    std::string ask_as(const ServiceImpl::operation_t& op, F show)
    {
        answers_t<A...> a;
        impl->call(op.op, op.type, {}, a.callback());
        if (!a.wait())
            return "no answer";
        EXPECT_EQ(a.count(), 1u) << op.op;
        return std::apply(show, a.first());
    }

    SoapServiceSim sim;
    std::unique_ptr<service_t> service;
    ServiceImpl* impl = nullptr;
};

// Every number text of a result with XML white space around it.
std::string pad_numbers(const std::string& inner, const std::string& before, const std::string& after)
{
    static const std::regex number(">(-?[0-9]+)<");
    return std::regex_replace(inner, number, ">" + before + "$1" + after + "<");
}

// Every row has a handler that reads the row's kind and answers as the row
// says; a row pointing at a handler of another kind is not readable.
TEST_F(WellMeaningReplyTest, EveryRowIsReadByAHandlerOfItsKind)
{
    for (size_t i = 0; i < ServiceImpl::k_operation_count; ++i) {
        const ServiceImpl::operation_t& op = ServiceImpl::k_operations[i];
        SCOPED_TRACE(op.op);
        EXPECT_TRUE(static_cast<bool>(op.fn));
        EXPECT_TRUE(ServiceImpl::readable(op));
    }
    // The two rows once handled by hand have their place.
    for (const char* op : {"AddGroup", "GetDeviceInfoByIDNew"}) {
        const ServiceImpl::operation_t* row = ServiceImpl::operation(op);
        ASSERT_NE(row, nullptr) << op;
        EXPECT_TRUE(ServiceImpl::readable(*row)) << op;
    }
    ServiceImpl::operation_t mismatched = *ServiceImpl::operation("DeleteGroup");
    mismatched.fn = &ServiceImpl::on_code_reply;
    EXPECT_FALSE(ServiceImpl::readable(mismatched)) << "a flag read by the Code reader";
    mismatched = *ServiceImpl::operation("UserExists");
    mismatched.answer = answer::flag;
    EXPECT_FALSE(ServiceImpl::readable(mismatched)) << "a Code answered as a flag";
    mismatched = *ServiceImpl::operation("GetVASDetailRecord");
    mismatched.entry = nullptr;
    EXPECT_FALSE(ServiceImpl::readable(mismatched)) << "records of no name";
}

// An operation without a row is answered at once, and nothing is sent.
TEST_F(WellMeaningReplyTest, AnOperationWithoutARowIsAnsweredAtOnce)
{
    answers_t<int, bool> a;
    impl->call("NoSuchOperation", MSG_TYPE_CLIENT, {{"x", 1}}, a.callback());
    impl->call("DeleteGroup", MSG_TYPE_MANAGE, {}, a.callback()); // a client operation asked of another service
    ASSERT_TRUE(a.wait(2));
    EXPECT_EQ(a.all(), (std::vector<std::tuple<int, bool>>{{websvc::k_err_no_operation, false},
                                                           {websvc::k_err_no_operation, false}}));
    answers_t<int, bool> time;
    service_t::t()->get_server_time(service->self(), time.callback());
    ASSERT_TRUE(time.wait());
    EXPECT_EQ(sim.operations(), std::vector<std::string>{"GetTime"});
}

// XML white space around a flag, a number or a Code (CR LF, tabs, blanks),
// and around the numbers of record fields, reads as the plain reply does,
// for every operation of the table, sent by the peer.
TEST_F(WellMeaningReplyTest, WhiteSpaceAroundAValueIsReadAsThePlainValue)
{
    ASSERT_TRUE(login(*service));
    size_t padded_rows = 0;
    for (size_t i = 0; i < ServiceImpl::k_operation_count; ++i) {
        const ServiceImpl::operation_t& op = ServiceImpl::k_operations[i];
        const std::string plain = sim.demoResult(op.op, op.type);
        std::vector<std::pair<std::string, std::string>> padded;
        switch (op.kind) {
        case kind::flag:
        case kind::number:
        case kind::text:
            padded = {{"CR LF and tabs", "\r\n\t" + plain + "\r\n"}, {"blanks", "  " + plain + " "}};
            break;
        case kind::code:
            padded = {{"line breaks in the Code", pad_numbers(plain, "\n", "\n")},
                      {"blanks in the Code", pad_numbers(plain, " \t", " ")}};
            break;
        case kind::record:
        case kind::list:
            padded = {{"around the numbers of the records", pad_numbers(plain, "\r\n ", "\t")}};
            break;
        case kind::none:
            break;
        }
        if (padded.empty() || !std::regex_search(plain, std::regex("[0-9a-z]")))
            continue;
        // AddGroup and GetDeviceInfoByIDNew carry what the facade gives them.
        if (op.op == std::string("AddGroup") || op.op == std::string("GetDeviceInfoByIDNew"))
            continue;
        push_result(sim, op.op, plain);
        const std::string want = ask(op);
        SCOPED_TRACE(std::string(op.op) + " (" + std::to_string(op.type) + ") reads " + want);
        EXPECT_EQ(want.rfind(std::to_string(websvc::k_err_bad_reply) + ",", 0), std::string::npos);
        for (const auto& [what, inner] : padded) {
            SCOPED_TRACE(what);
            push_result(sim, op.op, inner);
            EXPECT_EQ(ask(op), want);
        }
        ++padded_rows;
    }
    EXPECT_GE(padded_rows, 50u);

    // The two rows the facade feeds: a padded group id, a padded device record.
    device_manager_r tree(service_t::t()->get_tree(service->self()));
    answers_t<int, bool> a;
    service_t::t()->get_group_list(service->self(), a.callback());
    ASSERT_TRUE(a.wait());
    push_result(sim, "AddGroup", "\r\n  77\r\n");
    service_t::t()->add_group(service->self(), "新组", "c", 1, a.callback());
    device_r node = tree->find_device_by_id(101);
    push_result(sim, "GetDeviceInfoByIDNew",
                pad_numbers(sim.demoResult("GetDeviceInfoByIDNew", MSG_TYPE_CLIENT), "\n\t", "\r\n"));
    service_t::t()->get_device_info(service->self(), "101", &node, a.callback());
    ASSERT_TRUE(a.wait(3));
    EXPECT_EQ(a.all()[1], std::make_tuple(0, true));
    EXPECT_EQ(a.all()[2], std::make_tuple(0, true));
    tree->lock();
    EXPECT_TRUE(tree->find_group_by_id(77));
    _DEVICE_NODE_CONFIG* r = nullptr;
    int length = 0;
    node->get_device_config(DEVICE_COMMAND_NODE, &r, &length);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<_DEVICE_NODE_INFO*>(r->info)->MediaType, 1);
    tree->unlock();
    tree.release();
}

// GetVASDetailRecord's result holds its records: read as the flag reader
// reads a result without text, (0, false), never as malformed.
TEST_F(WellMeaningReplyTest, VasDetailRecordsAreARecordList)
{
    const std::pair<std::string, std::string> cases[] = {
        {"the peer's records", sim.demoResult("GetVASDetailRecord", MSG_TYPE_CLIENT)},
        {"one empty record", "<VASDetailRecord/>"},
        {"records between line breaks", "\r\n  <VASDetailRecord><Flow>1</Flow></VASDetailRecord>\r\n"},
        {"no records", ""},
        {"a text", "true"},
        {"another element", "<Other/>"},
        {"a refusal", "<Code>3</Code><Description>no</Description>"},
    };
    ASSERT_NE(cases[0].second.find("<VASDetailRecord>"), std::string::npos);
    for (const auto& [what, inner] : cases) {
        SCOPED_TRACE(what);
        push_result(sim, "GetVASDetailRecord", inner);
        answers_t<int, bool> a;
        service_t::t()->get_vas_detail_record(service->self(), "sn", "ip", "way", 1, 2, 0, a.callback());
        ASSERT_TRUE(a.wait());
        const bool records = inner.empty() || inner.find("<VASDetailRecord") != std::string::npos;
        EXPECT_EQ(a.first(), std::make_tuple(records ? 0 : websvc::k_err_bad_reply, false));
    }
}

// A server time as XML Schema writes it, with its fraction and zone, is a
// time; a text that is none is not.
TEST_F(WellMeaningReplyTest, ServerTimesInTheSchemaFormAreTimes)
{
    const std::pair<const char*, bool> cases[] = {
        {"2026-12-12 10:00:00", true},        {"2026-12-12T10:00:00", true},
        {"2026-12-12T10:00:00+08:00", true},  {"2026-12-12T02:00:00.1234567Z", true},
        {"\r\n 2026-12-12 10:00:00\r\n", true}, {"yesterday", false},
        {"2026-12-12 10:00:00 GMT", false},
    };
    for (const auto& [time, read] : cases) {
        push_result(sim, "GetTime", time);
        answers_t<int, bool> a;
        service_t::t()->get_server_time(service->self(), a.callback());
        ASSERT_TRUE(a.wait());
        EXPECT_EQ(a.first(), std::make_tuple(read ? 0 : websvc::k_err_bad_reply, read)) << time;
        if (read) {
            EXPECT_STREQ(impl->server_time(), time);
        }
    }
}

// Any one text replaces the server version, as sent.
TEST_F(WellMeaningReplyTest, AnyOneTextIsTheServerVersion)
{
    for (const char* version : {"3.2.1", "V2.1", "2.1.0-rc1", "1.0 build 7", "4.0.", "版本 5"}) {
        push_result(sim, "Version", version);
        answers_t<int, bool> a;
        service_t::t()->get_server_version(service->self(), a.callback());
        ASSERT_TRUE(a.wait());
        EXPECT_EQ(a.first(), std::make_tuple(0, true)) << version;
        EXPECT_STREQ(impl->server_version(), version);
    }
}

} // namespace
