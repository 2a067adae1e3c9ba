// Every slot of the websvc table against the loopback service: what reached
// the service (operation, endpoint, elements in order) and the single answer.

#include "WebsvcTestSupport.h"

#include "device/device_manager_r.h"

#include <memory>
#include <sstream>

using peers::SoapServiceSim;
using namespace ws_test;

namespace {

// One answer of any of the callback forms, as text.
class answer_t {
public:
    // Selects the callback signature to build. It has to match what the called table entry
    // invokes, because every form is handed over as the same callback_m* and the compiler can't
    // tell them apart.
    enum kind_t { flag, number, code, alarm, admin_device };

    explicit answer_t(kind_t k) : kind_(k) {}

    // Builds the one callback that fits kind_, keeps it in a member and returns that member as the
    // generic pointer. Each lambda captures this, so the answer_t must stay at its address and
    // outlive any call that may still answer.
    callback_m* callback()
    {
        switch (kind_) {
        case flag:
            // Gives the code, a comma and the word, so code 0 with a true flag reads "0,true".
            flag_cb_ = bas::callback<void(int, bool)>([this](int c, bool v) { add(std::to_string(c) + "," + (v ? "true" : "false")); });
            return flag_cb_;
        case number:
            // Both integers in decimal: code 0 with value 17 reads "0,17", which is what the
            // bind_device row expects.
            number_cb_ = bas::callback<void(int, int)>([this](int c, int v) { add(std::to_string(c) + "," + std::to_string(v)); });
            return number_cb_;
        case code:
            // This form has no second value, so the text is the bare number, such as "1".
            code_cb_ = bas::callback<void(int)>([this](int c) { add(std::to_string(c)); });
            return code_cb_;
        case alarm:
            // Only ID and DeviceName of the alarm go into the text; its other fields are not
            // checked by these tests.
            alarm_cb_ = bas::callback<void(int, _AlarmInfo)>(
                [this](int c, _AlarmInfo a) { add(std::to_string(c) + "," + a.ID + "," + a.DeviceName); });
            return alarm_cb_;
        case admin_device:
            // Joins the code, SN and first NAT port, giving "0,ZQ00000101,9001" for slot 87.
            admin_cb_ = bas::callback<void(int, _ZQNetAlarmDeviceInfo)>(
                [this](int c, _ZQNetAlarmDeviceInfo d) { add(std::to_string(c) + "," + d.SN + "," + std::to_string(d.NATServerPort1)); });
            return admin_cb_;
        }
        // Reached only if kind_ holds a value outside the enum, since each enumerator returns
        // above.
        return nullptr;
    }
    // Waits for at least one answer, not exactly one, so a quick duplicate doesn't fail here.
    // Duplicates are caught by the count check at the end of the test.
    bool wait() { return wait_until([this] { return count() >= 1; }); }
    size_t count()
    {
        std::lock_guard<std::mutex> g(lock_);
        return got_.size();
    }
    std::string first()
    {
        std::lock_guard<std::mutex> g(lock_);
        return got_.empty() ? "<none>" : got_.front();
    }

private:
    // Runs wherever the callback is invoked, while the test body polls count(), hence the lock
    // around the push.
    void add(std::string s)
    {
        std::lock_guard<std::mutex> g(lock_);
        got_.push_back(std::move(s));
    }

    kind_t kind_;
    // Guards got_ alone. Being a mutex member, it also makes answer_t neither copyable nor
    // movable, which keeps the this pointers captured by the lambdas valid.
    std::mutex lock_;
    // Answers in order of arrival; nothing removes them, so the size is the total number of
    // answers received.
    std::vector<std::string> got_;
    // Of these five holders only the one chosen by kind_ is filled; the rest stay default
    // constructed.
    bas::callback<void(int, bool)> flag_cb_;
    bas::callback<void(int, int)> number_cb_;
    bas::callback<void(int)> code_cb_;
    bas::callback<void(int, _AlarmInfo)> alarm_cb_;
    bas::callback<void(int, _ZQNetAlarmDeviceInfo)> admin_cb_;
};

// Gives plain decimal digits without a prefix, the same form answer_t writes for codes, so an
// error constant can be compared with a received answer.
std::string hex(int v)
{
    std::ostringstream o;
    o << v;
    return o.str();
}

// One table entry of the big test: how to make the call, what the service should then have
// recorded and what the callback should have delivered.
struct row_t {
    // Used only to label failures; the function actually called is the one named inside the lambda
    // of the same row.
    int slot;
    answer_t::kind_t kind;
    // Receives the session and the callback; other arguments are fixed in the lambda or captured
    // by reference from the test body.
    std::function<void(websvc_t*, callback_m*)> call;
    const char* path;                   // nullptr: nothing is sent
    std::vector<std::string> ops;       // every operation the call makes, in order
    std::vector<std::string> elements;  // of the slot's own operation
    // Compared with answer_t::first(), so it must follow the text layout of the row's kind.
    std::string answer;
};

const char* C = websvc::k_path_client;
const char* M = websvc::k_path_manage;
// Used by slot 40 alone. That call takes its host and port as arguments, and the row passes
// sim.port() so that its request is recorded by the same service as the others.
const char* T = websvc::k_path_token;

TEST(FacadeTest, EverySlotSendsItsOperationAndAnswersOnce)
{
    SoapServiceSim sim;
    ASSERT_TRUE(sim.start());
    // The port comes from the simulator, so the simulator has to be started before the session is
    // created.
    service_t s(sim.port());
    ASSERT_TRUE(s.valid());
    websvc_vtbl_m* t = service_t::t();
    device_manager_r tree(t->get_tree(s.self()));
    ASSERT_TRUE(tree);
    // Its address is passed to slots 11 and 26, so it must stay alive while the rows run.
    device_r node = tree->get_node(101, NODE_TYPE_DEVICE);
    // Expected by rows whose call is answered with an error and sends nothing, such as slots 22 to
    // 26.
    const std::string no_op = hex(websvc::k_err_no_operation) + ",false";
    _ZQGroupInfo group{};
    // The group only points at this array. Its two entries are why slot 16 expects g/Devices/int32
    // twice.
    int32_t devices[2] = {101, 102};
    group.ID = 2;
    group.Name = "北京";
    group.Comment = "c";
    group.ParentID = 1;
    group.Devices = devices;
    group.DeviceCount = 2;
    // Zeroed, so the Tags of the second entry and both descriptions are empty strings. Slot 63
    // still expects their elements, meaning empty fields are sent too. Slot 62 passes a count of 1
    // and so expects the first entry only.
    _DeviceShareInfo shares[2]{};
    std::strcpy(shares[0].DeviceID, "101");
    std::strcpy(shares[0].Tags, "home");
    std::strcpy(shares[1].DeviceID, "102");
    using K = answer_t;
    // Rows share one session and run top to bottom, so order matters: logout expects the
    // not-logged-in code and must stay ahead of the logins in slots 5 and 6. Operation and element
    // names are compared letter for letter, including isOnlie and MarkAlarmHistroyRead. Arguments
    // with no matching element, such as "ignored" in slot 31 or "x" and "y" in slot 39, are
    // expected not to be sent. Slots 32 and 33 expect code 0 together with false.
    const std::vector<row_t> rows = {
        {1, K::flag, [&](websvc_t* w, callback_m* cb) { t->logout(w, cb); }, nullptr, {}, {}, hex(websvc::k_err_not_logged_in) + ",false"},
        {5, K::flag, [&](websvc_t* w, callback_m* cb) { t->authenticate_v1(w, "demo", "demo123", cb); }, C, {"Authenticate", "GetUserInfo"}, {"name", "pass"}, "0,true"},
        {6, K::flag, [&](websvc_t* w, callback_m* cb) { t->authenticate(w, "demo", "demo123", cb); }, C, {"AuthenticateV2", "GetUserInfo"}, {"name", "pass"}, "0,true"},
        {7, K::flag, [&](websvc_t* w, callback_m* cb) { t->add_group(w, "新组", "c", 1, cb); }, C, {"AddGroup"}, {"name", "comment", "parentID"}, "0,true"},
        {8, K::number, [&](websvc_t* w, callback_m* cb) { t->bind_device(w, "ZQ1", "p", cb); }, C, {"BindDevice"}, {"sn", "pass"}, "0,17"},
        {9, K::flag, [&](websvc_t* w, callback_m* cb) { t->change_device_group(w, 101, 2, cb); }, C, {"ChangeDeviceGroup"}, {"deviceID", "groupID"}, "0,true"},
        {10, K::flag, [&](websvc_t* w, callback_m* cb) { t->delete_group(w, 4, cb); }, C, {"DeleteGroup"}, {"groupID"}, "0,true"},
        {11, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_device_info(w, "101", &node, cb); }, C, {"GetDeviceInfoByIDNew"}, {"did"}, "0,true"},
        {12, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_device_list(w, cb); }, C, {"GetDeviceList"}, {}, "0,true"},
        {13, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_group_list(w, cb); }, C, {"GetTime", "GetGroupList", "GetDeviceList"}, {}, "0,true"},
        {14, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_my_ip(w, cb); }, C, {"GetMyIP"}, {}, "0,true"},
        {15, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_user_info(w, cb); }, C, {"GetUserInfo"}, {}, "0,true"},
        {16, K::flag, [&](websvc_t* w, callback_m* cb) { t->modify_group(w, group, cb); }, C, {"ModifyGroup"}, {"g", "g/ID", "g/Name", "g/Comment", "g/ParentID", "g/Devices", "g/Devices/int32", "g/Devices/int32"}, "0,true"},
        {17, K::flag, [&](websvc_t* w, callback_m* cb) { t->move_group(w, 3, 2, cb); }, C, {"MoveGroup"}, {"groupID", "parentID"}, "0,true"},
        {18, K::flag, [&](websvc_t* w, callback_m* cb) { t->rename_device(w, 101, "门", cb); }, C, {"RenameDevice"}, {"deviceID", "newName"}, "0,true"},
        {19, K::flag, [&](websvc_t* w, callback_m* cb) { t->unbind_device(w, 105, cb); }, C, {"UnbindDevice"}, {"deviceID"}, "0,true"},
        {20, K::flag, [&](websvc_t* w, callback_m* cb) { t->register_user(w, "u", "p", cb); }, C, {"RegisterUser"}, {"name", "pass"}, "0,true"},
        {21, K::flag, [&](websvc_t* w, callback_m* cb) { t->register_and_bind_user(w, "u", "p", "sn", "bp", cb); }, C, {"RegisterAndBindUser"}, {"name", "pass", "sn", "bindpass"}, "0,true"},
        {22, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_dispatch_alarm(w, "x", 5, cb); }, nullptr, {}, {}, no_op},
        {23, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_history_alarm(w, "x", 1, 2, 3, "a", "b", cb); }, nullptr, {}, {}, no_op},
        {24, K::flag, [&](websvc_t* w, callback_m* cb) { t->handle_alarm(w, 1, 2, "x", cb); }, nullptr, {}, {}, no_op},
        {25, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_alarm_handled_history(w, 1, "a", "b", "c", cb); }, nullptr, {}, {}, no_op},
        {26, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_transfer_service_info(w, &node, cb); }, nullptr, {}, {}, no_op},
        {27, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_server_time(w, cb); }, C, {"GetTime"}, {}, "0,true"},
        {28, K::flag, [&](websvc_t* w, callback_m* cb) { t->modify_password(w, "o", "n", cb); }, C, {"ModifyPassword"}, {"oldPass", "newPass"}, "0,true"},
        {29, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_disposing_alarm(w, "a", "b", 1, cb); }, nullptr, {}, {}, no_op},
        {30, K::flag, [&](websvc_t* w, callback_m* cb) { t->update_handled_alarm(w, "a", 1, "b", cb); }, nullptr, {}, {}, no_op},
        {31, K::flag, [&](websvc_t* w, callback_m* cb) { t->set_vas_detail_record(w, "ignored", "sn", 1, 2, 3, 4, "way", "ip", "dst", cb); }, C, {"SetVASDetailRecord"}, {"DeviceSN", "StartTime", "EndTime", "Flow", "TimeLong", "Ip", "LoginWay", "Destination"}, "0,true"},
        {32, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_vas_detail_record(w, "sn", "ip", "way", 1, 2, 3, cb); }, C, {"GetVASDetailRecord"}, {"DeviceSN", "StartTime", "EndTime", "Ip", "LoginWay", "nextPageNum"}, "0,false"},
        {33, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_vas_user_info(w, cb); }, C, {"GetVASUserinfo"}, {}, "0,false"},
        {34, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_transfer_service_info_ex(w, cb); }, C, {"GetTransferServiceInfoEx", "GetDeviceTransferConfig"}, {}, "0,true"},
        {35, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_device_transfer_config(w, 101, cb); }, C, {"GetDeviceTransferConfig"}, {"deviceID"}, "0,true"},
        {36, K::flag, [&](websvc_t* w, callback_m* cb) { t->authenticate_with_captcha(w, "n", "p", "c", cb); }, C, {"AuthenticateWithCaptcha"}, {"name", "pass", "captcha"}, "0,true"},
        {37, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_sms_alarm_detail_bill(w, "a", "b", 1, "c", 2, 3, 4, cb); }, nullptr, {}, {}, no_op},
        {38, K::flag, [&](websvc_t* w, callback_m* cb) { t->request_2_step_captcha(w, "n", 2, cb); }, C, {"Request2StepCaptcha"}, {"name", "type"}, "0,true"},
        {39, K::flag, [&](websvc_t* w, callback_m* cb) { t->update_device_config_for_linkman_info(w, "x", "y", 101, "n", "m", "a", cb); }, C, {"UpdateDeviceConfigForLinkManInfo"}, {"deviceID", "linkmanName", "linkmanMobile", "linkmanAddress"}, "0,true"},
        {40, K::number, [&](websvc_t* w, callback_m* cb) { t->save_token(w, "127.0.0.1", sim.port(), "demo", 1, "tok", 0, 1, "ts", "st", "et", "sn", "k", "s", cb); }, T, {"SaveDeviceToken"}, {"username", "deviceType", "deviceToken", "forall", "status", "timestamp", "starttime", "endtime", "sn", "key", "sound"}, "0,1"},
        {41, K::code, [&](websvc_t* w, callback_m* cb) { t->user_exist(w, "demo", cb); }, C, {"UserExists"}, {"userName"}, "1"},
        {42, K::code, [&](websvc_t* w, callback_m* cb) { t->register_user_with_mobile(w, "a", "b", "c", "d", cb); }, C, {"RegisterUserWithMobile"}, {"name", "pass", "mobile", "captcha"}, "1"},
        {43, K::code, [&](websvc_t* w, callback_m* cb) { t->register_user_with_email(w, "a", "b", "c", cb); }, C, {"RegisterUserWithEmail"}, {"name", "pass", "email"}, "1"},
        {44, K::code, [&](websvc_t* w, callback_m* cb) { t->request_mobile_captcha(w, "a", "b", cb); }, C, {"RequestMobileCaptcha"}, {"name", "mobile"}, "1"},
        {45, K::code, [&](websvc_t* w, callback_m* cb) { t->request_mobile_auth_code(w, "a", "b", cb); }, C, {"RequestMobileAuthCode"}, {"name", "mobile"}, "1"},
        {46, K::code, [&](websvc_t* w, callback_m* cb) { t->reset_password_by_email(w, "a", "b", cb); }, C, {"ResetPasswordByEMail"}, {"name", "email"}, "1"},
        {47, K::code, [&](websvc_t* w, callback_m* cb) { t->reset_password_by_mobile(w, "a", "b", "c", "d", cb); }, C, {"ResetPasswordByMobile"}, {"name", "newpass", "mobile", "captcha"}, "1"},
        {48, K::flag, [&](websvc_t* w, callback_m* cb) { t->set_privacy(w, "sn1,sn2", 1, cb); }, C, {"SetPrivacy"}, {"sns", "privacyStatus"}, "0,true"},
        {49, K::number, [&](websvc_t* w, callback_m* cb) { t->get_privacy(w, "sn", cb); }, C, {"GetPrivacy"}, {"sn"}, "0,2"},
        {50, K::number, [&](websvc_t* w, callback_m* cb) { t->get_session_left_time(w, cb); }, C, {"GetSessionLeftTime"}, {}, "0,1200"},
        {51, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_server_version(w, cb); }, C, {"Version"}, {}, "0,true"},
        {52, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_alarm_history(w, "s", "e", 0, cb); }, C, {"GetAlarmHistory"}, {"startTime", "endTime", "pageIndex"}, "0,true"},
        {53, K::number, [&](websvc_t* w, callback_m* cb) { t->get_alarm_history_unread_count(w, cb); }, C, {"GetAlarmHistoryUnReadCount"}, {}, "0,7"},
        {54, K::number, [&](websvc_t* w, callback_m* cb) { t->mark_alarm_history_all_read(w, cb); }, C, {"MarkAlarmHistoryAllRead"}, {}, "0,0"},
        {55, K::number, [&](websvc_t* w, callback_m* cb) { t->mark_alarm_history_read(w, "A1", cb); }, C, {"MarkAlarmHistroyRead"}, {"id"}, "0,0"},
        {56, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_system_notification_info(w, "s", "e", cb); }, C, {"GetSystemNoticationInfo"}, {"startTime", "endTime"}, "0,true"},
        {57, K::number, [&](websvc_t* w, callback_m* cb) { t->register_user_by_mobile(w, "m", "n", "p", "c", cb); }, C, {"RegisterUserByMobile"}, {"mobile", "nickname", "pass", "captcha"}, "0,0"},
        {58, K::flag, [&](websvc_t* w, callback_m* cb) { t->nick_name_exists(w, "taken", cb); }, C, {"NickNameExists"}, {"nickName"}, "0,true"},
        {59, K::number, [&](websvc_t* w, callback_m* cb) { t->upgrade_user_name(w, "n", "c", cb); }, C, {"UpdateUserName"}, {"userName", "captCha"}, "0,0"},
        {60, K::flag, [&](websvc_t* w, callback_m* cb) { t->get_share_device(w, 0, "home", false, cb); }, C, {"GetShareDevice"}, {"pageIndex", "tags", "isOnlie"}, "0,true"},
        {61, K::code, [&](websvc_t* w, callback_m* cb) { t->cancel_device_share(w, "101,102", cb); }, C, {"CancelDeviceShare"}, {"ids"}, "1"},
        {62, K::code, [&](websvc_t* w, callback_m* cb) { t->update_device_share(w, shares, 1, cb); }, C, {"UpdateDeviceShare"}, {"ds", "ds/DeviceShare", "ds/DeviceShare/DeviceID", "ds/DeviceShare/Tags", "ds/DeviceShare/Description"}, "1"},
        {63, K::code, [&](websvc_t* w, callback_m* cb) { t->set_device_share(w, shares, 2, cb); }, C, {"SetDeviceShare"}, {"ds", "ds/DeviceShare", "ds/DeviceShare/DeviceID", "ds/DeviceShare/Tags", "ds/DeviceShare/Description", "ds/DeviceShare", "ds/DeviceShare/DeviceID", "ds/DeviceShare/Tags", "ds/DeviceShare/Description"}, "1"},
        {64, K::number, [&](websvc_t* w, callback_m* cb) { t->get_device_share_state_by_id(w, "101", cb); }, C, {"GetDeviceShareStateById"}, {"deviceid"}, "0,2"},
        {65, K::code, [&](websvc_t* w, callback_m* cb) { t->feedback(w, "good", "123", "456", cb); }, C, {"Feedback"}, {"content", "phone", "qq"}, "1"},
        {66, K::alarm, [&](websvc_t* w, callback_m* cb) { t->get_alarm(w, "A7", cb); }, C, {"GetAlarm"}, {"aid"}, "0,A7,大门"},
        {67, K::code, [&](websvc_t* w, callback_m* cb) { t->delete_alarm_history(w, "A7", cb); }, C, {"DeleteAlarmHistory"}, {"alarmId"}, "1"},
        {81, K::flag, [&](websvc_t* w, callback_m* cb) { t->authenticate_by_admin(w, "admin", "admin", cb); }, M, {"Authenticate"}, {"adminUserName", "password"}, "0,true"},
        {82, K::number, [&](websvc_t* w, callback_m* cb) { t->register_user_by_admin(w, "u", "p", cb); }, M, {"RegisterUser"}, {"userName", "passWord"}, "0,1"},
        {83, K::number, [&](websvc_t* w, callback_m* cb) { t->delete_user_by_admin(w, "u", cb); }, M, {"DeleteUser"}, {"userName"}, "0,1"},
        {84, K::number, [&](websvc_t* w, callback_m* cb) { t->reset_user_password_by_admin(w, "u", cb); }, M, {"ResetUserPassWord"}, {"userName"}, "0,1"},
        {85, K::number, [&](websvc_t* w, callback_m* cb) { t->bind_device_to_user_by_admin(w, "u", "sn", "p", cb); }, M, {"BindDevice"}, {"userName", "sn", "devicePassword"}, "0,1"},
        {86, K::number, [&](websvc_t* w, callback_m* cb) { t->unbind_device_from_user_by_admin(w, "u", "sn", cb); }, M, {"UnbindDevice"}, {"userName", "sn"}, "0,1"},
        {87, K::admin_device, [&](websvc_t* w, callback_m* cb) { t->get_device_by_sn_admin(w, "ZQ00000101", cb); }, M, {"GetDeviceInfoBySN"}, {"sn"}, "0,ZQ00000101,9001"},
    };
    // Held by pointer because answer_t can't move when the vector grows, and kept until the end so
    // that a late second answer is still counted.
    std::vector<std::unique_ptr<answer_t>> answers;
    for (const row_t& row : rows) {
        SCOPED_TRACE("slot " + std::to_string(row.slot));
        // Forgets the previous row's traffic, so that requests() below holds this row's operations
        // only.
        sim.clearRequests();
        answers.push_back(std::make_unique<answer_t>(row.kind));
        answer_t& a = *answers.back();
        row.call(s.self(), a.callback());
        // Must come before reading the requests: a call may make several, as slot 13 does with
        // three, and the answer marks the end of that chain. Without an answer the test stops
        // here.
        ASSERT_TRUE(a.wait());
        EXPECT_EQ(a.first(), row.answer);
        auto reqs = sim.requests();
        std::vector<std::string> ops;
        for (const auto& r : reqs) {
            ops.push_back(r.op);
            EXPECT_EQ(r.problem, "") << r.op;
        }
        // Compares the whole list, so a missing, extra or reordered operation fails. For rows with
        // no operations, a single request is enough to fail.
        EXPECT_EQ(ops, row.ops);
        // Endpoint and elements are checked only for requests carrying the row's first operation.
        // Follow-ups, like GetUserInfo after Authenticate in slot 5, are covered by the operation
        // list and the problem check.
        for (const auto& r : reqs) {
            if (r.op != row.ops.front() || row.ops.empty())
                continue;
            EXPECT_EQ(r.path, row.path);
            EXPECT_EQ(names(r), row.elements);
        }
    }
    // Getters: what the replies left behind.
    EXPECT_EQ(t->get_alarm_history_count(s.self()), 5);
    EXPECT_EQ(t->get_alarm_history_list(s.self())->size(), 5u);
    EXPECT_EQ(t->get_sys_noti_info_count(s.self()), 2);
    EXPECT_STREQ(t->get_sys_noti_info_list(s.self())->at(1)->title, "版本");
    EXPECT_STREQ(t->user_info(s.self())->Name, "demo");
    EXPECT_STREQ(t->server_time(s.self()), "2026-12-12 10:00:00");
    EXPECT_STREQ(t->server_version(s.self()), "3.2.1");
    // The text says the nickname is already in use. Slot 58 is the row that asks about a nickname,
    // and the rows after it are expected to leave the text in place.
    EXPECT_STREQ(t->get_describe(s.self()), "昵称已被使用");
    // Slot 33 answered false, so the user record is expected to be still all zero; likewise the
    // list for slot 32 is expected to be empty below.
    const _ZQVASUserInfo zero{};
    EXPECT_EQ(std::memcmp(t->vas_user_info(s.self()), &zero, sizeof(zero)), 0);
    EXPECT_EQ(t->transfer_info_list(s.self())->size(), 2u);
    EXPECT_TRUE(t->vas_info_list(s.self())->empty());
    EXPECT_EQ(t->device_info_new_list(s.self())->size(), 2u);
    // Asking again must give the same tree object, not a rebuilt one. This second handle gets its
    // own release, apart from the one for tree.
    device_manager_r again(t->get_tree(s.self()));
    EXPECT_EQ(again.x_self(), tree.x_self());
    again.release();
    // Exactly once: nothing more arrives after a last round trip.
    answer_t last(answer_t::flag);
    // One more full call gives any stray second answer from the rows time to arrive before the
    // counts are read.
    t->get_server_time(s.self(), last.callback());
    ASSERT_TRUE(last.wait());
    // answers and rows share indexes because the loop above pushes exactly one answer per row.
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i]->count(), 1u) << "slot " << rows[i].slot;
    tree.release();
    sim.stop();
}

// Repeats initialisation and registration in mixed order, and expects the table pointer taken
// after the first sdk_init to stay the same, so pointers callers already hold remain current.
TEST(FacadeTest, RegisteringAgainKeepsTheFirstTables)
{
    sdk_init();
    websvc_vtbl_m* before = websvc_r::vtbl();
    server_module_register();
    sdk_init();
    EXPECT_EQ(websvc_r::vtbl(), before);
    EXPECT_NE(server_r::vtbl(), nullptr);
    EXPECT_NE(updatesvc_r::vtbl(), nullptr);
    websvc_r w;
    ASSERT_TRUE(w.x_new_instance());
    // On a fresh session the description is an empty string, while server time and version are
    // null until something sets them; callers must check those two before reading.
    EXPECT_STREQ(websvc_r::vtbl()->get_describe(w.x_self()), "");
    EXPECT_EQ(websvc_r::vtbl()->server_time(w.x_self()), nullptr);
    EXPECT_EQ(websvc_r::vtbl()->server_version(w.x_self()), nullptr);
    // Creation accounts for one reference, and retain returns the new count, hence 2.
    EXPECT_EQ(w.retain(), 2);
    websvc_r copy = w;
    // Two releases, one through each handle, answer the count of 2 checked above.
    copy.release();
    w.release();
}

} // namespace
