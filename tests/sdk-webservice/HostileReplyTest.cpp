// Replies read as hostile: a reply that cannot be read fails with the
// malformed-reply code and changes nothing kept (tree, records, lists);
// Codes and flags read by the library's rules; texts kept as sent; what the
// getters hand out stays valid while replies arrive.

#include "WebsvcTestSupport.h"

#include "device/device_manager_r.h"

#include <atomic>
#include <future>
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
    ServiceImpl* target = impl;
    auto handler = [target](ServiceImpl::handler_t fn, const char* op) -> run_t {
        return [target, fn, op](const std::string& text, answers_t<int, bool>& a) {
            bas::callback<void(int, bool)> cb = a.callback();
            (target->*fn)(op, 0, text.c_str(), cb);
        };
    };
    device_r node = tree->find_device_by_id(101);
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
        {"AddGroup",
         [&](const std::string& text, answers_t<int, bool>& a) {
             impl->on_add_group(0, text.c_str(), "new", "c", 1, a.callback());
         },
         false},
        {"GetDeviceInfoByIDNew",
         [&](const std::string& text, answers_t<int, bool>& a) {
             impl->on_device_info(0, text.c_str(), node, a.callback());
         },
         false},
        {"GetDeviceInfoBySN",
         [&](const std::string& text, answers_t<int, bool>& a) {
             bas::callback<void(int, _ZQNetAlarmDeviceInfo)> cb(
                 [&a](int code, _ZQNetAlarmDeviceInfo) { a.callback()(code, false); });
             impl->on_device_by_sn("GetDeviceInfoBySN", 0, text.c_str(), cb);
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
    impl->on_device_list("GetDeviceList", 0, reply("GetDeviceList", "").c_str(), empty.callback());
    EXPECT_EQ(empty.first(), std::make_tuple(0, true));
    EXPECT_EQ(tree->get_all_device_count(), 0u);
}

TEST_F(HostileReplyTest, ACodeThatIsNoIntegerReadsMinusOne)
{
    struct case_t {
        const char* code;
        int read;
    };
    const case_t cases[] = {{"abc", -1}, {"2x", -1}, {"", -1}, {" 3 ", 3}, {"99999999999", -1}, {"1", 1}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string inner = std::string("<Code>") + c.code + "</Code>";
        answers_t<int, bool> out;
        impl->on_logout("Logout", 0, reply("Logout", inner).c_str(), out.callback());
        EXPECT_EQ(out.first(), c.read == 1 ? std::make_tuple(0, true) : std::make_tuple(c.read, false));
        answers_t<int> exists;
        impl->on_code_reply("UserExists", 0, reply("UserExists", inner).c_str(), exists.callback());
        EXPECT_EQ(std::get<0>(exists.first()), *c.code ? c.read : 0); // its own reading of an empty Code
        answers_t<int, int> status;
        impl->on_status_reply("MarkAlarmHistroyRead", 0, reply("MarkAlarmHistroyRead", inner).c_str(),
                              status.callback());
        // An empty Code keeps this operation's own reading.
        EXPECT_EQ(std::get<1>(status.first()), *c.code ? c.read : -99);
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
                            {"<is_Online>true</is_Online>", 1},  {"<is_Online/>", 1}};
    for (const case_t& c : cases) {
        answers_t<int, bool> a;
        impl->on_share_device("GetShareDevice", 0, reply("GetShareDevice", std::string("<D>") + c.element + "</D>").c_str(),
                              a.callback());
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
    impl->on_device_list("GetDeviceList", 0,
                         reply("GetDeviceList", "<DeviceInfo>\r\n  <ID>101</ID>\r\n  <Name>  Front  door </Name>\r\n"
                                                "  <Description>" + description + "</Description>\r\n</DeviceInfo>\r\n")
                             .c_str(),
                         a.callback());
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
    impl->on_status_reply("MarkAlarmHistroyRead", 0,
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
    impl->on_time("GetTime", 0, reply("GetTime", "2030-01-01 00:00:00").c_str(), a.callback());
    impl->on_user_info("GetUserInfo", 0, reply("GetUserInfo", "<ID>2</ID><Name>" + long_text + "</Name>").c_str(),
                       a.callback());
    impl->on_status_reply("MarkAlarmHistroyRead", 0,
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
    strand_r strand = impl->server()->get_strand();
    answers_t<int, bool> transfers;
    auto on_strand = [&strand](const std::function<void()>& job) {
        std::promise<void> done;
        bas::callback<void()> cb([&] {
            job();
            done.set_value();
        });
        strand.post(cb);
        done.get_future().wait();
    };
    for (int i = 0; i < 200; ++i) on_strand([&, i] {
        const std::string v = std::to_string(i);
        impl->on_time("GetTime", 0, reply("GetTime", "2030-01-01 00:00:" + v).c_str(), bas::callback<void(int, bool)>());
        impl->on_user_info("GetUserInfo", 0, reply("GetUserInfo", "<Name>u" + v + "</Name>").c_str(),
                           bas::callback<void(int, bool)>());
        impl->on_fault(websvc::k_err_fault_body, "not a fault");
        impl->on_alarm_history("GetAlarmHistory", 0, reply("GetAlarmHistory", repeat("<A><ID>" + v + "</ID></A>", i % 7)).c_str(),
                               bas::callback<void(int, bool)>());
        impl->on_share_device("GetShareDevice", 0,
                              reply("GetShareDevice", "<D><Tags><string>" + v + "</string></Tags></D>").c_str(),
                              bas::callback<void(int, bool)>());
        if (i % 10 == 0) // each chains a request of its own, answered below
            impl->on_transfer_services("GetTransferServiceInfoEx", 0,
                                       reply("GetTransferServiceInfoEx", "<TransferServiceInfoEx><TransferServiceID>T" +
                                                                             v + "</TransferServiceID></TransferServiceInfoEx>")
                                           .c_str(),
                                       transfers.callback());
    });
    ASSERT_TRUE(transfers.wait(20));
    stop = true;
    reader.join();
    EXPECT_GT(read.load(), 0u);
}

} // namespace
