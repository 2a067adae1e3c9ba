// Reply handlers fed with shaped replies, as the transport's strand would:
// fixed-width records, reused list slots, the Code/Description forms and
// faults.

#include "WebsvcTestSupport.h"

using peers::SoapServiceSim;
using namespace ws_test;

namespace {

// Feeds reply texts and error codes into the service's reply handlers and checks what they leave
// behind: the answer passed to the callback, and the lists and description kept by the
// implementation object. A case wraps result XML with reply() or writes an envelope by hand, and
// passes it to handle() or, for faults, to on_fault on the strand. Answers are read as soon as the
// call returns, with no wait, so the callback must have run by then. Lists and description outlive
// a call, so the order of calls inside a test matters, while each test starts with a new service.
class ReplyHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        // The service is built anew for each test, so no list slot or description text carries
        // over from one test to the next.
        service = std::make_unique<service_t>(1); // nothing is sent
        impl = service->impl();
    }
    std::unique_ptr<service_t> service;
    // Borrowed from service and valid as long as that object lives; the fixture never frees it.
    ServiceImpl* impl = nullptr;
};

// Sends texts longer than their record fields and checks the length that is kept. One byte of a
// field goes to the terminating zero, so a text that is too long is shortened by the handler and
// the reply still succeeds with code 0.
TEST_F(ReplyHandlerTest, FixedWidthTextsAreCutToTheirWidthLessOne)
{
    // The management device record: a 300-character Name keeps 255.
    answers_t<int, _ZQNetAlarmDeviceInfo> dev;
    const std::string name(300, 'N');
    // NATServerPort1 is sent as an empty element and NATServerPort2 is left out, because the two
    // cases give different numbers: -1 for an element without text, 0 for an element that is not
    // there.
    service->handle(&ServiceImpl::on_device_by_sn, "GetDeviceInfoBySN", 0,
                    reply("GetDeviceInfoBySN", "<Name>" + name + "</Name><NATServerPort1></NATServerPort1>").c_str(),
                    dev.callback());
    ASSERT_EQ(dev.count(), 1u);
    auto [code, record] = dev.first();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string(record.Name), name.substr(0, 255));
    EXPECT_EQ(record.NATServerPort1, -1); // present but empty
    EXPECT_EQ(record.NATServerPort2, 0);  // absent
    // An alarm-history ID of 60 bytes keeps 49; GetAlarm's 2,000-byte Content keeps 1,023.
    answers_t<int, bool> list;
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0,
                    reply("GetAlarmHistory", "<A><ID>" + std::string(60, 'i') + "</ID><State></State></A>").c_str(),
                    list.callback());
    // An assertion that stops the test, since at(0) on the next lines needs a record to exist.
    ASSERT_EQ(impl->alarm_history_count(), 1);
    EXPECT_EQ(std::strlen(impl->alarm_history_list()->at(0)->ID), 49u);
    EXPECT_EQ(impl->alarm_history_list()->at(0)->State, -1);
    answers_t<int, _AlarmInfo> alarm;
    service->handle(&ServiceImpl::on_alarm, "GetAlarm", 0,
                    reply("GetAlarm", "<Content>" + std::string(2000, 'c') + "</Content>").c_str(), alarm.callback());
    EXPECT_EQ(std::strlen(std::get<1>(alarm.first()).Content), 1023u);
    // Shared devices: an SN longer than its 14 bytes, tags and is_Online.
    answers_t<int, bool> shared;
    // The first device has a 20-byte SN, a false is_Online, an empty MediaType and two tags, the
    // second of 1,100 bytes. The second device has no SN, and its is_Online and Tags elements are
    // empty, which covers the defaults.
    const std::string devices_reply = reply("GetShareDevice", "<D><SN>" + std::string(20, 's') +
                                                                  "</SN><is_Online>0</is_Online><MediaType></MediaType>"
                                                                  "<Tags><string>a</string><string>" + std::string(1100, 't') +
                                                                  "</string></Tags></D><D><is_Online/><Tags/></D>");
    service->handle(&ServiceImpl::on_share_device, "GetShareDevice", 0, devices_reply.c_str(), shared.callback());
    auto& devices = *impl->device_info_new_list();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(std::strlen(devices[0]->SN), 13u);
    EXPECT_EQ(devices[0]->is_Online, 0); // "0" reads false, as "false" does
    EXPECT_EQ(+devices[0]->MediaType, -1); // packed fields are read by value
    // The leading plus turns the field into a temporary value, because gtest takes its arguments
    // by reference and a packed field cannot be bound to one. The count is asserted first because
    // the tags are then read by index.
    ASSERT_EQ(+devices[0]->TagCount, 2);
    EXPECT_STREQ(tag_at(*devices[0], 0), "a");
    EXPECT_EQ(std::strlen(tag_at(*devices[0], 1)), k_max_tag_text);
    // The tags lie one after another, each with its terminating zero: "a" takes 2 bytes and the
    // shortened second text takes k_max_tag_text + 1.
    EXPECT_EQ(tags_bytes(*devices[0]), 2 + k_max_tag_text + 1) << "tags are kept as the texts they are";
    // An empty is_Online element reads as online, unlike the "0" of the first device.
    EXPECT_EQ(devices[1]->is_Online, 1);
    EXPECT_EQ(+devices[1]->TagCount, 0);
    // The comparison is made inside the macro, so gtest receives a bool and no reference to the
    // field itself.
    EXPECT_TRUE(devices[1]->Tags == nullptr);
}

// The alarm list keeps its slots from reply to reply, so a record written into a used slot must
// not show fields of the record before it. The test goes from five records to three and back to
// five, and then sends two failures.
TEST_F(ReplyHandlerTest, ReusedListSlotsStartEmpty)
{
    // Builds n records whose IDs name the page size and the index: page(3, false) gives P3-0 to
    // P3-2. The size in the ID tells which reply a slot was filled from. State and Content are
    // added on request, so that a later page can leave them out.
    auto page = [](int n, bool with_state) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += "<A><ID>P" + std::to_string(n) + "-" + std::to_string(i) + "</ID>" +
                   (with_state ? "<State>7</State><Content>old</Content>" : "") + "</A>";
        return out;
    };
    // One collector takes the answers of the five alarm-history calls, so all[3] and all[4]
    // further down are the two failed ones.
    answers_t<int, bool> a;
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0,
                    reply("GetAlarmHistory", page(5, true)).c_str(), a.callback());
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0,
                    reply("GetAlarmHistory", page(3, false)).c_str(), a.callback());
    // The count, and not the size of the list, says how many records are valid. After the second
    // reply slots 3 and 4 still exist but do not belong to it, so a reader must stop at the count.
    ASSERT_EQ(impl->alarm_history_count(), 3);
    EXPECT_EQ(impl->alarm_history_list()->size(), 5u); // spare slots stay
    // No State and no Content in this reply: nothing of the earlier record shows.
    EXPECT_EQ(impl->alarm_history_list()->at(0)->State, 0);
    EXPECT_STREQ(impl->alarm_history_list()->at(0)->Content, "");
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0,
                    reply("GetAlarmHistory", page(5, true)).c_str(), a.callback());
    ASSERT_EQ(impl->alarm_history_count(), 5);
    // Slots 0 to 2 held P3 IDs until this reply, so reading P5 in every slot shows that they were
    // written again.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::string(impl->alarm_history_list()->at(i)->ID), "P5-" + std::to_string(i));
    // A failed reply leaves list and count alone.
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", websvc::k_err_timeout, nullptr, a.callback());
    // The second way to fail: the call before brings an error code and no text, this one brings
    // code 0 with a text that cannot be read. The first code is passed on unchanged, the second
    // becomes k_err_bad_reply.
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0, "not xml", a.callback());
    EXPECT_EQ(impl->alarm_history_count(), 5);
    auto all = a.all();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3], std::make_tuple(websvc::k_err_timeout, false));
    EXPECT_EQ(all[4], std::make_tuple(websvc::k_err_bad_reply, false));
    // A notice without a title in a reused slot has no title.
    service->handle(&ServiceImpl::on_sys_noti, "GetSystemNoticationInfo", 0,
                    reply("GetSystemNoticationInfo", "<N><title>first</title></N>").c_str(), a.callback());
    // This record carries an ID but no title, and it goes into the slot that held "first".
    service->handle(&ServiceImpl::on_sys_noti, "GetSystemNoticationInfo", 0,
                    reply("GetSystemNoticationInfo", "<N><ID>2</ID></N>").c_str(), a.callback());
    EXPECT_STREQ(impl->sys_noti_list()->at(0)->title, "");
    EXPECT_STREQ(impl->sys_noti_list()->at(0)->ID, "2");
}

// A list of more records than the limit is refused whole, and the list kept
// stays as it was; one at the limit is read whole.
TEST_F(ReplyHandlerTest, ListRepliesPastTheirRecordLimitAreRefused)
{
    // The IDs count up from 0, so a record's ID equals its index and a single lookup can show
    // whose list is kept.
    std::string many;
    for (int i = 0; i < ServiceImpl::k_max_records; ++i)
        many += "<A><ID>" + std::to_string(i) + "</ID></A>";
    answers_t<int, bool> a;
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0, reply("GetAlarmHistory", many).c_str(),
                    a.callback());
    EXPECT_EQ(a.first(), std::make_tuple(0, true));
    EXPECT_EQ(impl->alarm_history_count(), ServiceImpl::k_max_records);
    answers_t<int, bool> past;
    // One record over the limit. The reply fails as a whole; it is not cut down to the first
    // k_max_records records.
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0,
                    reply("GetAlarmHistory", many + "<A><ID>x</ID></A>").c_str(), past.callback());
    EXPECT_EQ(past.first(), std::make_tuple(websvc::k_err_bad_reply, false));
    EXPECT_EQ(impl->alarm_history_count(), ServiceImpl::k_max_records);
    // Index 9 must still hold "9", as the accepted reply wrote it.
    EXPECT_STREQ(impl->alarm_history_list()->at(9)->ID, "9");
}

// Checks the handlers that read Code and Description, including what they do to the stored
// description. That text is shared by the calls, so the cases run in a fixed order and depend on
// one another.
TEST_F(ReplyHandlerTest, CodeAndStatusRepliesReadCodeAndDescription)
{
    struct case_t {
        const char* result;  // inner XML of the Result
        int value;
        const char* describe; // after the reply; "=" keeps the previous text
    };
    // The second row expects "d3" because a reply without a Description leaves the text of the
    // first row in place. The third row has an empty Description element, which does replace it.
    // An empty result counts as code 0.
    const case_t code_cases[] = {
        {"<Code>3</Code><Description>d3</Description>", 3, "d3"},
        {"<Code>4</Code>", 4, "d3"},
        {"<Code>5</Code><Description></Description>", 5, ""},
        {"12", 12, ""}, // no Code: the result's own text
        {"", 0, ""},
    };
    for (const case_t& c : code_cases) {
        SCOPED_TRACE(c.result);
        answers_t<int> a;
        service->handle(&ServiceImpl::on_code_reply, "UserExists", 0, reply("UserExists", c.result).c_str(),
                        a.callback());
        ASSERT_EQ(a.count(), 1u);
        EXPECT_EQ(std::get<0>(a.first()), c.value);
        EXPECT_STREQ(impl->get_describe(), c.describe);
    }
    // An envelope without a Body has no result to read, which is an error, while an empty result
    // in a complete envelope is answered with 0.
    answers_t<int> missing;
    service->handle(&ServiceImpl::on_code_reply, "UserExists", 0, "\r\n<soap:Envelope xmlns:soap=\"x\"/>",
                    missing.callback());
    EXPECT_EQ(missing.all(), (std::vector<std::tuple<int>>{{websvc::k_err_bad_reply}}));
    // Status replies: Code 0 without Description; 5 with "x".
    answers_t<int, int> status;
    service->handle(&ServiceImpl::on_status_reply, "MarkAlarmHistroyRead", 0, reply("MarkAlarmHistroyRead", "").c_str(),
                    status.callback());
    service->handle(&ServiceImpl::on_status_reply, "MarkAlarmHistroyRead", 0,
                    reply("MarkAlarmHistroyRead", "<Code>5</Code><Description>x</Description>").c_str(),
                    status.callback());
    service->handle(&ServiceImpl::on_number_reply, "GetAlarmHistoryUnReadCount", 0,
                    reply("GetAlarmHistoryUnReadCount", "").c_str(), status.callback());
    // An empty result means different things by handler: a status reply gives status 0, the unread
    // count gives -99. Both carry code 0, so the caller tells them apart by the second value.
    EXPECT_EQ(status.all(), (std::vector<std::tuple<int, int>>{{0, 0}, {0, 5}, {0, -99}}));
    // The text comes from the status reply with Code 5; the number reply after it did not change
    // the description.
    EXPECT_STREQ(impl->get_describe(), "x");
    // Share state: the Code first, the state from the Description.
    answers_t<int, int> share;
    // With Code 0 in both replies, the Description decides: "2" is returned as state 2, and "abc"
    // turns the answer into k_err_bad_reply with state -1.
    for (const char* d : {"2", "abc"})
        service->handle(&ServiceImpl::on_share_state, "GetDeviceShareStateById", 0,
                        reply("GetDeviceShareStateById", std::string("<Code>0</Code><Description>") + d +
                                                             "</Description>").c_str(),
                        share.callback());
    service->handle(&ServiceImpl::on_share_state, "GetDeviceShareStateById", 0, "\r\n<a><b/></a>", share.callback());
    // A state that is no number is no answer.
    EXPECT_EQ(share.all(), (std::vector<std::tuple<int, int>>{
                               {0, 2}, {websvc::k_err_bad_reply, -1}, {websvc::k_err_bad_reply, -1}}));
}

// Calls handlers by member pointer, one result text per row, and compares the answer as
// "code,value". The op name matters as well as the handler, since on_bool_reply and
// on_number_reply treat the same text differently for different operations.
TEST_F(ReplyHandlerTest, BooleanAndValueRepliesTable)
{
    struct case_t {
        ServiceImpl::handler_t fn;
        const char* op;
        const char* result;
        // Code and value joined by a comma, a bool written as 1 or 0, so one string type serves
        // both callback signatures.
        std::string answer;
    };
    // An empty result shows the differences best: through on_number_reply it gives
    // k_err_bind_no_result for BindDevice, -1 for SaveDeviceToken and RegisterUser, and 0 for
    // GetPrivacy. The yes/no words are case-sensitive, so "FALSE" is refused. GetMyIP takes an
    // address as yes, though it is no yes/no word.
    const case_t cases[] = {
        {&ServiceImpl::on_bool_reply, "DeleteGroup", "false", "0,0"},
        {&ServiceImpl::on_bool_reply, "DeleteGroup", "FALSE", std::to_string(websvc::k_err_bad_reply) + ",0"},
        {&ServiceImpl::on_bool_reply, "DeleteGroup", "0", "0,0"},
        {&ServiceImpl::on_bool_reply, "DeleteGroup", "1", "0,1"},
        {&ServiceImpl::on_bool_reply, "GetMyIP", "127.0.0.1", "0,1"},
        {&ServiceImpl::on_bool_reply, "GetMyIP", "", "0,0"},
        {&ServiceImpl::on_bool_reply, "DeleteGroup", "", "0,0"},
        {&ServiceImpl::on_bool_reply, "ChangeDeviceGroup", "false", "0,0"},
        {&ServiceImpl::on_number_reply, "BindDevice", "17", "0,17"},
        {&ServiceImpl::on_number_reply, "BindDevice", "", "0," + std::to_string(websvc::k_err_bind_no_result)},
        {&ServiceImpl::on_number_reply, "SaveDeviceToken", "", "0,-1"},
        {&ServiceImpl::on_number_reply, "GetPrivacy", "2", "0,2"},
        {&ServiceImpl::on_number_reply, "GetPrivacy", "x1", std::to_string(websvc::k_err_bad_reply) + ",0"},
        {&ServiceImpl::on_number_reply, "GetPrivacy", "", "0,0"},
        {&ServiceImpl::on_admin_login, "Authenticate", "false", std::to_string(websvc::k_err_admin_refused) + ",0"},
        {&ServiceImpl::on_admin_login, "Authenticate", "", std::to_string(websvc::k_err_bad_reply) + ",0"},
        {&ServiceImpl::on_number_reply, "RegisterUser", "", "0,-1"},
        {&ServiceImpl::on_version, "Version", "", std::to_string(websvc::k_err_bad_reply) + ",0"},
        {&ServiceImpl::on_vas_user_info, "GetVASUserinfo", "<x>1</x>", "0,0"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.result);
        std::string got;
        bas::callback<void(int, bool)> flag([&](int a, bool b) { got = std::to_string(a) + "," + (b ? "1" : "0"); });
        bas::callback<void(int, int)> number([&](int a, int b) { got = std::to_string(a) + "," + std::to_string(b); });
        // Both callbacks are passed as callback_m*, which hides their argument types from the
        // compiler. The choice here must therefore match the handler: on_number_reply answers with
        // two ints, the other handlers in this table with an int and a bool.
        const bool numeric = c.fn == &ServiceImpl::on_number_reply;
        const std::string text = reply(c.op, c.result);
        callback_m* cb = numeric ? static_cast<callback_m*>(number) : static_cast<callback_m*>(flag);
        service->handle(c.fn, c.op, 0, text.c_str(), cb);
        EXPECT_EQ(got, c.answer);
    }
}

// Yes/no, number and Code results read by their kind: a text that is not
// of it is no answer; what each operation reads for an empty result stays.
TEST_F(ReplyHandlerTest, ResultsAreReadByTheirKind)
{
    const std::string bad = std::to_string(websvc::k_err_bad_reply);
    struct case_t {
        const char* op;
        std::vector<std::pair<std::string, std::string>> read; // result -> answer
    };
    // The value beside k_err_bad_reply depends on the operation: 0, 1, -1 or -99. "1abc" shows
    // that a number must fill the whole text, and 99999999999 is refused because it exceeds a
    // 32-bit int. NickNameExists turns Code into yes or no, so 3 is refused. In GetAlarm a blank
    // before State is accepted, a vertical tab is not, and an empty State leaves the reply valid.
    const case_t cases[] = {
        {"DeleteGroup", {{"garbage", bad + ",0"}, {"1abc", bad + ",0"}, {"true", "0,1"}, {"", "0,0"}}},
        {"ChangeDeviceGroup", {{"garbage", bad + ",0"}, {"1abc", bad + ",0"}, {"false", "0,0"}}},
        {"UserExists",
         {{"<Other/>", bad}, {"<Code></Code>", bad}, {"<Description>d</Description>", bad}, {"", "0"},
          {"<Code>1</Code>", "1"}}},
        {"CancelDeviceShare", {{"<Code></Code>", bad}, {"<Description>d</Description>", bad}, {"<Code>0</Code>", "0"}}},
        {"MarkAlarmHistroyRead",
         {{"garbage", bad + ",-99"}, {"<Other/>", bad + ",-99"}, {"<Description>d</Description>", bad + ",-99"},
          {"", "0,0"}, {"<Code>0</Code>", "0,0"}}},
        {"GetPrivacy", {{"garbage", bad + ",0"}, {"1abc", bad + ",0"}, {"2", "0,2"}}},
        {"GetSessionLeftTime", {{"garbage", bad + ",0"}, {"1abc", bad + ",0"}, {"99999999999", bad + ",0"}}},
        {"GetAlarmHistoryUnReadCount", {{"garbage", bad + ",-99"}, {"1abc", bad + ",-99"}, {"7", "0,7"}}},
        {"SaveDeviceToken", {{"garbage", bad + ",1"}, {"1abc", bad + ",1"}, {"1", "0,1"}}},
        {"BindDevice", {{"garbage", bad + ",-1"}, {"1abc", bad + ",-1"}, {"17", "0,17"}}},
        {"NickNameExists",
         {{"<Code></Code>", bad + ",0"}, {"<Code>3</Code>", bad + ",0"}, {"<Code>1</Code>", "0,1"},
          {"<Code>0</Code>", "0,0"}}},
        {"GetAlarm", {{"garbage", bad}, {"", bad}, {"<Other/>", bad}, {"<Code>3</Code><ID>1</ID>", bad}, {"<ID>1</ID>", "0"},
          {"<ID>1</ID><State>1x</State>", bad}, {"<ID>1</ID><State> 1</State>", "0"}, {"<ID>1</ID><State>\v1</State>", bad}, {"<ID>1</ID><State/>", "0"}}},
        {"GetUserInfo", {{"<ID>x</ID><Name>n</Name>", bad + ",0"}, {"<Name>n</Name><EmailValid>yes</EmailValid>", bad + ",0"}}},
    };
    for (const case_t& c : cases) {
        // Operations are looked up by name and message type together. SaveDeviceToken is the one
        // name in this table that belongs to the token service.
        const ServiceImpl::operation_t* op = ServiceImpl::operation(c.op, std::string(c.op) == "SaveDeviceToken"
                                                                               ? MSG_TYPE_TOKEN
                                                                               : MSG_TYPE_CLIENT);
        // op is dereferenced below, so a name that is not found must end the test here.
        ASSERT_NE(op, nullptr) << c.op;
        for (const auto& [result, answer] : c.read) {
            SCOPED_TRACE(std::string(c.op) + " [" + result + "]");
            std::string got;
            bas::callback<void(int, bool)> flag([&](int a, bool b) { got = std::to_string(a) + "," + (b ? "1" : "0"); });
            bas::callback<void(int, int)> number([&](int a, int b) { got = std::to_string(a) + "," + std::to_string(b); });
            bas::callback<void(int)> code([&](int a) { got = std::to_string(a); });
            bas::callback<void(int, _AlarmInfo)> alarm([&](int a, _AlarmInfo) { got = std::to_string(a); });
            using answer_kind = ServiceImpl::answer_kind;
            // The row's answer kind picks the callback whose signature the handler will use. The
            // last branch takes whatever is left, which in this table is GetAlarm with its
            // _AlarmInfo; a new operation with another record type needs a branch of its own.
            callback_m* cb = op->answer == answer_kind::flag     ? static_cast<callback_m*>(flag)
                             : op->answer == answer_kind::number ? static_cast<callback_m*>(number)
                             : op->answer == answer_kind::code   ? static_cast<callback_m*>(code)
                                                                 : static_cast<callback_m*>(alarm);
            service->handle(*op, 0, reply(c.op, result).c_str(), cb);
            EXPECT_EQ(got, answer);
        }
    }
}

// Checks how on_fault turns the reason text of a fault into the stored description, and when it
// falls back to a fixed text.
TEST_F(ReplyHandlerTest, FaultTextsBecomeTheDescription)
{
    struct case_t {
        std::string text;
        std::string describe;
    };
    const std::string marker = websvc::k_fault_marker;
    // In the first row the description starts after "Exception:" and stops four bytes before the
    // marker, which drops " at ". Of the three blanks that open the second line, two remain. In
    // the last row the marker follows the colon directly, so there are no four bytes to drop and
    // the fixed text is used. Without "Exception:" the description becomes empty.
    const case_t cases[] = {
        {" Exception: broken disk\r\n   at " + marker + "X()", " broken disk\r\n  "}, // kept as sent
        {"no exception word here", ""},
        {"Exception:" + marker, "Invalid Error Description"},
    };
    for (const case_t& c : cases) {
        std::string body = "\r\n\r\n<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"x\"><soap:Body><soap:Fault>"
                           "<soap:Reason><soap:Text>" + SoapServiceSim::cut(c.text) +
                           "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
        // The handler runs on the service's strand. The lambda borrows body and the description is
        // read on the next line, so on_strand has to finish the call before it returns.
        service->on_strand([&] { impl->on_fault(websvc::k_err_fault_body, body.c_str()); });
        EXPECT_EQ(std::string(impl->get_describe()), c.describe) << c.text;
    }
    const std::string no_reason = SoapServiceSim::faultEnvelope("x", false);
    service->on_strand([&] { impl->on_fault(websvc::k_err_fault_body, no_reason.c_str()); });
    EXPECT_STREQ(impl->get_describe(), "Invalid Error Description");
    // Code 0 is no fault, so its text is not looked at and the earlier description stays.
    service->on_strand([&] { impl->on_fault(0, "ignored"); });
    EXPECT_STREQ(impl->get_describe(), "Invalid Error Description");
}

} // namespace
