// Replies read as hostile: a reply that cannot be read fails with the
// malformed-reply code and changes nothing kept (tree, records, lists);
// Codes and flags read by the library's rules; texts kept as sent; what the
// getters hand out stays valid while replies arrive.

#include "WebsvcTestSupport.h"

#include "bas/xml_t.h"
#include "device/device_manager_r.h"
#include "server/UpdateSvcImpl.h"

#include <atomic>
#include <fstream>
#include <sstream>

using peers::SoapServiceSim;
using namespace ws_test;

namespace {

std::string repeat(const std::string& piece, size_t n)
{
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Feeds op's handler a reply text; its answer.
template <class... A>
std::tuple<A...> answer_of(const service_t& s, const ServiceImpl::operation_t& op, const std::string& text,
                           const ServiceImpl::request_extra_t& extra = {})
{
    answers_t<A...> a;
    s.handle(op, 0, text.c_str(), a.callback(), extra);
    EXPECT_TRUE(a.wait());
    return a.first();
}

// A 0 under that many elements.
std::string nested(size_t levels)
{
    return repeat("<a>", levels) + "0" + repeat("</a>", levels);
}

// The demo platform loaded through the service: tree, user, time, version,
// transfer services and configurations.
class HostileReplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        service = std::make_unique<service_t>(sim.port());
        impl = service->impl();
        tree = device_manager_r(service_t::t()->get_tree(service->self()));
        ASSERT_TRUE(login(*service));
        answers_t<int, bool> a;
        service_t::t()->get_group_list(service->self(), a.callback());
        service_t::t()->get_server_version(service->self(), a.callback());
        service_t::t()->get_transfer_service_info_ex(service->self(), a.callback());
        ASSERT_TRUE(a.wait(3));
        for (const auto& got : a.all())
            ASSERT_EQ(got, std::make_tuple(0, true));
    }
    void TearDown() override
    {
        tree.release();
        service.reset();
        sim.stop();
    }

    // What a request carried for its reply: the group of add_group("new",
    // "c", 1), the node of get_device_info for device 101; nothing else.
    ServiceImpl::request_extra_t extra_of(const std::string& op)
    {
        ServiceImpl::request_extra_t extra;
        if (op == "AddGroup") {
            extra.name = "new";
            extra.comment = "c";
            extra.parent_id = 1;
        } else if (op == "GetDeviceInfoByIDNew") {
            extra.device = tree->find_device_by_id(101);
        }
        return extra;
    }

    // Everything a reply could change, as one text.
    std::string snapshot()
    {
        std::ostringstream out;
        tree->lock();
        std::function<void(device_r, int)> walk = [&](device_r n, int depth) {
            _DEVICE_NODE_CONFIG* r = nullptr;
            int length = 0;
            n->get_device_config(DEVICE_COMMAND_NODE_TRANSFER, &r, &length);
            out << std::string(depth, ' ') << (r ? r->id : -1) << "/" << (r ? r->type : -1) << "/"
                << (n.x_self()->display_name() ? n.x_self()->display_name() : "") << "/" << n->is_online();
            if (r && r->type != NODE_TYPE_GROUP && r->type != NODE_TYPE_CHANNEL && r->info) {
                auto* d = static_cast<_DEVICE_NODE_INFO*>(r->info);
                out << "/" << (d->SN ? d->SN : "") << "/" << (d->Channel ? d->Channel : "") << "/"
                    << d->UseTransferService;
            }
            if (r && r->transfer && r->transfer->nat_server1)
                out << "/" << r->transfer->nat_server1;
            out << "\n";
            for (uint32_t i = 0; i < n.x_self()->get_all_children_count(); ++i)
                walk(device_r(n.x_self()->get_all_child_at(i)), depth + 1);
        };
        walk(tree->get_root(), 0);
        tree->unlock();
        const _UserInfo* u = impl->user_info();
        out << "user " << u->ID << "/" << (u->Name ? u->Name : "-") << "/" << (u->Email ? u->Email : "-") << "\n";
        out << "time " << (impl->server_time() ? impl->server_time() : "-") << "\n";
        out << "version " << (impl->server_version() ? impl->server_version() : "-") << "\n";
        out << "services " << impl->transfer_info_list()->size() << " configs "
            << impl->device_transfer_configs().size() << "\n";
        out << "alarms " << impl->alarm_history_count();
        for (int i = 0; i < impl->alarm_history_count(); ++i)
            out << " " << impl->alarm_history_list()->at(static_cast<size_t>(i))->ID;
        out << "\nshares";
        for (const _DeviceInfoNew* d : *impl->device_info_new_list()) {
            out << " " << d->SN << "/" << +d->is_Online << "/" << +d->TagCount;
            for (int j = 0; j < d->TagCount; ++j)
                out << "/" << tag_at(*d, j);
        }
        out << "\n";
        return out.str();
    }

    SoapServiceSim sim;
    std::unique_ptr<service_t> service;
    ServiceImpl* impl = nullptr;
    device_manager_r tree;
};

TEST_F(HostileReplyTest, BrokenRepliesFailWithTheMalformedCodeAndChangeNothing)
{
    const std::string before = snapshot();
    ASSERT_NE(before.find("ZQ00000101"), std::string::npos);
    ASSERT_NE(before.find("/demo/"), std::string::npos) << before;
    ASSERT_NE(before.find("services 2 configs 2"), std::string::npos) << before;

    // Handlers by operation, each answering (code, ok) to the recorder.
    using run_t = std::function<void(const std::string&, answers_t<int, bool>&)>;
    const service_t* svc = service.get();
    auto handler = [this, svc](ServiceImpl::handler_t fn, const char* op) -> run_t {
        return [this, svc, fn, op](const std::string& text, answers_t<int, bool>& a) {
            svc->handle(fn, op, 0, text.c_str(), a.callback(), extra_of(op));
        };
    };
    struct op_t {
        const char* op;
        run_t run;
        bool list; // an empty result is a readable empty list
    };
    const op_t ops[] = {
        {"GetDeviceList", handler(&ServiceImpl::on_device_list, "GetDeviceList"), true},
        {"GetGroupList", handler(&ServiceImpl::on_group_list, "GetGroupList"), true},
        {"GetUserInfo", handler(&ServiceImpl::on_user_info, "GetUserInfo"), false},
        {"GetTime", handler(&ServiceImpl::on_time, "GetTime"), false},
        {"GetDeviceTransferConfig", handler(&ServiceImpl::on_device_transfer_config, "GetDeviceTransferConfig"), true},
        {"GetTransferServiceInfoEx", handler(&ServiceImpl::on_transfer_services, "GetTransferServiceInfoEx"), true},
        {"AddGroup", handler(&ServiceImpl::on_add_group, "AddGroup"), false},
        {"GetDeviceInfoByIDNew", handler(&ServiceImpl::on_device_info, "GetDeviceInfoByIDNew"), false},
        {"GetDeviceInfoBySN",
         [&](const std::string& text, answers_t<int, bool>& a) {
             bas::callback<void(int, _ZQNetAlarmDeviceInfo)> cb(
                 [&a](int code, _ZQNetAlarmDeviceInfo) { a.callback()(code, false); });
             service->handle(&ServiceImpl::on_device_by_sn, "GetDeviceInfoBySN", 0, text.c_str(), cb);
         },
         false},
    };
    for (const op_t& o : ops) {
        const std::string op = o.op;
        std::vector<std::pair<std::string, std::string>> broken = {
            {"HTML page", "\r\n<html><head><title>503</title></head><body>busy</body></html>"},
            {"not XML", "\r\nService Unavailable"},
            {"empty body", "\r\n"},
            {"no Body", "\r\n<soap:Envelope xmlns:soap=\"x\"><soap:Header/></soap:Envelope>"},
            {"no result element", "\r\n<soap:Envelope xmlns:soap=\"x\"><soap:Body><" + op + "Response/></soap:Body></soap:Envelope>"},
            {"deep nesting", reply(op, repeat("<a>", 300) + "1" + repeat("</a>", 300))},
            {"text for a record or list", reply(op, "abc")},
        };
        // An empty GetDeviceInfoBySN result is the answer for an unknown serial.
        if (!o.list && op != "GetTime" && op != "GetDeviceInfoBySN")
            broken.push_back({"empty result", reply(op, "")});
        if (op == "GetTime")
            broken.push_back({"empty time", reply(op, "")});
        if (op == "GetDeviceList") {
            broken.push_back({"ID that is no integer", reply(op, "<DeviceInfo><ID>abc</ID></DeviceInfo>")});
            broken.push_back({"foreign element", reply(op, "<DeviceInfo><ID>5</ID></DeviceInfo><Other/>")});
            std::string channels;
            for (int i = 0; i < 250; ++i)
                channels += std::to_string(i) + ":c,";
            broken.push_back({"huge channel count",
                              reply(op, repeat("<DeviceInfo><ID>7</ID><Channel>" + channels + "</Channel></DeviceInfo>", 300))});
        }
        if (op == "GetGroupList") {
            broken.push_back({"ID that is no integer", reply(op, "<GroupInfo><ID>1x</ID></GroupInfo>")});
            broken.push_back({"huge device count",
                              reply(op, "<GroupInfo><ID>1</ID><Devices>" + repeat("<int>9</int>", 70000) +
                                            "</Devices></GroupInfo>")});
        }
        if (op == "GetDeviceTransferConfig")
            broken.push_back({"foreign element", reply(op, "<DeviceTransferConfig><DeviceID>101</DeviceID>"
                                                           "<ServiceID>TS-B</ServiceID></DeviceTransferConfig><x/>")});
        for (const auto& [what, text] : broken) {
            SCOPED_TRACE(op + ": " + what);
            answers_t<int, bool> a;
            o.run(text, a);
            ASSERT_TRUE(a.wait());
            EXPECT_EQ(a.first(), std::make_tuple(websvc::k_err_bad_reply, false));
            EXPECT_EQ(snapshot(), before);
        }
    }
    // Only a readable empty list empties the tree.
    answers_t<int, bool> empty;
    service->handle(&ServiceImpl::on_device_list, "GetDeviceList", 0, reply("GetDeviceList", "").c_str(),
                    empty.callback());
    EXPECT_EQ(empty.first(), std::make_tuple(0, true));
    EXPECT_EQ(tree->get_all_device_count(), 0u);
}

// Peak resident memory since reset_peak_rss(), in bytes (the kernel's
// high-water mark). The sanitizers' own memory makes it meaningless there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool k_measure_rss = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool k_measure_rss = false;
#else
constexpr bool k_measure_rss = true;
#endif
#else
constexpr bool k_measure_rss = true;
#endif

size_t peak_rss()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return static_cast<size_t>(std::stoull(line.substr(6))) * 1024;
    return 0;
}

// The growth of the peak since `before` (the kernel's counts are per-thread
// estimates: a reading may come out a little below an earlier one).
size_t rss_growth(size_t before)
{
    const size_t now = peak_rss();
    return now > before ? now - before : 0;
}

bool reset_peak_rss()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The memory a reply may cost while it is read. One that is refused before
// it is parsed: a small multiple of its size (its copies) and a little more.
// One that is parsed also pays the parser's nodes, at most k_max_nodes of a
// few hundred bytes each, whatever the reply.
constexpr size_t k_rss_per_reply_byte = 4;
constexpr size_t k_rss_allowance = 16u << 20;
constexpr size_t k_rss_parsed = xml_t::k_max_nodes * 256;

// One table of reply shapes per kind of operation: each shape that cannot be
// read answers the malformed-reply code, changes nothing stored, and costs
// memory bounded by the reply's size; a flag is read without the XML white
// space around it, and any other character keeps it from being one.
TEST_F(HostileReplyTest, ReplyShapesPerOperationKindFailWithoutChangesInBoundedMemory)
{
    // Lists worth keeping first: two alarms, two shared devices.
    answers_t<int, bool> loaded;
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0,
                    reply("GetAlarmHistory", "<A><ID>a1</ID></A><A><ID>a2</ID></A>").c_str(), loaded.callback());
    service->handle(&ServiceImpl::on_share_device, "GetShareDevice", 0,
                    reply("GetShareDevice", "<D><SN>S1</SN><Tags><string>x</string></Tags></D>"
                                            "<D><SN>S2</SN><is_Online>false</is_Online></D>")
                        .c_str(),
                    loaded.callback());
    ASSERT_TRUE(loaded.wait(2));
    for (const auto& got : loaded.all())
        ASSERT_EQ(got, std::make_tuple(0, true));
    const std::string before = snapshot();
    ASSERT_NE(before.find("alarms 2 a1 a2"), std::string::npos) << before;
    ASSERT_NE(before.find("shares S1/0/1/x S2/0/0"), std::string::npos) << before;

    // Each operation answers (code, value as text).
    using answer_t = std::pair<int, std::string>;
    using run_t = std::function<answer_t(const std::string&)>;
    const service_t* svc = service.get();
    auto bool_op = [svc](ServiceImpl::handler_t fn, const char* op) -> run_t {
        return [svc, fn, op](const std::string& text) {
            answers_t<int, bool> a;
            svc->handle(fn, op, 0, text.c_str(), a.callback());
            EXPECT_TRUE(a.wait());
            return answer_t{std::get<0>(a.first()), std::get<1>(a.first()) ? "true" : "false"};
        };
    };
    auto code_op = [svc](ServiceImpl::handler_t fn, const char* op) -> run_t {
        return [svc, fn, op](const std::string& text) {
            answers_t<int> a;
            svc->handle(fn, op, 0, text.c_str(), a.callback());
            EXPECT_TRUE(a.wait());
            return answer_t{std::get<0>(a.first()), ""};
        };
    };
    auto int_op = [svc](ServiceImpl::handler_t fn, const char* op) -> run_t {
        return [svc, fn, op](const std::string& text) {
            answers_t<int, int> a;
            svc->handle(fn, op, 0, text.c_str(), a.callback());
            EXPECT_TRUE(a.wait());
            return answer_t{std::get<0>(a.first()), std::to_string(std::get<1>(a.first()))};
        };
    };
    auto by_sn = [svc](const std::string& text) {
        answers_t<int, _ZQNetAlarmDeviceInfo> a;
        svc->handle(&ServiceImpl::on_device_by_sn, "GetDeviceInfoBySN", 0, text.c_str(), a.callback());
        EXPECT_TRUE(a.wait());
        return answer_t{std::get<0>(a.first()), std::get<1>(a.first()).Name};
    };
    enum kind_t { flag, code, list, record };
    struct op_t {
        const char* op;
        kind_t kind;
        run_t run;
        std::string sound; // a readable result of this operation (inner XML)
    };
    const op_t ops[] = {
        {"DeleteGroup", flag, bool_op(&ServiceImpl::on_bool_reply, "DeleteGroup"), "true"},
        {"ModifyPassword", flag, bool_op(&ServiceImpl::on_bool_reply, "ModifyPassword"), "true"},
        {"MoveGroup", flag, bool_op(&ServiceImpl::on_bool_reply, "MoveGroup"), "true"},
        {"RenameDevice", flag, bool_op(&ServiceImpl::on_bool_reply, "RenameDevice"), "true"},
        {"UnbindDevice", flag, bool_op(&ServiceImpl::on_bool_reply, "UnbindDevice"), "true"},
        {"SetPrivacy", flag, bool_op(&ServiceImpl::on_bool_reply, "SetPrivacy"), "true"},
        {"ChangeDeviceGroup", flag, bool_op(&ServiceImpl::on_bool_reply, "ChangeDeviceGroup"), "true"},
        {"Logout", flag, bool_op(&ServiceImpl::on_logout, "Logout"), "<Code>1</Code>"},
        {"AdminAuthenticate", flag, bool_op(&ServiceImpl::on_admin_login, "Authenticate"), "true"},
        {"RegisterUserWithEmail", code, code_op(&ServiceImpl::on_code_reply, "RegisterUserWithEmail"), "<Code>0</Code>"},
        {"UserExists", code, code_op(&ServiceImpl::on_code_reply, "UserExists"), "<Code>1</Code>"},
        {"GetPrivacy", code, int_op(&ServiceImpl::on_number_reply, "GetPrivacy"), "1"},
        {"GetDeviceShareStateById", code, int_op(&ServiceImpl::on_share_state, "GetDeviceShareStateById"),
         "<Code>0</Code><Description>2</Description>"},
        {"RegisterUser", code, int_op(&ServiceImpl::on_number_reply, "RegisterUser"), "0"},
        {"SaveDeviceToken", code, int_op(&ServiceImpl::on_number_reply, "SaveDeviceToken"), "1"},
        {"GetAlarmHistory", list, bool_op(&ServiceImpl::on_alarm_history, "GetAlarmHistory"), "<A><ID>n</ID></A>"},
        {"GetShareDevice", list, bool_op(&ServiceImpl::on_share_device, "GetShareDevice"), "<D><SN>n</SN></D>"},
        {"GetDeviceList", list, bool_op(&ServiceImpl::on_device_list, "GetDeviceList"),
         "<DeviceInfo><ID>101</ID></DeviceInfo>"},
        {"GetGroupList", list, bool_op(&ServiceImpl::on_group_list, "GetGroupList"), "<GroupInfo><ID>1</ID></GroupInfo>"},
        {"GetDeviceInfoBySN", record, by_sn, "<Name>n</Name>"},
    };
    const std::string flood = repeat("<a/>", 2u << 20); // 8 MB of elements
    for (const op_t& o : ops) {
        const std::string op = o.op == std::string("AdminAuthenticate") ? "Authenticate" : o.op;
        const std::string sound = reply(op, o.sound);
        std::vector<std::pair<std::string, std::string>> shapes = {
            {"HTML page", "\r\n<html><head><title>502</title></head><body><h1>Bad Gateway</h1></body></html>\r\n"},
            {"HTML page of one element", "\r\n<html>0</html>"},
            {"cut body", sound.substr(0, sound.size() / 2)},
            {"another operation's response", reply(op + "x", o.sound)},
            {"element flood", reply(op, flood)},
            {"element flood around the envelope", "\r\n<a>" + flood + sound.substr(2) + "</a>"},
        };
        if (o.kind == list) {
            shapes.push_back({"text for a list", reply(op, "garbage")});
            shapes.push_back({"elements that are no records", reply(op, repeat("<a/>", 10000))});
            shapes.push_back({"a record and a text", reply(op, o.sound + "garbage")});
        }
        for (const auto& [what, text] : shapes) {
            SCOPED_TRACE(std::string(o.op) + ": " + what);
            const bool measured = k_measure_rss && reset_peak_rss();
            const size_t rss_before = peak_rss();
            const answer_t got = o.run(text);
            const size_t growth = rss_growth(rss_before);
            EXPECT_EQ(got.first, websvc::k_err_bad_reply);
            EXPECT_EQ(snapshot(), before);
            if (measured)
                EXPECT_LE(growth, k_rss_per_reply_byte * text.size() + k_rss_allowance)
                    << growth / 1024 << " KB for " << text.size() / 1024 << " KB";
        }
    }

    // A flag is one of its words, the XML white space around it set aside:
    // other invisible characters make it none of them, and only "true" logs
    // an administrator in.
    struct flag_t {
        const char* op;
        const char* text;
        answer_t read;
    };
    const answer_t unreadable{websvc::k_err_bad_reply, "false"};
    const flag_t flags[] = {
        {"DeleteGroup", "false\n", {0, "false"}},        {"DeleteGroup", " false ", {0, "false"}},
        {"ModifyPassword", "false\r\n", {0, "false"}},   {"ModifyPassword", "true\r\n", {0, "true"}},
        {"ChangeDeviceGroup", "\tfalse", {0, "false"}},  {"AdminAuthenticate", "true\r\n", {0, "true"}},
        {"AdminAuthenticate", " true ", {0, "true"}},    {"AdminAuthenticate", "false\n", {websvc::k_err_admin_refused, "false"}},
        {"DeleteGroup", "false\v", unreadable},          {"DeleteGroup", "\ftrue", unreadable},
        {"ModifyPassword", "true\xc2\xa0", unreadable},  {"ChangeDeviceGroup", "fal se", unreadable},
        {"AdminAuthenticate", "\vtrue", unreadable},     {"AdminAuthenticate", "true\x01", unreadable},
        {"DeleteGroup", "false", {0, "false"}},          {"DeleteGroup", "0", {0, "false"}},
        {"ModifyPassword", "true", {0, "true"}},         {"ChangeDeviceGroup", "1", {0, "true"}},
        {"AdminAuthenticate", "true", {0, "true"}},      {"AdminAuthenticate", "1", unreadable},
        {"AdminAuthenticate", "false", {websvc::k_err_admin_refused, "false"}},
    };
    for (const flag_t& f : flags) {
        SCOPED_TRACE(std::string(f.op) + " [" + f.text + "]");
        const op_t* o = nullptr;
        for (const op_t& c : ops)
            if (f.op == std::string(c.op))
                o = &c;
        ASSERT_NE(o, nullptr);
        const std::string op = f.op == std::string("AdminAuthenticate") ? "Authenticate" : f.op;
        EXPECT_EQ(o->run(reply(op, f.text)), f.read);
    }
}

// Every operation of the service, taken from the table it sends and reads
// by (an operation added later is here without being listed): a result
// that is not of the operation's kind answers the malformed-reply code,
// changes nothing stored, logs no one in and sends nothing more, while the
// peer's own result for it is read.
TEST_F(HostileReplyTest, EveryOperationRefusesResultsNotOfItsKind)
{
    using kind = ServiceImpl::result_kind;
    using answer = ServiceImpl::answer_kind;
    ASSERT_EQ(ServiceImpl::k_operation_count, 63u);
    // Feeds op's handler the reply text, with what op's request carries for
    // it (AddGroup's group, GetDeviceInfoByIDNew's node); the first value of
    // its answer.
    auto run = [&](const ServiceImpl::operation_t& op, const std::string& text) -> int {
        const std::string op_name = op.op;
        switch (op.answer) {
        case answer::flag: {
            const auto got = answer_of<int, bool>(*service, op, text, extra_of(op_name));
            if (op.kind == kind::none) // its result is not read: never a success
                EXPECT_FALSE(std::get<1>(got));
            return std::get<0>(got);
        }
        case answer::number:
            return std::get<0>(answer_of<int, int>(*service, op, text));
        case answer::code:
            return std::get<0>(answer_of<int>(*service, op, text));
        case answer::alarm:
            return std::get<0>(answer_of<int, _AlarmInfo>(*service, op, text));
        case answer::device_sn:
            return std::get<0>(answer_of<int, _ZQNetAlarmDeviceInfo>(*service, op, text));
        }
        ADD_FAILURE() << "no answer kind for " << op_name;
        return 0;
    };
    const char* ns_of[] = {websvc::k_service_ns, websvc::k_token_ns, websvc::k_service_ns};
    auto envelope = [&](const ServiceImpl::operation_t& op, const std::string& inner) {
        return "\r\n" + SoapServiceSim::envelope(op.op, inner, ns_of[op.type]);
    };

    // The login ends first: no reply below may start one.
    answers_t<int, bool> out;
    service->handle(&ServiceImpl::on_logout, "Logout", 0, reply("Logout", "<Code>1</Code>").c_str(), out.callback());
    ASSERT_EQ(out.first(), std::make_tuple(0, true));
    ASSERT_FALSE(impl->logged_in());
    const std::string before = snapshot();
    const std::string describe = impl->get_describe();
    const size_t sent = sim.requests().size();
    size_t cases = 0;
    for (size_t i = 0; i < ServiceImpl::k_operation_count; ++i) {
        const ServiceImpl::operation_t& op = ServiceImpl::k_operations[i];
        const std::string sound = sim.demoResult(op.op, op.type);
        ASSERT_FALSE(sound.empty()) << op.op << ": the peer answers every operation";
        // The server version is any one text: a text is of its kind.
        const bool any_text = op.fn == &ServiceImpl::on_version;
        std::vector<std::pair<std::string, std::string>> hostile = {
            {"a foreign element", "<Foreign>1</Foreign>"},
            {"a refusal with records", "<Code>3</Code><Description>refused</Description>" + sound},
            {"250 levels deep", nested(250)},
        };
        if (!any_text) {
            hostile.push_back({"garbage", "garbage"});
            hostile.push_back({"1abc", "1abc"});
        }
        // XML white space around a value is read (see the well-meaning
        // replies); other invisible characters are not.
        if (op.kind == kind::flag || op.kind == kind::number) {
            hostile.push_back({"a vertical tab before the value", "\v" + sound});
            hostile.push_back({"a no-break space after the value", sound + "\xc2\xa0"});
        }
        if (op.kind == kind::code)
            hostile.push_back({"a form feed in the Code", "<Code>\f1</Code>"});
        for (const auto& [what, inner] : hostile) {
            SCOPED_TRACE(std::string(op.op) + " (" + std::to_string(op.type) + "): " + what);
            ++cases;
            // A result that is not read answers as it always does.
            EXPECT_EQ(run(op, envelope(op, inner)), op.kind == kind::none ? 0 : websvc::k_err_bad_reply);
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(impl->get_describe(), describe);
            EXPECT_FALSE(impl->logged_in());
            EXPECT_EQ(sim.requests().size(), sent) << "a chained request went out";
        }
        // An empty result keeps each operation's own reading, but never
        // logs in nor replaces a record or a text kept.
        if (op.kind != kind::list) {
            SCOPED_TRACE(std::string(op.op) + ": an empty result");
            run(op, envelope(op, ""));
            EXPECT_EQ(snapshot(), before);
            EXPECT_FALSE(impl->logged_in());
            EXPECT_EQ(sim.requests().size(), sent);
        }
    }
    // The peer's own results are read (after the refusals: they change what is kept).
    for (size_t i = 0; i < ServiceImpl::k_operation_count; ++i) {
        const ServiceImpl::operation_t& op = ServiceImpl::k_operations[i];
        SCOPED_TRACE(std::string(op.op) + " (" + std::to_string(op.type) + "): the peer's result");
        const int got = run(op, envelope(op, sim.demoResult(op.op, op.type)));
        if (op.kind != kind::none)
            EXPECT_NE(got, websvc::k_err_bad_reply);
    }
    EXPECT_GE(cases, 63u * 4);

    // The update query's reader: the same texts as its whole body.
    const std::string update_hostile[] = {"garbage", "1abc", "0abc", "<Foreign>1</Foreign>",
                                          "<Html><Name>n</Name><Version>9</Version></Html>",
                                          "<UpdateInfo><Foreign>1</Foreign></UpdateInfo>", nested(250)};
    for (const std::string& text : update_hostile) {
        _ZQUpdateInfo info;
        EXPECT_EQ(UpdateSvcImpl::read_update_info(text.c_str(), info), websvc::k_err_bad_reply) << text;
        EXPECT_EQ(info.Name[0], '\0') << text;
    }
}

// The server version is replaced only by one text: an empty result, an
// element or a refusal is no answer, and the one kept stays.
TEST_F(HostileReplyTest, OnlyOneTextReplacesTheServerVersion)
{
    ASSERT_STREQ(impl->server_version(), "3.2.1");
    for (const char* result : {"", "<Foreign>4.0</Foreign>", "<Code>3</Code><Description>refused</Description>",
                               "4.0<b/>", "<!-- 4.0 -->"}) {
        SCOPED_TRACE(result);
        push_result(sim, "Version", result);
        answers_t<int, bool> a;
        service_t::t()->get_server_version(service->self(), a.callback());
        ASSERT_TRUE(a.wait());
        EXPECT_EQ(a.first(), std::make_tuple(websvc::k_err_bad_reply, false));
        EXPECT_STREQ(impl->server_version(), "3.2.1");
    }
    push_result(sim, "Version", "4.0.12");
    answers_t<int, bool> a;
    service_t::t()->get_server_version(service->self(), a.callback());
    ASSERT_TRUE(a.wait());
    EXPECT_EQ(a.first(), std::make_tuple(0, true));
    EXPECT_STREQ(impl->server_version(), "4.0.12");
}

// Shared devices: tags kept as the texts they are, a record or tag count
// past its cap refused whole, and a list replaced only by a reply read
// whole; memory stays a small multiple of the reply, the getter's copy
// included.
TEST_F(HostileReplyTest, SharedDeviceTagsCostTheirTextsAndTheirCapsRefuseTheReply)
{
    answers_t<int, bool> loaded;
    service->handle(&ServiceImpl::on_share_device, "GetShareDevice", 0,
                    reply("GetShareDevice", "<D><SN>S1</SN></D><D><SN>S2</SN></D>").c_str(), loaded.callback());
    ASSERT_TRUE(loaded.wait());
    const std::string before = snapshot();
    ASSERT_NE(before.find("shares S1/0/0 S2/0/0"), std::string::npos) << before;
    auto run = [&](const std::string& text) {
        answers_t<int, bool> a;
        service->handle(&ServiceImpl::on_share_device, "GetShareDevice", 0, text.c_str(), a.callback());
        EXPECT_TRUE(a.wait());
        return a.first();
    };
    const std::string full_tags = "<Tags>" + repeat("<string/>", ServiceImpl::k_max_tags) + "</Tags>";
    const std::pair<const char*, std::string> refused[] = {
        {"one tag past the cap",
         reply("GetShareDevice", "<D><SN>x</SN><Tags>" + repeat("<string>t</string>", ServiceImpl::k_max_tags + 1) +
                                     "</Tags></D>")},
        {"a tag that is no string", reply("GetShareDevice", "<D><SN>x</SN><Tags><string>a</string><b/></Tags></D>")},
        {"a text among the tags", reply("GetShareDevice", "<D><SN>x</SN><Tags><string>a</string>t</Tags></D>")},
        {"one record past the cap", reply("GetShareDevice", repeat("<D><SN>x</SN></D>", ServiceImpl::k_max_records + 1))},
        {"10,000 records of 256 empty tags", reply("GetShareDevice", repeat("<D>" + full_tags + "</D>", 10000))},
    };
    for (const auto& [what, text] : refused) {
        SCOPED_TRACE(what);
        const bool measured = k_measure_rss && reset_peak_rss();
        const size_t rss_before = peak_rss();
        EXPECT_EQ(run(text), std::make_tuple(websvc::k_err_bad_reply, false));
        EXPECT_EQ(snapshot(), before);
        if (measured)
            EXPECT_LE(rss_growth(rss_before), k_rss_per_reply_byte * text.size() + k_rss_allowance);
    }

    // As many records with full tag lists as a reply may hold nodes: read
    // whole, each tag costing its text and its NUL, here and in the copy the
    // getter hands out.
    const int records = static_cast<int>(xml_t::k_max_nodes / (ServiceImpl::k_max_tags + 4)) - 4; // D, SN, its text, Tags
    const std::string many = reply("GetShareDevice", repeat("<D><SN>m</SN>" + full_tags + "</D>", static_cast<size_t>(records)));
    const bool measured = k_measure_rss && reset_peak_rss();
    const size_t rss_before = peak_rss();
    ASSERT_EQ(run(many), std::make_tuple(0, true));
    const auto& list = *impl->device_info_new_list();
    ASSERT_EQ(list.size(), static_cast<size_t>(records));
    EXPECT_EQ(+list[0]->TagCount, ServiceImpl::k_max_tags);
    EXPECT_EQ(tags_bytes(*list[0]), static_cast<size_t>(ServiceImpl::k_max_tags));
    if (measured)
        EXPECT_LE(rss_growth(rss_before), k_rss_per_reply_byte * many.size() + k_rss_allowance + k_rss_parsed)
            << rss_growth(rss_before) / 1024 << " KB for " << many.size() / 1024 << " KB";
}

// Alarm history: only record elements count, and a count past the cap or
// anything else in the result is refused, the pages kept as they were.
TEST_F(HostileReplyTest, AlarmHistoryCountsOnlyRecords)
{
    answers_t<int, bool> a;
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0,
                    reply("GetAlarmHistory", "<A><ID>k</ID></A>").c_str(), a.callback());
    ASSERT_TRUE(a.wait());
    const std::pair<const char*, std::string> refused[] = {
        {"a text", "garbage"},
        {"10,000 empty elements", repeat("<a/>", 10000)},
        {"a record and an empty element", "<A><ID>1</ID></A><a/>"},
        {"a comment", "<A><ID>1</ID></A><!-- c -->"},
        {"a State that is no number", "<A><ID>1</ID></A><A><ID>2</ID><State>1x</State></A>"},
    };
    for (const auto& [what, inner] : refused) {
        answers_t<int, bool> r;
        service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0, reply("GetAlarmHistory", inner).c_str(),
                        r.callback());
        ASSERT_TRUE(r.wait());
        EXPECT_EQ(r.first(), std::make_tuple(websvc::k_err_bad_reply, false)) << what;
        EXPECT_EQ(impl->alarm_history_count(), 1) << what;
        EXPECT_STREQ(impl->alarm_history_list()->at(0)->ID, "k") << what;
    }
    answers_t<int, bool> empty;
    service->handle(&ServiceImpl::on_alarm_history, "GetAlarmHistory", 0, reply("GetAlarmHistory", "").c_str(),
                    empty.callback());
    ASSERT_TRUE(empty.wait());
    EXPECT_EQ(empty.first(), std::make_tuple(0, true));
    EXPECT_EQ(impl->alarm_history_count(), 0) << "a readable empty page is read";
}

// An unknown serial: the platform answers an empty result, which is Code 0
// with the empty record; a result that is not the record still fails.
TEST_F(HostileReplyTest, AnEmptyDeviceBySerialResultIsNotFoundNotMalformed)
{
    const std::pair<std::string, int> cases[] = {
        {"\r\n<soap:Envelope xmlns:soap=\"x\"><soap:Body><GetDeviceInfoBySNResponse xmlns=\"y\">"
         "<GetDeviceInfoBySNResult /></GetDeviceInfoBySNResponse></soap:Body></soap:Envelope>",
         0},
        {reply("GetDeviceInfoBySN", ""), 0},
        {reply("GetDeviceInfoBySN", "junk"), websvc::k_err_bad_reply},
        {reply("GetDeviceInfoBySN", "<Other/>"), websvc::k_err_bad_reply},
        {"\r\n<html><body>x</body></html>", websvc::k_err_bad_reply},
    };
    for (const auto& [text, code] : cases) {
        answers_t<int, _ZQNetAlarmDeviceInfo> a;
        service->handle(&ServiceImpl::on_device_by_sn, "GetDeviceInfoBySN", 0, text.c_str(), a.callback());
        ASSERT_TRUE(a.wait());
        EXPECT_EQ(std::get<0>(a.first()), code) << text;
        _ZQNetAlarmDeviceInfo zero;
        std::memset(&zero, 0, sizeof(zero));
        const _ZQNetAlarmDeviceInfo got = std::get<1>(a.first());
        EXPECT_EQ(std::memcmp(&got, &zero, sizeof(zero)), 0) << text;
    }
}

// A Code is a number, XML white space around it allowed: anything else in
// it is no answer (the malformed-reply code), whatever the operation; an
// empty Code keeps the reading each operation gives it.
TEST_F(HostileReplyTest, ACodeThatIsNoIntegerIsUnreadable)
{
    constexpr int bad = websvc::k_err_bad_reply;
    struct case_t {
        const char* code;
        std::tuple<int, bool> logout;
        int exists;
        std::tuple<int, int> status;
    };
    const case_t cases[] = {
        {"abc", {bad, false}, bad, {bad, -99}},
        {"2x", {bad, false}, bad, {bad, -99}},
        {"\v3", {bad, false}, bad, {bad, -99}},
        {"3\xc2\xa0", {bad, false}, bad, {bad, -99}},
        {"3 4", {bad, false}, bad, {bad, -99}},
        {" 3 ", {3, false}, 3, {0, 3}},
        {"\r\n\t-7\n", {-7, false}, -7, {0, -7}},
        {"99999999999", {bad, false}, bad, {bad, -99}},
        {"<b>1</b>", {bad, false}, bad, {bad, -99}},
        {"", {-1, false}, bad, {0, -99}},
        {"1", {0, true}, 1, {0, 1}},
        {"-7", {-7, false}, -7, {0, -7}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string inner = std::string("<Code>") + c.code + "</Code>";
        answers_t<int, bool> out;
        service->handle(&ServiceImpl::on_logout, "Logout", 0, reply("Logout", inner).c_str(), out.callback());
        EXPECT_EQ(out.first(), c.logout);
        answers_t<int> exists;
        service->handle(&ServiceImpl::on_code_reply, "UserExists", 0, reply("UserExists", inner).c_str(),
                        exists.callback());
        EXPECT_EQ(std::get<0>(exists.first()), c.exists);
        answers_t<int, int> status;
        service->handle(&ServiceImpl::on_status_reply, "MarkAlarmHistroyRead", 0,
                        reply("MarkAlarmHistroyRead", inner).c_str(), status.callback());
        EXPECT_EQ(status.first(), c.status);
    }
}

TEST_F(HostileReplyTest, SharedDeviceOnlineFlagsReadByTheLibrarysRule)
{
    struct case_t {
        const char* element;
        int online;
    };
    const case_t cases[] = {{"<is_Online>0</is_Online>", 0},     {"<is_Online>false</is_Online>", 0},
                            {"<is_Online>FALSE</is_Online>", 0}, {"<is_Online>1</is_Online>", 1},
                            {"<is_Online>true</is_Online>", 1},  {"<is_Online/>", 1},
                            {"<is_Online>0\n</is_Online>", 0},  {"<is_Online> 0</is_Online>", 0},
                            {"<is_Online>\r\nfalse\r\n</is_Online>", 0}, {"<is_Online>0 1</is_Online>", 1}};
    for (const case_t& c : cases) {
        answers_t<int, bool> a;
        service->handle(&ServiceImpl::on_share_device, "GetShareDevice", 0,
                        reply("GetShareDevice", std::string("<D>") + c.element + "</D>").c_str(), a.callback());
        ASSERT_EQ(a.first(), std::make_tuple(0, true));
        auto& list = *impl->device_info_new_list();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->is_Online, c.online) << c.element;
    }
}

TEST_F(HostileReplyTest, ElementTextsAreKeptAsSent)
{
    const std::string description = "\r\n  Gate  camera\r\n  (east)  ";
    answers_t<int, bool> a;
    const std::string list = reply("GetDeviceList", "<DeviceInfo>\r\n  <ID>101</ID>\r\n  <Name>  Front  door </Name>\r\n"
                                                     "  <Description>" + description + "</Description>\r\n</DeviceInfo>\r\n");
    service->handle(&ServiceImpl::on_device_list, "GetDeviceList", 0, list.c_str(), a.callback());
    ASSERT_EQ(a.first(), std::make_tuple(0, true)) << "blanks between elements are no entries";
    tree->lock();
    _DEVICE_NODE_CONFIG* r = nullptr;
    int length = 0;
    tree->find_device_by_id(101)->get_device_config(DEVICE_COMMAND_NODE, &r, &length);
    ASSERT_NE(r, nullptr);
    auto* info = static_cast<_DEVICE_NODE_INFO*>(r->info);
    EXPECT_STREQ(info->Name, "  Front  door ");
    EXPECT_STREQ(info->Description, description.c_str());
    tree->unlock();
    answers_t<int, int> status;
    service->handle(&ServiceImpl::on_status_reply, "MarkAlarmHistroyRead", 0,
                    reply("MarkAlarmHistroyRead", "<Code>5</Code><Description> a\r\n\r\n  b </Description>").c_str(),
                    status.callback());
    EXPECT_STREQ(impl->get_describe(), " a\r\n\r\n  b ");
}

// A getter's text, record or list is the caller's until it calls again: a
// reply that replaces the stored one frees nothing the caller holds, and a
// reader on another thread never meets a half-written value.
TEST_F(HostileReplyTest, WhatAGetterHandedOutStaysValidWhileRepliesArrive)
{
    const char* time = impl->server_time();
    const char* describe = impl->get_describe();
    const _UserInfo* user = impl->user_info();
    const char* name = user->Name; // the record is packed: its fields are read by value
    const std::string time_before = time, describe_before = describe, name_before = name;
    const std::string long_text(5000, 'x');
    answers_t<int, bool> a;
    service->handle(&ServiceImpl::on_time, "GetTime", 0, reply("GetTime", "2030-01-01 00:00:00").c_str(), a.callback());
    service->handle(&ServiceImpl::on_user_info, "GetUserInfo", 0,
                    reply("GetUserInfo", "<ID>2</ID><Name>" + long_text + "</Name>").c_str(), a.callback());
    service->handle(&ServiceImpl::on_status_reply, "MarkAlarmHistroyRead", 0,
                    reply("MarkAlarmHistroyRead", "<Code>5</Code><Description>" + long_text + "</Description>").c_str(),
                    bas::callback<void(int, int)>());
    ASSERT_TRUE(a.wait(2));
    EXPECT_EQ(time, time_before);
    EXPECT_EQ(describe, describe_before);
    name = user->Name;
    EXPECT_EQ(std::string(name), name_before);
    EXPECT_STREQ(impl->server_time(), "2030-01-01 00:00:00") << "a new call sees the new value";

    // One thread keeps reading while replies replace what it reads.
    std::atomic<bool> stop{false};
    std::atomic<size_t> read{0};
    std::thread reader([&] {
        while (!stop) {
            size_t n = 0;
            if (const char* t = impl->server_time())
                n += std::strlen(t);
            n += std::strlen(impl->get_describe());
            if (const char* name = impl->user_info()->Name)
                n += std::strlen(name);
            for (_AlarmHistoryInfo* h : *impl->alarm_history_list())
                n += strnlen(h->ID, sizeof(h->ID));
            for (ZQTransferServiceInfoEx* s : *impl->transfer_info_list())
                n += s->TransferServiceID ? std::strlen(s->TransferServiceID) : 0;
            for (_DeviceInfoNew* d : *impl->device_info_new_list())
                n += static_cast<size_t>(d->TagCount);
            n += static_cast<size_t>(impl->alarm_history_count());
            read += n > 0 ? 1 : 0;
        }
    });
    // The replies run on the transport's strand, as they do in the library
    // (the transfer services chain a request whose reply runs there too).
    answers_t<int, bool> transfers;
    for (int i = 0; i < 200; ++i)
        service->on_strand([&, i] {
            const std::string v = std::to_string(i);
            impl->on_time(*ServiceImpl::operation("GetTime"), 0, reply("GetTime", "2030-01-01 00:00:" + v).c_str(),
                          bas::callback<void(int, bool)>());
            impl->on_user_info(*ServiceImpl::operation("GetUserInfo"), 0, reply("GetUserInfo", "<Name>u" + v + "</Name>").c_str(),
                               bas::callback<void(int, bool)>());
            impl->on_fault(websvc::k_err_fault_body, "not a fault");
            impl->on_alarm_history(*ServiceImpl::operation("GetAlarmHistory"), 0,
                                   reply("GetAlarmHistory", repeat("<A><ID>" + v + "</ID></A>", i % 7)).c_str(),
                                   bas::callback<void(int, bool)>());
            impl->on_share_device(*ServiceImpl::operation("GetShareDevice"), 0,
                                  reply("GetShareDevice", "<D><Tags><string>" + v + "</string></Tags></D>").c_str(),
                                  bas::callback<void(int, bool)>());
            if (i % 10 == 0) // each chains a request of its own, answered below
                impl->on_transfer_services(*ServiceImpl::operation("GetTransferServiceInfoEx"), 0,
                                           reply("GetTransferServiceInfoEx",
                                                 "<TransferServiceInfoEx><TransferServiceID>T" + v +
                                                     "</TransferServiceID></TransferServiceInfoEx>")
                                               .c_str(),
                                           transfers.callback());
        });
    ASSERT_TRUE(transfers.wait(20));
    stop = true;
    reader.join();
    EXPECT_GT(read.load(), 0u);
}

} // namespace
