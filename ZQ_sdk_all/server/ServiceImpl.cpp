/*
 * Speaks a web service's SOAP operations over the HTTP transport. A request method builds an
 * envelope and posts it under an operation name; that name's row in k_operations picks the handler
 * that reads the reply and the form of the caller's answer. Lists, the user record, the time and
 * the version are replaced only after the reply has been checked. Some requests chain, a login
 * going on to the user record and a group list to the device list, and the caller is answered by
 * the step that ends the chain. state_lock_ guards what the getters copy out for each calling
 * thread.
 */
#include "server/ServiceImpl.h"

#include "bas/int_to_text.h"
#include "bas/mem.h"
#include "server/SoapWalk.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

namespace {

using bool_cb = bas::callback<void(int, bool)>;
using int_cb = bas::callback<void(int, int)>;
using code_cb = bas::callback<void(int)>;

// Stored by on_fault when a fault document has no readable soap:Text, or when nothing lies between
// the two marks that enclose the message. A fault without those marks stores an empty text
// instead, so the two cases can be told apart.
constexpr char k_invalid_description[] = "Invalid Error Description";

// A server time as the device list reads it: digits and the separators
// "- :T./" (blanks around them allowed), starting with a digit; an XML
// Schema time's zone ("+08:00", "Z") may follow.
bool time_text(const char* text)
{
    if (!text)
        return false;
    // Leading blanks are skipped first so that the digit test sees the first real character. An
    // empty or all-blank text stops at the NUL, which is below '0', and fails there.
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    // strchr would also match the terminating NUL, but the loop ends before that character is
    // tested. "2024-05-01T10:20:30+08:00" passes whole, while "10:20 PM" fails at the P. Only the
    // character set is checked: "99-99" passes as well.
    for (; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || std::strchr("- :T./+Z\t\r\n", *p)))
            return false;
    return true;
}

// An IPv4 or IPv6 address as text (XML white space around it allowed).
bool address_text(const char* text)
{
    if (!text)
        return false;
    // inet_pton needs a NUL-ended text and accepts no blanks, hence the trimmed copy in a string
    // of its own.
    const std::string address(xml_trim(text));
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, address.c_str(), bytes) == 1 || inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

// A fixed text of a caller's record, never read past its width.
std::string fixed(const char* field, size_t width)
{
    // A text that fills its field has no NUL: with a width of 8, "ABCDEFGH" yields all eight
    // characters and "ABC" followed by a NUL yields three.
    return std::string(field, strnlen(field, width));
}

// The field tables drive reading, copying and freeing alike, so a heap text added to a record has
// to be added to its table too; otherwise a getter's copy would share the pointer with the kept
// record and clearing would not free it. The two role texts of the user record are not listed here
// and are handled by hand in free_user_texts, user_copy_t and on_user_info.
const soap_field_t k_user_fields[] = {
    SOAP_INT(_UserInfo, ID, -1),          SOAP_HEAP(_UserInfo, Name),    SOAP_HEAP(_UserInfo, NickName),
    SOAP_HEAP(_UserInfo, Tel),            SOAP_HEAP(_UserInfo, Mobile),  SOAP_HEAP(_UserInfo, Address),
    SOAP_HEAP(_UserInfo, RegDate),        SOAP_HEAP(_UserInfo, LastLoginDate), SOAP_HEAP(_UserInfo, Email),
    SOAP_FLAG(_UserInfo, EmailValid),     SOAP_INT(_UserInfo, Actor, -1), SOAP_FLAG(_UserInfo, UseAlarmService),
    SOAP_INT(_UserInfo, UseTransferService, -1),
};

const soap_field_t k_transfer_service_fields[] = {
    SOAP_HEAP(ZQTransferServiceInfoEx, ServiceName),      SOAP_HEAP(ZQTransferServiceInfoEx, NATServerIP1),
    SOAP_INT(ZQTransferServiceInfoEx, NATServerPort1, -1), SOAP_HEAP(ZQTransferServiceInfoEx, NATServerIP2),
    SOAP_INT(ZQTransferServiceInfoEx, NATServerPort2, -1), SOAP_HEAP(ZQTransferServiceInfoEx, RelayServerIP),
    SOAP_INT(ZQTransferServiceInfoEx, RelayServerPort, -1), SOAP_HEAP(ZQTransferServiceInfoEx, ServiceTimeStart),
    SOAP_HEAP(ZQTransferServiceInfoEx, ServiceTimeEnd),   SOAP_HEAP(ZQTransferServiceInfoEx, TransferServiceID),
    SOAP_HEAP(ZQTransferServiceInfoEx, ServerSN),
};

const soap_field_t k_device_transfer_fields[] = {
    SOAP_INT(_ZQDeviceTransferConfig, DeviceID, -1),
    SOAP_HEAP(_ZQDeviceTransferConfig, DeviceSN),
    SOAP_INT(_ZQDeviceTransferConfig, UseTransferService, -1),
    SOAP_HEAP(_ZQDeviceTransferConfig, ServiceID),
};

const soap_field_t k_vas_info_fields[] = {
    SOAP_HEAP(_ZQVASInfo, DeviceSN),    SOAP_HEAP(_ZQVASInfo, Ip),        SOAP_HEAP(_ZQVASInfo, LoginWay),
    SOAP_HEAP(_ZQVASInfo, Destination), SOAP_HEAP(_ZQVASInfo, ServiceName), SOAP_HEAP(_ZQVASInfo, TimeLong),
    SOAP_HEAP(_ZQVASInfo, Remark),      SOAP_HEAP(_ZQVASInfo, Reserved1), SOAP_HEAP(_ZQVASInfo, Reserved2),
};

// The SOAP_TEXT fields lie inside the record instead of on the heap. Such a record can be zeroed,
// passed by value to a callback and released with a single mem_free.
const soap_field_t k_admin_device_fields[] = {
    SOAP_INT(_ZQNetAlarmDeviceInfo, ID, -1),         SOAP_TEXT(_ZQNetAlarmDeviceInfo, SN),
    SOAP_TEXT(_ZQNetAlarmDeviceInfo, Name),          SOAP_TEXT(_ZQNetAlarmDeviceInfo, URI),
    SOAP_TEXT(_ZQNetAlarmDeviceInfo, EthernetURI),   SOAP_TEXT(_ZQNetAlarmDeviceInfo, LastUpdate),
    SOAP_INT(_ZQNetAlarmDeviceInfo, MediaType, -1),  SOAP_TEXT(_ZQNetAlarmDeviceInfo, Channel),
    SOAP_TEXT(_ZQNetAlarmDeviceInfo, Model),         SOAP_TEXT(_ZQNetAlarmDeviceInfo, Hardware),
    SOAP_TEXT(_ZQNetAlarmDeviceInfo, Software),      SOAP_INT(_ZQNetAlarmDeviceInfo, UseTransferService, -1),
    SOAP_INT(_ZQNetAlarmDeviceInfo, ServerStatus, -1), SOAP_INT(_ZQNetAlarmDeviceInfo, NATServerPort1, -1),
    SOAP_INT(_ZQNetAlarmDeviceInfo, NATServerPort2, -1), SOAP_INT(_ZQNetAlarmDeviceInfo, RelayServerPort, -1),
    SOAP_TEXT(_ZQNetAlarmDeviceInfo, RelayServerIP), SOAP_TEXT(_ZQNetAlarmDeviceInfo, ServerSN),
    SOAP_TEXT(_ZQNetAlarmDeviceInfo, ServerPWD),     SOAP_TEXT(_ZQNetAlarmDeviceInfo, NATServerIP1),
    SOAP_TEXT(_ZQNetAlarmDeviceInfo, NATServerIP2),
};

const soap_field_t k_alarm_history_fields[] = {
    SOAP_TEXT(_AlarmHistoryInfo, ID),         SOAP_TEXT(_AlarmHistoryInfo, ImageUrl),
    SOAP_TEXT(_AlarmHistoryInfo, Content),    SOAP_TEXT(_AlarmHistoryInfo, SN),
    SOAP_TEXT(_AlarmHistoryInfo, DeviceName), SOAP_INT(_AlarmHistoryInfo, State, -1),
    SOAP_TEXT(_AlarmHistoryInfo, Dtime),
};

const soap_field_t k_sys_noti_fields[] = {
    SOAP_TEXT(_SysNotiInfo, ID),
    SOAP_TEXT(_SysNotiInfo, content),
    SOAP_TEXT(_SysNotiInfo, title),
    SOAP_TEXT(_SysNotiInfo, dtime),
};

const soap_field_t k_alarm_fields[] = {
    SOAP_TEXT(_AlarmInfo, ID),         SOAP_TEXT(_AlarmInfo, ImageUrl), SOAP_TEXT(_AlarmInfo, Content),
    SOAP_TEXT(_AlarmInfo, SN),         SOAP_TEXT(_AlarmInfo, DeviceName), SOAP_INT(_AlarmInfo, State, -1),
    SOAP_TEXT(_AlarmInfo, Dtime),
};

const soap_field_t k_share_device_fields[] = {
    SOAP_TEXT(_DeviceInfoNew, ID),          SOAP_TEXT(_DeviceInfoNew, SN),
    SOAP_TEXT(_DeviceInfoNew, Name),        SOAP_TEXT(_DeviceInfoNew, URI),
    SOAP_TEXT(_DeviceInfoNew, EthernetURI), SOAP_TEXT(_DeviceInfoNew, LastUpdate),
    SOAP_INT(_DeviceInfoNew, MediaType, -1), SOAP_TEXT(_DeviceInfoNew, Channel),
    SOAP_NOT_FALSE(_DeviceInfoNew, is_Online), SOAP_INT(_DeviceInfoNew, Share, -1),
    SOAP_TEXT(_DeviceInfoNew, Model),       SOAP_TEXT(_DeviceInfoNew, Hardware),
    SOAP_TEXT(_DeviceInfoNew, Software),    SOAP_TEXT(_DeviceInfoNew, LoginKey),
    SOAP_INT(_DeviceInfoNew, Upgrade, -1),  SOAP_TEXT(_DeviceInfoNew, Screenshot),
    SOAP_TEXT(_DeviceInfoNew, Description),
};

// Frees the heap texts of a user record (both role texts included) and
// sets them null; the record is packed, the roles are reached bytewise.
void free_user_texts(_UserInfo& user)
{
    SoapWalk::free_heap_fields(k_user_fields, &user);
    char* role[2];
    char* bytes = reinterpret_cast<char*>(&user) + offsetof(_UserInfo, Roles);
    // The two pointers are copied out to aligned locals before use, since a packed record may hold
    // them at an odd address. Zeroing them afterwards lets this run again on the same record, as
    // happens when a user reply follows an earlier clearing.
    std::memcpy(role, bytes, sizeof(role));
    mem_free(role[0]);
    mem_free(role[1]);
    std::memset(bytes, 0, sizeof(role));
}

// Frees the texts of each record first and the record after it, since the texts are reached
// through the record. The list is left empty and can be filled again, and an empty list passes
// through unchanged.
template <class Rec>
void free_records(std::list<Rec*>& list, const soap_field_t* fields, size_t n)
{
    for (Rec* r : list) {
        SoapWalk::free_heap_fields(fields, n, r);
        mem_free(r);
    }
    list.clear();
}

// The Code of a Code/Description result. False when it cannot be read:
// another element or a text beside them, a Description without its Code, a
// Code that is no number, or an empty Code where `empty` gives no value. A
// result without a Code (and without anything else) reads 0.
bool form_code(const CXml& result, std::optional<int> empty, int& out)
{
    // Traced by example: a Code of 5 gives 5, and a result with nothing in it gives 0 and true. A
    // Description alone sets 0 but returns false. An empty Code gives -1 and true when the caller
    // passed -1, and false when it passed nullopt. Callers should use `out` only after a true
    // return.
    const soap_code_form_t form = SoapWalk::read_code_form(result);
    if (form.other || form.code == soap_read_t::unreadable)
        return false;
    if (form.code == soap_read_t::absent) {
        out = 0;
        return !form.described;
    }
    if (form.code == soap_read_t::empty) {
        out = empty.value_or(0);
        return empty.has_value();
    }
    out = form.value;
    return true;
}

// A result holding a Code is a refusal, not a record.
bool refusal(const CXml& result)
{
    CXml code;
    return SoapWalk::child(result, "Code", code);
}

// A record: at least one of its elements, each number a number, and no refusal.
bool record_result(const CXml& result, const soap_field_t* fields, size_t n)
{
    // With a table that lists ID as a number, a result holding ID 7 is a record, ID "x" is not,
    // and neither is a result holding a Code, even with record elements beside it. An empty result
    // fails too, since no field is found; on_device_by_sn therefore tests for that case before it
    // asks here.
    return !refusal(result) && SoapWalk::any_field(result, fields, n) && SoapWalk::numbers_readable(result, fields, n);
}

} // namespace

namespace {

using op_t = ServiceImpl::operation_t;
using kind = ServiceImpl::result_kind;
using answer = ServiceImpl::answer_kind;
constexpr MSG_TYPE_ client = MSG_TYPE_CLIENT;
constexpr MSG_TYPE_ manage = MSG_TYPE_MANAGE;
// The choice i_walk makes for a row: whether the reply's elements are looked up by the operation's
// name or stepped through by their place.
constexpr bool by_name = true, by_position = false;

// A yes/no operation answered (0, flag); an empty result reads false.
constexpr op_t flag_op(const char* op, bool walk = by_position)
{
    return {op, client, kind::flag, walk, &ServiceImpl::on_bool_reply, answer::flag};
}

// An operation answered with the platform's Code alone.
constexpr op_t code_op(const char* op)
{
    return {op, client, kind::code, by_position, &ServiceImpl::on_code_reply, answer::code};
}

// An operation answered (0, the platform's Code) of the status form.
constexpr op_t status_op(const char* op)
{
    return {op, client, kind::code, by_name, &ServiceImpl::on_status_reply, answer::number};
}

// A number answered (0, value); `failed` with every failure.
constexpr op_t number_op(const char* op, MSG_TYPE_ type, bool walk, int failed, int empty, bool missing_reads_empty)
{
    // `failed` goes out beside an error code and `empty` beside code 0. For the client's
    // BindDevice a transport error answers (code, -1), whereas a reply without a result answers
    // (0, k_err_bind_no_result). With missing_reads_empty false, a reply lacking the result
    // element counts as a bad reply instead.
    return {op, type, kind::number, walk, &ServiceImpl::on_number_reply, answer::number, failed, empty,
            missing_reads_empty};
}

} // namespace

// One row per operation and service type; name and type together form the key, since Authenticate,
// RegisterUser, BindDevice and UnbindDevice occur under both client and manage with different
// handlers. The name is also the element sent in the envelope, so a row, its request method and
// the service must spell it alike. A new row also needs its handler, kind and answer listed in
// k_readers, or i_post refuses it.
const ServiceImpl::operation_t ServiceImpl::k_operations[] = {
    // Login, user, groups and devices.
    {"Logout", client, kind::code, by_position, &ServiceImpl::on_logout, answer::flag},
    {"Authenticate", client, kind::number, by_position, &ServiceImpl::on_authenticate, answer::flag},
    {"AuthenticateV2", client, kind::code, by_position, &ServiceImpl::on_authenticate_v2, answer::flag},
    {"AddGroup", client, kind::number, by_name, &ServiceImpl::on_add_group, answer::flag},
    number_op("BindDevice", client, by_name, -1, websvc::k_err_bind_no_result, true),
    flag_op("ChangeDeviceGroup", by_name),
    flag_op("DeleteGroup"),
    {"GetDeviceInfoByIDNew", client, kind::record, by_name, &ServiceImpl::on_device_info, answer::flag},
    {"GetDeviceList", client, kind::list, by_name, &ServiceImpl::on_device_list, answer::flag},
    {"GetGroupList", client, kind::list, by_name, &ServiceImpl::on_group_list, answer::flag},
    {"GetMyIP", client, kind::text, by_position, &ServiceImpl::on_bool_reply, answer::flag},
    {"GetUserInfo", client, kind::record, by_name, &ServiceImpl::on_user_info, answer::flag},
    flag_op("ModifyGroup"),
    flag_op("MoveGroup"),
    flag_op("RenameDevice"),
    flag_op("UnbindDevice"),
    flag_op("RegisterUser"),
    flag_op("RegisterAndBindUser"),
    {"GetTime", client, kind::text, by_name, &ServiceImpl::on_time, answer::flag},
    // Accounts, registration, transfer services, tokens.
    flag_op("ModifyPassword"),
    flag_op("SetVASDetailRecord"),
    // Its records are not kept: a list of them answers (0, false).
    {"GetVASDetailRecord", client, kind::list, by_position, &ServiceImpl::on_bool_reply, answer::flag, 0, 0, false,
     "VASDetailRecord"},
    {"GetVASUserinfo", client, kind::none, by_name, &ServiceImpl::on_vas_user_info, answer::flag},
    {"GetTransferServiceInfoEx", client, kind::list, by_name, &ServiceImpl::on_transfer_services, answer::flag},
    {"GetDeviceTransferConfig", client, kind::list, by_name, &ServiceImpl::on_device_transfer_config, answer::flag},
    flag_op("AuthenticateWithCaptcha"),
    flag_op("Request2StepCaptcha"),
    flag_op("UpdateDeviceConfigForLinkManInfo"),
    number_op("SaveDeviceToken", MSG_TYPE_TOKEN, by_name, 1, -1, true),
    code_op("UserExists"),
    code_op("RegisterUserWithMobile"),
    code_op("RegisterUserWithEmail"),
    code_op("RequestMobileCaptcha"),
    code_op("RequestMobileAuthCode"),
    code_op("ResetPasswordByEMail"),
    code_op("ResetPasswordByMobile"),
    flag_op("SetPrivacy"),
    number_op("GetPrivacy", client, by_position, 0, 0, true),
    number_op("GetSessionLeftTime", client, by_name, 0, 0, true),
    {"Version", client, kind::text, by_name, &ServiceImpl::on_version, answer::flag},
    // Alarm history, alarms, notices.
    {"GetAlarmHistory", client, kind::list, by_name, &ServiceImpl::on_alarm_history, answer::flag},
    number_op("GetAlarmHistoryUnReadCount", client, by_name, -99, -99, false),
    status_op("MarkAlarmHistoryAllRead"),
    status_op("MarkAlarmHistroyRead"),
    {"GetSystemNoticationInfo", client, kind::list, by_name, &ServiceImpl::on_sys_noti, answer::flag},
    {"GetAlarm", client, kind::record, by_name, &ServiceImpl::on_alarm, answer::alarm},
    code_op("DeleteAlarmHistory"),
    // Shares, accounts, feedback.
    status_op("RegisterUserByMobile"),
    {"NickNameExists", client, kind::code, by_name, &ServiceImpl::on_nickname, answer::flag},
    status_op("UpdateUserName"),
    {"GetShareDevice", client, kind::list, by_name, &ServiceImpl::on_share_device, answer::flag},
    code_op("CancelDeviceShare"),
    code_op("UpdateDeviceShare"),
    code_op("SetDeviceShare"),
    {"GetDeviceShareStateById", client, kind::code, by_position, &ServiceImpl::on_share_state, answer::number},
    code_op("Feedback"),
    // Administration: each reply read in a document of its own.
    {"Authenticate", manage, kind::flag, by_name, &ServiceImpl::on_admin_login, answer::flag},
    number_op("RegisterUser", manage, by_position, 0, -1, false),
    number_op("DeleteUser", manage, by_position, 0, -1, false),
    number_op("ResetUserPassWord", manage, by_position, 0, -1, false),
    number_op("BindDevice", manage, by_position, 0, -1, false),
    number_op("UnbindDevice", manage, by_position, 0, -1, false),
    {"GetDeviceInfoBySN", manage, kind::record, by_name, &ServiceImpl::on_device_by_sn, answer::device_sn},
};
const size_t ServiceImpl::k_operation_count = std::size(k_operations);

// Each handler with every kind it reads.
const ServiceImpl::reader_t ServiceImpl::k_readers[] = {
    {&ServiceImpl::on_logout, kind::code, answer::flag},
    {&ServiceImpl::on_authenticate, kind::number, answer::flag},
    {&ServiceImpl::on_authenticate_v2, kind::code, answer::flag},
    {&ServiceImpl::on_add_group, kind::number, answer::flag},
    {&ServiceImpl::on_device_info, kind::record, answer::flag},
    {&ServiceImpl::on_device_list, kind::list, answer::flag},
    {&ServiceImpl::on_group_list, kind::list, answer::flag},
    {&ServiceImpl::on_user_info, kind::record, answer::flag},
    {&ServiceImpl::on_time, kind::text, answer::flag},
    {&ServiceImpl::on_bool_reply, kind::flag, answer::flag},
    {&ServiceImpl::on_bool_reply, kind::text, answer::flag}, // an address
    {&ServiceImpl::on_bool_reply, kind::list, answer::flag}, // records of its `entry`
    {&ServiceImpl::on_code_reply, kind::code, answer::code},
    {&ServiceImpl::on_status_reply, kind::code, answer::number},
    {&ServiceImpl::on_number_reply, kind::number, answer::number},
    {&ServiceImpl::on_transfer_services, kind::list, answer::flag},
    {&ServiceImpl::on_device_transfer_config, kind::list, answer::flag},
    {&ServiceImpl::on_vas_user_info, kind::none, answer::flag},
    {&ServiceImpl::on_version, kind::text, answer::flag},
    {&ServiceImpl::on_alarm_history, kind::list, answer::flag},
    {&ServiceImpl::on_sys_noti, kind::list, answer::flag},
    {&ServiceImpl::on_alarm, kind::record, answer::alarm},
    {&ServiceImpl::on_nickname, kind::code, answer::flag},
    {&ServiceImpl::on_share_device, kind::list, answer::flag},
    {&ServiceImpl::on_share_state, kind::code, answer::number},
    {&ServiceImpl::on_admin_login, kind::flag, answer::flag},
    {&ServiceImpl::on_device_by_sn, kind::record, answer::device_sn},
};
const size_t ServiceImpl::k_reader_count = std::size(k_readers);

// Guards against a row whose handler does not fit what the row promises. Handler, kind and answer
// must match one k_readers entry together: on_bool_reply with a text result passes, but
// on_bool_reply with a record does not. i_post asks this before anything is sent.
bool ServiceImpl::readable(const operation_t& op)
{
    if (!op.fn)
        return false;
    // A list read by a handler of flags names its records.
    if (op.fn == &ServiceImpl::on_bool_reply && op.kind == kind::list && !op.entry)
        return false;
    for (const reader_t& r : k_readers)
        if (r.fn == op.fn && r.kind == op.kind && r.answer == op.answer)
            return true;
    return false;
}

// Both the name and the type must match, and the first match wins. A null name finds nothing. The
// returned pointer leads into a static table, so reply bindings may hold on to it for as long as
// they like.
const ServiceImpl::operation_t* ServiceImpl::operation(const char* op, MSG_TYPE_ type)
{
    for (const operation_t& o : k_operations)
        if (o.type == type && op && !std::strcmp(o.op, op))
            return &o;
    return nullptr;
}

ServiceImpl::ServiceImpl()
{
    // Zeroed records hold null text pointers, so the first i_clear_user_texts, or a getter called
    // before any reply, finds nothing to free or copy.
    std::memset(&user_info_, 0, sizeof(user_info_));
    std::memset(&vas_user_info_, 0, sizeof(vas_user_info_));
    // Without a transport server_ stays null. The setters then do nothing, and i_post answers each
    // request with k_err_transport instead of sending it.
    server_ = mem_create_object<ServerImpl>();
    if (server_)
        server_->set_fault_callback(ServerImpl::fault_cb([this](int code, const char* text) { on_fault(code, text); }));
}

ServiceImpl::~ServiceImpl()
{
    // The fault handler refers to this object by bare pointer, so it is replaced by an empty one
    // before the transport is released. Reply bindings differ: each holds a reference to the
    // service, so this destructor does not run while one of them still exists.
    if (server_) {
        server_->set_fault_callback(ServerImpl::fault_cb());
        server_->release();
        server_ = nullptr;
    }
    mem_free(server_time_);
    mem_free(server_version_);
    i_clear_user_texts();
    clear_transfer_infos();
    clear_device_transfer_configs();
    clear_vas_infos();
    clear_alarm_history_list();
    clear_sys_noti_list();
    clear_device_info_new_list();
}

// ---- Getters: copies per calling thread ----

namespace {

// Records copied for one thread, released with the next copy.
template <class Rec, template <class...> class Seq>
struct copies_t {
    // The container itself is handed to the caller by address. That address stays the same from
    // call to call while the records in it are replaced.
    Seq<Rec*> items;
    // Remembered from the last take() so that clear() and the destructor release the records in
    // the way they were made. It is null only while there are no items, so it is not called then.
    void (*drop)(Rec*) = nullptr;
    copies_t() = default;
    copies_t(const copies_t&) = delete;
    copies_t& operator=(const copies_t&) = delete;
    ~copies_t() { clear(); }
    void clear()
    {
        for (Rec* r : items)
            drop(r);
        items.clear();
    }
    // Copies of `from`, each bytewise and then through `own` (null: nothing more).
    template <class From>
    Seq<Rec*>* take(const From& from, void (*own)(Rec*), void (*release)(Rec*))
    {
        // The records of the previous call go first, so pointers a caller kept from an earlier
        // call to the same getter on this thread end here.
        clear();
        drop = release;
        for (const Rec* r : from) {
            Rec* c = mem_typed_zalloc<Rec>();
            // Running out of memory ends the copy early: the caller gets the records made so far,
            // each of them complete, and not a null entry in the list.
            if (!c)
                break;
            // After the bytewise copy the heap pointers still belong to the source record. `own`
            // replaces them with copies before the record joins the list; without that step `drop`
            // would free the kept record's texts.
            std::memcpy(static_cast<void*>(c), r, sizeof(Rec));
            if (own)
                own(c);
            items.push_back(c);
        }
        return &items;
    }
};

template <class Rec>
void free_plain(Rec* r)
{
    mem_free(r);
}

template <class Rec, const soap_field_t* Fields, size_t N>
void own_texts(Rec* r)
{
    SoapWalk::dup_heap_fields(Fields, N, r);
}

template <class Rec, const soap_field_t* Fields, size_t N>
void free_texts(Rec* r)
{
    SoapWalk::free_heap_fields(Fields, N, r);
    mem_free(r);
}

void own_tags(_DeviceInfoNew* r)
{
    // On entry r->Tags still points at the kept record's block, the source to copy from. Whenever
    // there is no copy, because there were no tags or no memory, the pointer becomes null and the
    // count 0, so the two always agree and free_tags never reaches the source's block.
    const size_t bytes = r->TagCount > 0 ? tags_bytes(*r) : 0;
    char* tags = bytes ? static_cast<char*>(mem_alloc(static_cast<uint32_t>(bytes))) : nullptr;
    if (tags)
        std::memcpy(tags, r->Tags, bytes);
    r->Tags = tags;
    r->TagCount = tags ? r->TagCount : 0;
}

void free_tags(_DeviceInfoNew* r)
{
    mem_free(r->Tags);
    mem_free(r);
}

// A text or null, copied.
struct text_copy_t {
    std::string text;
    bool present = false;
    // Keeps null and empty apart: a null source returns null, an empty one returns "". The
    // returned pointer lasts until the next take() on the same member, which may move or overwrite
    // the text.
    const char* take(const char* from)
    {
        present = from != nullptr;
        text.assign(from ? from : "");
        return present ? text.c_str() : nullptr;
    }
};

struct user_copy_t {
    _UserInfo info{};
    user_copy_t() = default;
    user_copy_t(const user_copy_t&) = delete;
    user_copy_t& operator=(const user_copy_t&) = delete;
    ~user_copy_t() { clear(); }
    void clear()
    {
        free_user_texts(info);
        std::memset(static_cast<void*>(&info), 0, sizeof(info));
    }
    // The old copy is freed before its pointers are overwritten. Then the record is copied
    // bytewise and the listed texts and both roles are duplicated, so that for a moment `info`
    // shares its pointers with the source; the caller holds state_lock_ throughout, and the source
    // cannot be replaced in between.
    _UserInfo* take(const _UserInfo& from)
    {
        clear();
        std::memcpy(static_cast<void*>(&info), &from, sizeof(_UserInfo));
        SoapWalk::dup_heap_fields(k_user_fields, std::size(k_user_fields), &info);
        // The record is packed: the role texts are reached bytewise.
        char* role[2];
        char* roles = reinterpret_cast<char*>(&info) + offsetof(_UserInfo, Roles);
        std::memcpy(role, roles, sizeof(role));
        // A missing role stays null, so a user with a single role yields a copy whose second
        // pointer is null.
        for (char*& r : role)
            r = r ? mem_strdup(r) : nullptr;
        std::memcpy(roles, role, sizeof(role));
        return &info;
    }
};

} // namespace

// What the getters handed to one thread, kept until it calls the same
// getter again or the service goes.
struct ServiceImpl::getter_copies_t {
    copies_t<_AlarmHistoryInfo, std::vector> alarm_history;
    copies_t<_SysNotiInfo, std::vector> sys_noti;
    copies_t<ZQTransferServiceInfoEx, std::list> transfer_infos;
    copies_t<_ZQVASInfo, std::list> vas_infos;
    copies_t<_DeviceInfoNew, std::vector> device_infos;
    user_copy_t user;
    text_copy_t time, version, describe;
    _ZQVASUserInfo vas_user{};
};

ServiceImpl::getter_copies_t& ServiceImpl::i_copies() const
{
    // To be called with state_lock_ held, since threads share this map and the lookup may insert.
    // The entry is made on a thread's first getter call and stays until the service goes, so the
    // set grows with the number of threads that have asked.
    std::unique_ptr<getter_copies_t>& mine = copies_[std::this_thread::get_id()];
    if (!mine)
        mine = std::make_unique<getter_copies_t>();
    return *mine;
}

std::vector<_AlarmHistoryInfo*>* ServiceImpl::alarm_history_list()
{
    std::lock_guard<std::mutex> g(state_lock_);
    // The kept list can be longer than the last reply, since i_list_reply reuses its slots and
    // does not shorten it. A caller reads only the first alarm_history_count() records; the ones
    // behind them come from an earlier, longer reply. The same holds for sys_noti_list.
    return i_copies().alarm_history.take(alarm_history_list_, nullptr, &free_plain<_AlarmHistoryInfo>);
}

int32_t ServiceImpl::alarm_history_count() const
{
    std::lock_guard<std::mutex> g(state_lock_);
    return alarm_history_count_;
}

std::vector<_SysNotiInfo*>* ServiceImpl::sys_noti_list()
{
    std::lock_guard<std::mutex> g(state_lock_);
    return i_copies().sys_noti.take(sys_noti_list_, nullptr, &free_plain<_SysNotiInfo>);
}

int32_t ServiceImpl::sys_noti_count() const
{
    std::lock_guard<std::mutex> g(state_lock_);
    return sys_noti_count_;
}

_UserInfo* ServiceImpl::user_info()
{
    std::lock_guard<std::mutex> g(state_lock_);
    return i_copies().user.take(user_info_);
}

const char* ServiceImpl::server_time() const
{
    std::lock_guard<std::mutex> g(state_lock_);
    return i_copies().time.take(server_time_);
}

const char* ServiceImpl::server_version() const
{
    std::lock_guard<std::mutex> g(state_lock_);
    return i_copies().version.take(server_version_);
}

const char* ServiceImpl::get_describe() const
{
    std::lock_guard<std::mutex> g(state_lock_);
    // The description is a string and so never null: before any message has been stored the caller
    // gets an empty text here, unlike the time and version getters, which give null.
    return i_copies().describe.take(fault_description_.c_str());
}

_ZQVASUserInfo* ServiceImpl::vas_user_info()
{
    std::lock_guard<std::mutex> g(state_lock_);
    _ZQVASUserInfo& mine = i_copies().vas_user;
    std::memcpy(static_cast<void*>(&mine), &vas_user_info_, sizeof(mine));
    return &mine;
}

std::list<ZQTransferServiceInfoEx*>* ServiceImpl::transfer_info_list()
{
    constexpr size_t n = std::size(k_transfer_service_fields);
    std::lock_guard<std::mutex> g(state_lock_);
    // These records own heap texts, so the copy is given a matching pair: own_texts duplicates the
    // listed fields and free_texts frees the same fields before the record. Both must be given the
    // same table.
    return i_copies().transfer_infos.take(transfer_info_list_,
                                          &own_texts<ZQTransferServiceInfoEx, k_transfer_service_fields, n>,
                                          &free_texts<ZQTransferServiceInfoEx, k_transfer_service_fields, n>);
}

std::list<_ZQVASInfo*>* ServiceImpl::vas_info_list()
{
    constexpr size_t n = std::size(k_vas_info_fields);
    std::lock_guard<std::mutex> g(state_lock_);
    return i_copies().vas_infos.take(vas_info_list_, &own_texts<_ZQVASInfo, k_vas_info_fields, n>,
                                     &free_texts<_ZQVASInfo, k_vas_info_fields, n>);
}

std::vector<_DeviceInfoNew*>* ServiceImpl::device_info_new_list()
{
    std::lock_guard<std::mutex> g(state_lock_);
    return i_copies().device_infos.take(device_info_new_list_, &own_tags, &free_tags);
}

device_manager_r ServiceImpl::get_tree()
{
    device_manager_r tree = feed_.tree();
    tree.retain();
    return tree;
}

void ServiceImpl::set_addr(const char* host, uint16_t port)
{
    if (server_ && host)
        server_->set_addr(host, port);
}

void ServiceImpl::set_plat_info(const char* a, const char* b, const char* c)
{
    if (server_)
        server_->set_plat_info(a, b, c);
}

void ServiceImpl::set_keep_time(uint32_t seconds)
{
    if (server_)
        server_->set_keep_time(seconds);
}

// ---- Requests ----

void ServiceImpl::build_envelope(const char* name, CXml& xml, MSG_TYPE_ type)
{
    // The chained calls move the cursor down as they add elements, so on return it stands on the
    // operation's element and i_add_args puts the parameters directly under it. Only token
    // requests use the token namespace; client and manage requests share the other one.
    xml.new_root("soap:Envelope", "1.0", "utf-8", "")
        .set_attribute("xmlns:soap", "http://www.w3.org/2003/05/soap-envelope")
        .set_attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance")
        .set_attribute("xmlns:xsd", "http://www.w3.org/2001/XMLSchema")
        .set_attribute("xmlns:soapenc", "http://schemas.xmlsoap.org/soap/encoding/")
        .new_child("soap:Body")
        .new_child(name)
        .set_attribute("xmlns", type == MSG_TYPE_TOKEN ? websvc::k_token_ns : websvc::k_service_ns);
}

void ServiceImpl::i_add_args(CXml& xml, std::initializer_list<arg_t> args)
{
    // Adding a child moves the cursor onto it. get_parent brings it back, so the next argument
    // becomes a sibling; without it each argument would be nested in the one before. The order in
    // the list is the order in the message.
    for (const arg_t& a : args) {
        if (a.is_int)
            xml.new_child(a.name).set_int(a.value).get_parent();
        else
            xml.new_child(a.name, a.text).get_parent();
    }
}

void ServiceImpl::i_post(const char* op, MSG_TYPE_ type, CXml& xml, callback_m* cb, request_extra_t extra)
{
    // The row is looked up and checked before the transport is touched, so an unknown or
    // unreadable operation is answered within this call, on the caller's thread. A caller must
    // therefore be ready for its callback to run before the request method returns.
    const operation_t* row = operation(op, type);
    // Nothing could read the reply: the caller hears so now, and nothing goes out.
    if (!row || !readable(*row)) {
        i_fail(row, websvc::k_err_no_operation, cb);
        return;
    }
    if (!server_) {
        i_fail(row, websvc::k_err_transport, cb);
        return;
    }
    // The binding holds one reference to the service and one to the caller's callback until the
    // reply is delivered, so neither has to outlive the request by other means. `row` may be a
    // plain pointer because the operation table is static.
    retained<ServiceImpl*> self(this);
    bas::auto_wrapper_t caller(cb);
    // The encoded text passes into the transport's ownership with this call. On the reply,
    // on_reply runs the handler to its end before the document is dropped; a follow-up request
    // started by the handler is only queued, so its reply finds reply_xml_ free again.
    server_->post_message(op, xml.encode(),
                          ServerImpl::reply_cb([self, caller, row, extra](unsigned int code, const char* text) {
                              self->on_reply(*row, code, text, caller.get(), extra);
                              self->i_release_reply();
                          }),
                          type);
}

void ServiceImpl::on_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb,
                           const request_extra_t& extra)
{
    // A row's handler has one of two signatures. Those taking `extra` need something the reply
    // does not carry, such as the name of the group just added or the device node to fill; the
    // others are called without it.
    if (op.fn.with_extra)
        (this->*op.fn.with_extra)(op, code, text, cb, extra);
    else
        (this->*op.fn.plain)(op, code, text, cb);
}

void ServiceImpl::i_fail(const operation_t* op, int code, callback_m* cb)
{
    // The callback is untyped here, so the row's answer kind decides which signature it is called
    // with, and it must equal the one the operation's handler uses. A name without a row has no
    // answer kind and is answered as a flag, (code, false).
    switch (op ? op->answer : answer_kind::flag) {
    case answer_kind::flag:
        bool_cb{cb}(code, false);
        break;
    case answer_kind::number:
        int_cb{cb}(code, op->failed);
        break;
    case answer_kind::code:
        code_cb{cb}(code);
        break;
    case answer_kind::alarm: {
        _AlarmInfo record;
        // The record is passed by value along with the error, so it is zeroed first and the caller
        // sees empty texts instead of stack contents.
        std::memset(&record, 0, sizeof(record));
        bas::callback<void(int, _AlarmInfo)>{cb}(code, record);
        break;
    }
    case answer_kind::device_sn: {
        _ZQNetAlarmDeviceInfo record;
        std::memset(&record, 0, sizeof(record));
        bas::callback<void(int, _ZQNetAlarmDeviceInfo)>{cb}(code, record);
        break;
    }
    }
}

// A reply's document lives no longer than its handler: a refused flood is
// not held until the next reply.
void ServiceImpl::i_release_reply()
{
    reply_xml_ = CXml();
}

// The common path for operations whose parameters are a flat list of texts and numbers. Requests
// with nested elements, a boolean or data kept for the reply build their envelope themselves and
// go to i_post directly.
void ServiceImpl::call(const char* op, MSG_TYPE_ type, std::initializer_list<arg_t> args, callback_m* cb)
{
    CXml xml;
    build_envelope(op, xml, type);
    i_add_args(xml, args);
    i_post(op, type, xml, cb);
}

void ServiceImpl::no_operation(callback_m* cb)
{
    bool_cb{cb}(websvc::k_err_no_operation, false);
}

void ServiceImpl::logout(callback_m* cb)
{
    // Answered at once with nothing sent. logged_in_ is set by the replies to the login
    // operations, so a logout issued while a login is still under way is refused here.
    if (!logged_in_) {
        bool_cb{cb}(websvc::k_err_not_logged_in, false);
        return;
    }
    call("Logout", MSG_TYPE_CLIENT, {}, cb);
}

void ServiceImpl::authenticate_v1(const char* name, const char* pass, callback_m* cb)
{
    CXml xml;
    build_envelope("Authenticate", xml, MSG_TYPE_CLIENT);
    i_add_args(xml, {{"name", name}, {"pass", pass}});
    if (server_)
        server_->clear_cookies(); // a login never carries an earlier login's cookie
    i_post("Authenticate", MSG_TYPE_CLIENT, xml, cb);
}

void ServiceImpl::authenticate(const char* name, const char* pass, callback_m* cb)
{
    CXml xml;
    build_envelope("AuthenticateV2", xml, MSG_TYPE_CLIENT);
    i_add_args(xml, {{"name", name}, {"pass", pass}});
    // The transport handles its work in posting order, so the cookies are cleared before this
    // request's head is sent, and a cookie set by its reply is kept for the requests that follow.
    if (server_)
        server_->clear_cookies();
    i_post("AuthenticateV2", MSG_TYPE_CLIENT, xml, cb);
}

void ServiceImpl::add_group(const char* name, const char* comment, int parent_id, callback_m* cb)
{
    CXml xml;
    build_envelope("AddGroup", xml, MSG_TYPE_CLIENT);
    i_add_args(xml, {{"name", name}, {"comment", comment}, {"parentID", parent_id}});
    // The reply names the new group: the binding keeps copies of the texts.
    request_extra_t extra;
    // The caller's pointers need only last for this call, while the reply comes later, so the
    // texts are copied into strings. A null becomes an empty string, which keeps c_str() valid in
    // on_add_group.
    extra.name = name ? name : "";
    extra.comment = comment ? comment : "";
    extra.parent_id = parent_id;
    i_post("AddGroup", MSG_TYPE_CLIENT, xml, cb, std::move(extra));
}

void ServiceImpl::bind_device(const char* sn, const char* pass, callback_m* cb)
{
    call("BindDevice", MSG_TYPE_CLIENT, {{"sn", sn}, {"pass", pass}}, cb);
}

void ServiceImpl::change_device_group(int device_id, int group_id, callback_m* cb)
{
    call("ChangeDeviceGroup", MSG_TYPE_CLIENT, {{"deviceID", device_id}, {"groupID", group_id}}, cb);
}

void ServiceImpl::delete_group(int group_id, callback_m* cb)
{
    call("DeleteGroup", MSG_TYPE_CLIENT, {{"groupID", group_id}}, cb);
}

void ServiceImpl::get_device_info(const char* did, device_r* device, callback_m* cb)
{
    // A missing id, a null pointer and an empty handle are all refused here with (1, false),
    // before any envelope is built, since the reply would have no node to go to.
    if (!did || !device || !*device) {
        bool_cb{cb}(1, false);
        return;
    }
    CXml xml;
    build_envelope("GetDeviceInfoByIDNew", xml, MSG_TYPE_CLIENT);
    i_add_args(xml, {{"did", did}});
    // The node may leave the tree before the reply: the binding holds it.
    request_extra_t extra;
    extra.device = *device;
    i_post("GetDeviceInfoByIDNew", MSG_TYPE_CLIENT, xml, cb, std::move(extra));
}

void ServiceImpl::get_device_list(callback_m* cb)
{
    call("GetDeviceList", MSG_TYPE_CLIENT, {}, cb);
}

// Starts a chain of three requests. GetTime is queued first, with no callback of its own, then
// GetGroupList, whose handler asks for the device list; that last reply answers the caller. If
// GetTime fails, the chain goes on with the time kept from before.
void ServiceImpl::get_group_list(callback_m* cb)
{
    CXml xml;
    build_envelope("GetGroupList", xml, MSG_TYPE_CLIENT);
    // The server time comes first: the device list's online states need it.
    get_server_time(nullptr);
    i_post("GetGroupList", MSG_TYPE_CLIENT, xml, cb);
}

void ServiceImpl::get_my_ip(callback_m* cb)
{
    call("GetMyIP", MSG_TYPE_CLIENT, {}, cb);
}

void ServiceImpl::get_user_info(callback_m* cb)
{
    call("GetUserInfo", MSG_TYPE_CLIENT, {}, cb);
}

void ServiceImpl::modify_group(const _ZQGroupInfo& group, callback_m* cb)
{
    CXml xml;
    build_envelope("ModifyGroup", xml, MSG_TYPE_CLIENT);
    // The cursor stays inside "g" from here on, so the fields and "Devices" become its children,
    // and after the next new_child the int32 elements go under "Devices". No step back to the top
    // is made, since nothing follows them.
    xml.new_child("g");
    i_add_args(xml, {{"ID", group.ID}, {"Name", group.Name}, {"Comment", group.Comment}, {"ParentID", group.ParentID}});
    xml.new_child("Devices");
    const int32_t* devices = group.Devices;
    // A null array sends an empty "Devices" element whatever the count says, and so does a count
    // of zero or less.
    for (int32_t i = 0; devices && i < group.DeviceCount; ++i)
        xml.new_child("int32").set_int(devices[i]).get_parent();
    i_post("ModifyGroup", MSG_TYPE_CLIENT, xml, cb);
}

void ServiceImpl::move_group(int group_id, int parent_id, callback_m* cb)
{
    call("MoveGroup", MSG_TYPE_CLIENT, {{"groupID", group_id}, {"parentID", parent_id}}, cb);
}

void ServiceImpl::rename_device(int device_id, const char* new_name, callback_m* cb)
{
    call("RenameDevice", MSG_TYPE_CLIENT, {{"deviceID", device_id}, {"newName", new_name}}, cb);
}

void ServiceImpl::unbind_device(int device_id, callback_m* cb)
{
    call("UnbindDevice", MSG_TYPE_CLIENT, {{"deviceID", device_id}}, cb);
}

void ServiceImpl::register_user(const char* name, const char* pass, callback_m* cb)
{
    call("RegisterUser", MSG_TYPE_CLIENT, {{"name", name}, {"pass", pass}}, cb);
}

void ServiceImpl::register_and_bind_user(const char* name, const char* pass, const char* sn, const char* bindpass,
                                         callback_m* cb)
{
    call("RegisterAndBindUser", MSG_TYPE_CLIENT, {{"name", name}, {"pass", pass}, {"sn", sn}, {"bindpass", bindpass}},
           cb);
}

void ServiceImpl::get_server_time(callback_m* cb)
{
    call("GetTime", MSG_TYPE_CLIENT, {}, cb);
}

void ServiceImpl::modify_password(const char* old_pass, const char* new_pass, callback_m* cb)
{
    call("ModifyPassword", MSG_TYPE_CLIENT, {{"oldPass", old_pass}, {"newPass", new_pass}}, cb);
}

void ServiceImpl::set_vas_detail_record(const char*, const char* sn, int start, int end, int time_long, int flow,
                                        const char* login_way, const char* ip, const char* destination,
                                        callback_m* cb)
{
    call("SetVASDetailRecord", MSG_TYPE_CLIENT,
           {{"DeviceSN", sn}, {"StartTime", start}, {"EndTime", end}, {"Flow", flow}, {"TimeLong", time_long},
            {"Ip", ip}, {"LoginWay", login_way}, {"Destination", destination}},
           cb);
}

void ServiceImpl::get_vas_detail_record(const char* sn, const char* ip, const char* login_way, int start, int end,
                                        int next_page, callback_m* cb)
{
    call("GetVASDetailRecord", MSG_TYPE_CLIENT,
           {{"DeviceSN", sn}, {"StartTime", start}, {"EndTime", end}, {"Ip", ip}, {"LoginWay", login_way},
            {"nextPageNum", next_page}},
           cb);
}

void ServiceImpl::get_vas_user_info(callback_m* cb)
{
    call("GetVASUserinfo", MSG_TYPE_CLIENT, {}, cb);
}

void ServiceImpl::get_transfer_service_info_ex(callback_m* cb)
{
    call("GetTransferServiceInfoEx", MSG_TYPE_CLIENT, {}, cb);
}

void ServiceImpl::get_device_transfer_config(int device_id, callback_m* cb)
{
    call("GetDeviceTransferConfig", MSG_TYPE_CLIENT, {{"deviceID", device_id}}, cb);
}

void ServiceImpl::authenticate_with_captcha(const char* name, const char* pass, const char* captcha, callback_m* cb)
{
    call("AuthenticateWithCaptcha", MSG_TYPE_CLIENT, {{"name", name}, {"pass", pass}, {"captcha", captcha}}, cb);
}

void ServiceImpl::request_2_step_captcha(const char* name, int type, callback_m* cb)
{
    call("Request2StepCaptcha", MSG_TYPE_CLIENT, {{"name", name}, {"type", type}}, cb);
}

void ServiceImpl::update_device_config_for_linkman_info(const char*, const char*, int device_id, const char* name,
                                                        const char* mobile, const char* address, callback_m* cb)
{
    call("UpdateDeviceConfigForLinkManInfo", MSG_TYPE_CLIENT,
           {{"deviceID", device_id}, {"linkmanName", name}, {"linkmanMobile", mobile}, {"linkmanAddress", address}},
           cb);
}

void ServiceImpl::save_token(const char* host, uint16_t port, const char* username, int device_type, const char* token,
                             int forall, int status, const char* timestamp, const char* starttime,
                             const char* endtime, const char* sn, const char* key, const char* sound, callback_m* cb)
{
    // Applied on the transport's strand before this request, after any
    // token request queued earlier.
    if (server_)
        server_->set_token_addr(host, port);
    // The row for this operation gives 1 as the number beside any failure and -1 for an empty or
    // missing result, so (0, -1) means the service was reached but returned no number.
    call("SaveDeviceToken", MSG_TYPE_TOKEN,
           {{"username", username}, {"deviceType", device_type}, {"deviceToken", token}, {"forall", forall},
            {"status", status}, {"timestamp", timestamp}, {"starttime", starttime}, {"endtime", endtime},
            {"sn", sn}, {"key", key}, {"sound", sound}},
           cb);
}

void ServiceImpl::user_exist(const char* name, callback_m* cb)
{
    call("UserExists", MSG_TYPE_CLIENT, {{"userName", name}}, cb);
}

void ServiceImpl::register_user_with_mobile(const char* name, const char* pass, const char* mobile,
                                            const char* captcha, callback_m* cb)
{
    call("RegisterUserWithMobile", MSG_TYPE_CLIENT,
           {{"name", name}, {"pass", pass}, {"mobile", mobile}, {"captcha", captcha}}, cb);
}

void ServiceImpl::register_user_with_email(const char* name, const char* pass, const char* email, callback_m* cb)
{
    call("RegisterUserWithEmail", MSG_TYPE_CLIENT, {{"name", name}, {"pass", pass}, {"email", email}}, cb);
}

void ServiceImpl::request_mobile_captcha(const char* name, const char* mobile, callback_m* cb)
{
    call("RequestMobileCaptcha", MSG_TYPE_CLIENT, {{"name", name}, {"mobile", mobile}}, cb);
}

void ServiceImpl::request_mobile_auth_code(const char* name, const char* mobile, callback_m* cb)
{
    call("RequestMobileAuthCode", MSG_TYPE_CLIENT, {{"name", name}, {"mobile", mobile}}, cb);
}

void ServiceImpl::reset_password_by_email(const char* name, const char* email, callback_m* cb)
{
    call("ResetPasswordByEMail", MSG_TYPE_CLIENT, {{"name", name}, {"email", email}}, cb);
}

void ServiceImpl::reset_password_by_mobile(const char* name, const char* new_pass, const char* mobile,
                                           const char* captcha, callback_m* cb)
{
    call("ResetPasswordByMobile", MSG_TYPE_CLIENT,
           {{"name", name}, {"newpass", new_pass}, {"mobile", mobile}, {"captcha", captcha}}, cb);
}

void ServiceImpl::set_privacy(const char* sns, int status, callback_m* cb)
{
    call("SetPrivacy", MSG_TYPE_CLIENT, {{"sns", sns}, {"privacyStatus", status}}, cb);
}

void ServiceImpl::get_privacy(const char* sn, callback_m* cb)
{
    call("GetPrivacy", MSG_TYPE_CLIENT, {{"sn", sn}}, cb);
}

void ServiceImpl::get_session_left_time(callback_m* cb)
{
    call("GetSessionLeftTime", MSG_TYPE_CLIENT, {}, cb);
}

void ServiceImpl::get_server_version(callback_m* cb)
{
    call("Version", MSG_TYPE_CLIENT, {}, cb);
}

void ServiceImpl::get_alarm_history(const char* start, const char* end, int page, callback_m* cb)
{
    call("GetAlarmHistory", MSG_TYPE_CLIENT, {{"startTime", start}, {"endTime", end}, {"pageIndex", page}}, cb);
}

void ServiceImpl::get_alarm_history_unread_count(callback_m* cb)
{
    call("GetAlarmHistoryUnReadCount", MSG_TYPE_CLIENT, {}, cb);
}

void ServiceImpl::mark_alarm_history_all_read(callback_m* cb)
{
    call("MarkAlarmHistoryAllRead", MSG_TYPE_CLIENT, {}, cb);
}

void ServiceImpl::mark_alarm_history_read(const char* id, callback_m* cb)
{
    call("MarkAlarmHistroyRead", MSG_TYPE_CLIENT, {{"id", id}}, cb);
}

void ServiceImpl::get_system_notification_info(const char* start, const char* end, callback_m* cb)
{
    call("GetSystemNoticationInfo", MSG_TYPE_CLIENT, {{"startTime", start}, {"endTime", end}}, cb);
}

void ServiceImpl::get_alarm(const char* aid, callback_m* cb)
{
    call("GetAlarm", MSG_TYPE_CLIENT, {{"aid", aid}}, cb);
}

void ServiceImpl::delete_alarm_history(const char* alarm_id, callback_m* cb)
{
    call("DeleteAlarmHistory", MSG_TYPE_CLIENT, {{"alarmId", alarm_id}}, cb);
}

void ServiceImpl::register_user_by_mobile(const char* mobile, const char* nickname, const char* pass,
                                          const char* captcha, callback_m* cb)
{
    call("RegisterUserByMobile", MSG_TYPE_CLIENT,
           {{"mobile", mobile}, {"nickname", nickname}, {"pass", pass}, {"captcha", captcha}}, cb);
}

void ServiceImpl::nick_name_exists(const char* nick, callback_m* cb)
{
    call("NickNameExists", MSG_TYPE_CLIENT, {{"nickName", nick}}, cb);
}

void ServiceImpl::upgrade_user_name(const char* name, const char* captcha, callback_m* cb)
{
    call("UpdateUserName", MSG_TYPE_CLIENT, {{"userName", name}, {"captCha", captcha}}, cb);
}

void ServiceImpl::get_share_device(int page, const char* tags, bool online, callback_m* cb)
{
    CXml xml;
    build_envelope("GetShareDevice", xml, MSG_TYPE_CLIENT);
    i_add_args(xml, {{"pageIndex", page}, {"tags", tags}});
    // arg_t carries either a number or a text, so the boolean is added by hand after the list and
    // the cursor is returned to the operation's element as i_add_args does.
    xml.new_child("isOnlie").set_bool(online).get_parent();
    i_post("GetShareDevice", MSG_TYPE_CLIENT, xml, cb);
}

void ServiceImpl::cancel_device_share(const char* ids, callback_m* cb)
{
    call("CancelDeviceShare", MSG_TYPE_CLIENT, {{"ids", ids}}, cb);
}

void ServiceImpl::i_device_shares(const char* op, const _DeviceShareInfo* shares, int count, callback_m* cb)
{
    CXml xml;
    build_envelope(op, xml, MSG_TYPE_CLIENT);
    xml.new_child("ds");
    // With a null array or a count of zero the message still carries an empty "ds" element and is
    // sent.
    for (int i = 0; shares && i < count; ++i) {
        const _DeviceShareInfo& s = shares[i];
        // The fields of the caller's record are fixed in width and may lack a NUL, so each is
        // copied into a string first. The strings must live until i_add_args returns, because the
        // argument list holds only pointers to them.
        std::string id = fixed(s.DeviceID, sizeof(s.DeviceID)), tags = fixed(s.Tags, sizeof(s.Tags)),
                    desc = fixed(s.Description, sizeof(s.Description));
        xml.new_child("DeviceShare");
        i_add_args(xml, {{"DeviceID", id.c_str()}, {"Tags", tags.c_str()}, {"Description", desc.c_str()}});
        // i_add_args leaves the cursor on this DeviceShare, so one step up returns to "ds" and the
        // next record becomes its sibling.
        xml.get_parent();
    }
    i_post(op, MSG_TYPE_CLIENT, xml, cb);
}

void ServiceImpl::update_device_share(const _DeviceShareInfo* shares, int count, callback_m* cb)
{
    i_device_shares("UpdateDeviceShare", shares, count, cb);
}

void ServiceImpl::set_device_share(const _DeviceShareInfo* shares, int count, callback_m* cb)
{
    i_device_shares("SetDeviceShare", shares, count, cb);
}

void ServiceImpl::get_device_share_state_by_id(const char* device_id, callback_m* cb)
{
    call("GetDeviceShareStateById", MSG_TYPE_CLIENT, {{"deviceid", device_id}}, cb);
}

void ServiceImpl::feedback(const char* content, const char* phone, const char* qq, callback_m* cb)
{
    call("Feedback", MSG_TYPE_CLIENT, {{"content", content}, {"phone", phone}, {"qq", qq}}, cb);
}

void ServiceImpl::authenticate_by_admin(const char* name, const char* pass, callback_m* cb)
{
    call("Authenticate", MSG_TYPE_MANAGE, {{"adminUserName", name}, {"password", pass}}, cb);
}

void ServiceImpl::register_user_by_admin(const char* name, const char* pass, callback_m* cb)
{
    call("RegisterUser", MSG_TYPE_MANAGE, {{"userName", name}, {"passWord", pass}}, cb);
}

void ServiceImpl::delete_user_by_admin(const char* name, callback_m* cb)
{
    call("DeleteUser", MSG_TYPE_MANAGE, {{"userName", name}}, cb);
}

void ServiceImpl::reset_user_password_by_admin(const char* name, callback_m* cb)
{
    call("ResetUserPassWord", MSG_TYPE_MANAGE, {{"userName", name}}, cb);
}

void ServiceImpl::bind_device_to_user_by_admin(const char* name, const char* sn, const char* pass, callback_m* cb)
{
    call("BindDevice", MSG_TYPE_MANAGE, {{"userName", name}, {"sn", sn}, {"devicePassword", pass}}, cb);
}

void ServiceImpl::unbind_device_from_user_by_admin(const char* name, const char* sn, callback_m* cb)
{
    call("UnbindDevice", MSG_TYPE_MANAGE, {{"userName", name}, {"sn", sn}}, cb);
}

void ServiceImpl::get_device_by_sn_admin(const char* sn, callback_m* cb)
{
    call("GetDeviceInfoBySN", MSG_TYPE_MANAGE, {{"sn", sn}}, cb);
}

// ---- Faults and the Code/Description form ----

void ServiceImpl::on_fault(int code, const char* text)
{
    if (code == 0)
        return;
    // Each first_child moves the cursor one level down: two unnamed steps lead from the root into
    // the body and the element inside it, then soap:Reason and soap:Text are asked for by name. A
    // step that finds nothing ends the chain and leaves `message` null.
    reply_xml_.decode(text);
    reply_xml_.get_root();
    char* message = nullptr;
    if (reply_xml_.first_child(nullptr) && reply_xml_.first_child(nullptr) && reply_xml_.first_child("soap:Reason") &&
        reply_xml_.first_child("soap:Text"))
        message = reply_xml_.get_string();
    if (!message) {
        i_store_description(k_invalid_description);
        return;
    }
    std::string m(message);
    mem_free(message);
    // The last "Exception:" is taken, so with nested exceptions it is the innermost text that
    // counts, and the marker is looked for only behind it. When either one is missing there is no
    // message to cut out, and an empty description replaces the earlier one.
    size_t at = m.rfind("Exception:");
    size_t marker = at == std::string::npos ? std::string::npos : m.find(websvc::k_fault_marker, at);
    if (marker == std::string::npos) {
        i_store_description("");
        return;
    }
    // 10 is the length of "Exception:", and the four characters before the marker are dropped too.
    // With "Exception:" at 20 and the marker at 50 the text starts at 30 and is 50 - 4 - 30 = 16
    // characters long. The test below keeps both unsigned subtractions from wrapping around and
    // also rejects a text of length zero.
    size_t start = at + 10;
    if (marker < 4 || marker - 4 <= start) {
        i_store_description(k_invalid_description);
        return;
    }
    i_store_description(m.substr(start, marker - 4 - start));
}

void ServiceImpl::i_store_description(std::string text)
{
    std::lock_guard<std::mutex> g(state_lock_);
    // Swapping keeps the time under the lock short: the old text leaves in the parameter and is
    // freed when the function returns, after the guard is gone.
    fault_description_.swap(text);
}

void ServiceImpl::i_set_description(const CXml& result)
{
    // A null text leaves the stored description as it was, so get_describe can still return the
    // message of an earlier reply. on_code_reply behaves differently and stores an empty text for
    // an empty Description.
    if (char* d = SoapWalk::child_text(result, "Description")) {
        i_store_description(d);
        mem_free(d);
    }
}

int ServiceImpl::i_walk(const operation_t& op, CXml& doc)
{
    // The handlers go by the number of steps reached: 3 means the cursor stands on the result
    // element, 2 that the operation's reply is there but has no result, and anything less that
    // this is not the operation's reply. The walk moves `doc` itself, so later reads start from
    // where it stopped.
    return op.by_name ? SoapWalk::by_name(doc, op.op) : SoapWalk::by_position(doc, op.op);
}

// ---- Login and user ----

void ServiceImpl::on_logout(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    // When i_decoded returns false the handler ends without answering, so the answer for a failed
    // request has to be given in there; its last argument is the value that goes with the error.
    // The other handlers written this way rely on the same rule.
    if (!i_decoded(code, text, out, false))
        return;
    logged_in_ = false; // every Logout reply ends the login
    int result = 0;
    // Code 1 means success here. A result without a Code reads 0 and is answered (0, false); an
    // empty Code reads -1 and is answered (-1, false). A caller therefore has to look at the flag
    // as well as at the number.
    if (i_walk(op, reply_xml_) < 3 || !form_code(reply_xml_, -1, result)) {
        out(websvc::k_err_bad_reply, false);
        return;
    }
    if (result == 1) {
        out(0, true);
        return;
    }
    i_set_description(reply_xml_);
    out(result, false);
}

void ServiceImpl::on_authenticate(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    // A failed request leaves logged_in_ as it was, since nothing is known about the login. The
    // transport's status failure is translated into the login's own code, and other codes pass
    // through unchanged.
    if (code) {
        out(code == static_cast<unsigned int>(websvc::k_err_status) ? websvc::k_login_status_failed
                                                                     : static_cast<int>(code),
            false);
        return;
    }
    reply_xml_.decode(text);
    const int steps = i_walk(op, reply_xml_);
    int answer = -1;
    // A reply without a result element counts as absent and thus as a refusal. By example: "0"
    // logs in, "3" answers (0, false), a missing result also answers (0, false), and a result that
    // reads as empty or unreadable answers (k_err_bad_reply, false).
    const soap_read_t read = steps == 3   ? SoapWalk::read_number(reply_xml_, answer)
                             : steps == 2 ? soap_read_t::absent
                                          : soap_read_t::unreadable;
    // Only the number 0 logs in; any other number is a refusal.
    if (read == soap_read_t::value && answer == 0) {
        // Set before the user record is requested and not taken back if that request fails. The
        // caller may then hear an error from GetUserInfo although the login itself stands and
        // logout() will be accepted.
        logged_in_ = true;
        get_user_info(cb); // the caller is answered once the user record is in
        return;
    }
    logged_in_ = false;
    const bool refused = read == soap_read_t::absent || read == soap_read_t::value;
    out(refused ? 0 : websvc::k_err_bad_reply, false);
}

void ServiceImpl::on_authenticate_v2(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    if (code) {
        out(code == static_cast<unsigned int>(websvc::k_err_status) ? websvc::k_login_status_failed
                                                                     : static_cast<int>(code),
            false);
        return;
    }
    reply_xml_.decode(text);
    int result = 0;
    // Unlike a failed request, a reply that cannot be read ends the login state, because it was an
    // answer to the login and did not confirm it.
    if (i_walk(op, reply_xml_) < 3 || !form_code(reply_xml_, -1, result)) {
        logged_in_ = false;
        out(websvc::k_err_bad_reply, false);
        return;
    }
    if (result == 1) {
        // Only Code 1 goes on to fetch the user record, and the reply to that request answers the
        // caller.
        logged_in_ = true;
        get_user_info(cb);
        return;
    }
    // Code 14 counts as logged in too, but is answered directly as (14, true), without fetching
    // the user record and with the Description stored. Any other Code, say 2, gives (2, false) and
    // ends the login state.
    logged_in_ = result == 14;
    i_set_description(reply_xml_);
    out(result, logged_in_);
}

void ServiceImpl::on_user_info(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    if (!i_decoded(code, text, out, false))
        return;
    // A result without one element of the record is not understood either.
    if (i_walk(op, reply_xml_) < 3 || !record_result(reply_xml_, k_user_fields, std::size(k_user_fields))) {
        out(websvc::k_err_bad_reply, false); // the record stays as it was
        return;
    }
    {
        // The lock is taken only after the reply has been checked, so a bad reply never gets as
        // far as clearing the record. Old texts are freed before the new ones are read in, and an
        // element this reply lacks leaves its text null, not the previous user's.
        std::lock_guard<std::mutex> g(state_lock_);
        i_clear_user_texts();
        user_info_.ID = -1;
        user_info_.EmailValid = 0;
        user_info_.Actor = -1;
        user_info_.UseAlarmService = 0;
        user_info_.UseTransferService = 0;
        SoapWalk::read_fields(reply_xml_, k_user_fields, &user_info_);
        CXml roles;
        // At most two roles are kept and any further "string" elements are ignored. get_string
        // returns heap texts that the record owns from here on; free_user_texts releases them.
        // Without a Roles element both pointers stay null from the clearing above.
        if (SoapWalk::child(reply_xml_, "Roles", roles) && roles.first_child("string")) {
            char* role[2] = {roles.get_string(), nullptr};
            if (roles.next_sibling("string"))
                role[1] = roles.get_string();
            std::memcpy(reinterpret_cast<char*>(&user_info_) + offsetof(_UserInfo, Roles), role, sizeof(role));
        }
    }
    out(0, true);
}

void ServiceImpl::on_time(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb); // empty when GetGroupList asked for the time
    if (!i_decoded(code, text, out, false))
        return;
    char* time = nullptr;
    // The conditions run in order, and `time` may hold a text even when the last one fails, so the
    // refusing branch frees it as well.
    if (i_walk(op, reply_xml_) < 3 || SoapWalk::read_text(reply_xml_, time) != soap_read_t::value ||
        !time_text(time)) { // no time: the one kept stays
        mem_free(time);
        out(websvc::k_err_bad_reply, false);
        return;
    }
    {
        std::lock_guard<std::mutex> g(state_lock_);
        // After the swap `time` holds the previous text, which is freed below, outside the lock.
        // Getters hand out copies, so no caller can still be using the freed text.
        std::swap(server_time_, time);
    }
    mem_free(time);
    out(0, true);
}

// ---- Groups and devices ----

void ServiceImpl::on_group_list(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    // An error ends the chain here: the device list is not requested and the caller is answered
    // with (code, false).
    if (code) {
        feed_.begin_group_list();
        bool_cb{cb}(static_cast<int>(code), false);
        return;
    }
    reply_xml_.decode(text);
    // A list that cannot be read leaves the tree as it was.
    if (i_walk(op, reply_xml_) < 3 || !feed_.apply_group_list(reply_xml_)) {
        bool_cb{cb}(websvc::k_err_bad_reply, false);
        return;
    }
    // Requested only after the groups have been applied, so the devices of the next reply meet the
    // new group tree. `cb` travels along and must not be answered here as well, or the caller
    // would hear twice.
    get_device_list(cb); // the caller is answered by the device list
}

void ServiceImpl::on_device_list(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    // Done before i_decoded, which already answers the caller in the error case.
    if (code)
        feed_.begin_device_list();
    if (!i_decoded(code, text, out, false))
        return;
    // A list that cannot be read leaves the tree as it was; only a readable
    // empty list empties it.
    if (i_walk(op, reply_xml_) < 3 ||
        !feed_.apply_device_list(reply_xml_, server_time_, user_info_.UseTransferService)) {
        out(websvc::k_err_bad_reply, false);
        return;
    }
    out(0, true);
}

void ServiceImpl::on_add_group(const operation_t& op, unsigned int code, const char* text, callback_m* cb,
                               const request_extra_t& extra)
{
    bool_cb out(cb);
    if (!i_decoded(code, text, out, false))
        return;
    int id = 0;
    // A result that is empty or missing is a bad reply here, since without a number there is no
    // group to enter in the tree.
    if (i_walk(op, reply_xml_) < 3 || SoapWalk::read_number(reply_xml_, id) != soap_read_t::value) {
        out(websvc::k_err_bad_reply, false);
        return;
    }
    // Only a positive number becomes a node: 57 adds group 57 under the requested parent with the
    // name and comment kept from the request. Zero or a negative number adds nothing, and the
    // caller is still answered (0, true).
    if (id > 0)
        feed_.add_group(id, extra.name.c_str(), extra.comment.c_str(), extra.parent_id);
    out(0, true);
}

void ServiceImpl::on_device_info(const operation_t& op, unsigned int code, const char* text, callback_m* cb,
                                 const request_extra_t& extra)
{
    bool_cb out(cb);
    // The binding's reference kept this node alive since the request, even if a newer device list
    // has dropped it from the tree.
    const device_r device = extra.device.get();
    if (code || !device) {
        out(static_cast<int>(code), false);
        return;
    }
    reply_xml_.decode(text);
    // The order matters: the Code test comes before set_device_info, so that a refusal is not read
    // into the node as if it were a device record.
    if (i_walk(op, reply_xml_) < 3 || refusal(reply_xml_) || !feed_.set_device_info(device, reply_xml_)) {
        out(websvc::k_err_bad_reply, false); // the node keeps its record
        return;
    }
    out(0, true);
}

void ServiceImpl::on_bool_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    if (!i_decoded(code, text, out, false))
        return;
    // Unlike many other handlers this one lets 2 steps pass: a reply without a result element
    // leaves `read` at absent and answers (0, false) instead of an error.
    const int steps = i_walk(op, reply_xml_);
    if (steps < 2) { // not this operation's reply
        out(websvc::k_err_bad_reply, false);
        return;
    }
    // A flag, or any text where the result is one (an address): true. A
    // reply without a result, or an empty one, reads false; so does a list
    // of records (they are not kept).
    bool flag = false;
    char* answer = nullptr;
    soap_read_t read = soap_read_t::absent;
    std::vector<CXml> records;
    if (steps == 3 && op.kind == result_kind::list)
        read = SoapWalk::entries(reply_xml_, op.entry, static_cast<size_t>(k_max_records), records)
                   ? soap_read_t::empty
                   : soap_read_t::unreadable;
    else if (steps == 3)
        read = op.kind == result_kind::text ? SoapWalk::read_text(reply_xml_, answer)
                                            : SoapWalk::read_flag(reply_xml_, flag);
    if (answer) { // the only text result here is an address
        flag = address_text(answer);
        read = flag ? read : soap_read_t::unreadable;
    }
    mem_free(answer);
    if (read == soap_read_t::unreadable) {
        out(websvc::k_err_bad_reply, false);
        return;
    }
    // Both parts are needed: a flag read as "false" has a value but is false, while an empty or
    // absent result has no value at all. Each of them gives (0, false).
    out(0, read == soap_read_t::value && flag);
}

void ServiceImpl::on_code_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    code_cb out(cb);
    if (!i_decoded(code, text, out))
        return;
    if (i_walk(op, reply_xml_) < 3) {
        out(websvc::k_err_bad_reply);
        return;
    }
    int value = 0;
    // A copy is moved down to look at the first child, so that reply_xml_ stays on the result for
    // the reads below. A child with a name is an element and means the Code/Description form; a
    // bare text has no name and is read as the number itself.
    CXml first(reply_xml_);
    if (first.first_child(nullptr) && first.name()) { // the Code/Description form
        // An empty Code is refused here because nullopt gives it no value. Answering 0 would make
        // it look like a Code the platform had really sent.
        if (!form_code(reply_xml_, std::nullopt, value)) {
            out(websvc::k_err_bad_reply);
            return;
        }
        CXml description;
        // A Description that is present but empty clears the stored one, and a missing Description
        // leaves it alone.
        if (SoapWalk::child(reply_xml_, "Description", description)) {
            char* d = description.get_string();
            i_store_description(d ? d : "");
            mem_free(d);
        }
    } else if (SoapWalk::read_number(reply_xml_, value) == soap_read_t::unreadable) {
        // Without a Code the result's own text is the number, 0 without one.
        out(websvc::k_err_bad_reply);
        return;
    }
    // The platform's Code and the transport's errors reach the caller through the same single
    // number. A result whose text is 5 answers 5, and an empty result answers 0.
    out(value);
}

// ---- Transfer services, tokens, privacy, versions ----

void ServiceImpl::on_transfer_services(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    if (!i_decoded(code, text, out, false))
        return;
    // The stored list is replaced only by a list that can be read.
    std::list<ZQTransferServiceInfoEx*> fresh;
    // When this returns false `fresh` is still empty, because i_read_records makes its records
    // only after all the checks, so there is nothing to free on this path.
    if (!i_read_records(op, "TransferServiceInfoEx", k_transfer_service_fields, std::size(k_transfer_service_fields),
                        fresh, &ZQTransferServiceInfoEx::TransferServiceID)) {
        out(websvc::k_err_bad_reply, false);
        return;
    }
    {
        std::lock_guard<std::mutex> g(state_lock_);
        // The swap leaves the former records in `fresh`, and they are freed after the lock is
        // released. Freeing before the swap would leave a getter on another thread copying from
        // dead records.
        transfer_info_list_.swap(fresh);
    }
    free_records(fresh, k_transfer_service_fields, std::size(k_transfer_service_fields));
    get_device_transfer_config(-1, cb); // its reply answers the caller
}

void ServiceImpl::on_device_transfer_config(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    if (!i_decoded(code, text, out, false))
        return;
    // Each reply replaces the configurations of the one before.
    std::list<_ZQDeviceTransferConfig*> fresh;
    if (!i_read_records(op, "DeviceTransferConfig", k_device_transfer_fields, std::size(k_device_transfer_fields),
                        fresh, &_ZQDeviceTransferConfig::ServiceID)) {
        out(websvc::k_err_bad_reply, false);
        return;
    }
    // No lock here, unlike for the transfer services: no getter copies this list out, and the
    // handlers run one after another.
    device_transfer_configs_.swap(fresh);
    free_records(fresh, k_device_transfer_fields, std::size(k_device_transfer_fields));
    std::list<ZQTransferServiceInfoEx*> services;
    {
        std::lock_guard<std::mutex> g(state_lock_);
        services = transfer_info_list_; // only this strand changes the records
    }
    // Called outside the lock with a copy of the list. The copy holds the same record pointers,
    // not new records, so it must not be freed here and is not used past this call.
    feed_.apply_transfer_configs(device_transfer_configs_, services);
    out(0, true);
}

template <class Rec, class Key>
bool ServiceImpl::i_read_records(const operation_t& op, const char* entry, const soap_field_t* fields, size_t n_fields,
                                 std::list<Rec*>& out, Key key)
{
    // Everything that can refuse the reply comes before the first allocation: the walk, the
    // entries with their limit, and the numbers of all entries. One bad number in the last entry
    // therefore rejects the whole reply, and `out` is untouched whenever this returns false.
    if (i_walk(op, reply_xml_) < 3)
        return false;
    std::vector<CXml> entries;
    if (!SoapWalk::entries(reply_xml_, entry, static_cast<size_t>(k_max_records), entries))
        return false;
    for (const CXml& at : entries)
        if (!SoapWalk::numbers_readable(at, fields, n_fields))
            return false;
    for (const CXml& at : entries) {
        auto* rec = mem_typed_zalloc<Rec>();
        // Running out of memory is not a refusal: the list ends early and the function still
        // returns true with the records read so far.
        if (!rec)
            break;
        SoapWalk::read_fields(at, fields, n_fields, rec);
        // `key` points to a text member of the record, null when the element was not there. Of
        // three entries where the second has no key, two end up in `out`; the texts already read
        // into the dropped one are freed along with it.
        if (rec->*key) {
            out.push_back(rec);
        } else { // a record without its key names nothing
            SoapWalk::free_heap_fields(fields, n_fields, rec);
            mem_free(rec);
        }
    }
    return true;
}

void ServiceImpl::on_vas_user_info(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    {
        // Cleared before the reply is looked at, so a failed request empties the kept record too.
        // This differs from the user record, the time and the version, which survive a reply that
        // cannot be read.
        std::lock_guard<std::mutex> g(state_lock_);
        std::memset(&vas_user_info_, 0, sizeof(vas_user_info_));
    }
    bool_cb out(cb);
    if (!i_decoded(code, text, out, false))
        return;
    i_walk(op, reply_xml_); // the content is not read
    out(0, false);
}

void ServiceImpl::on_version(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    if (!i_decoded(code, text, out, false))
        return;
    // Any one text is a version ("V2.1", "2.1.0-rc1"); an empty result, an
    // element or a refusal is none, and the one kept stays.
    char* version = nullptr;
    if (i_walk(op, reply_xml_) < 3 || SoapWalk::read_text(reply_xml_, version) != soap_read_t::value) {
        mem_free(version);
        out(websvc::k_err_bad_reply, false);
        return;
    }
    {
        std::lock_guard<std::mutex> g(state_lock_);
        // The former version leaves the lock in `version` and is freed below. In the refusing
        // branch above the same variable holds the rejected text or null.
        std::swap(server_version_, version);
    }
    mem_free(version);
    out(0, true);
}

// ---- Administration: each reply in a document of its own ----

void ServiceImpl::on_admin_login(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    if (code) {
        out(static_cast<int>(code), false);
        return;
    }
    // A local document, so a reply of the management service does not touch reply_xml_.
    CXml xml;
    xml.decode(text);
    // "true" logs in, "false" (or "0") is a refusal; anything else is no answer.
    bool flag = false;
    char* answer = nullptr;
    const bool at_result = i_walk(op, xml) == 3;
    const soap_read_t read = at_result ? SoapWalk::read_text(xml, answer) : soap_read_t::absent;
    // Accepting is stricter than refusing: the text itself has to be what flag_is takes for
    // "true". A result that read_flag would call true but whose text is something else is neither
    // accepted nor refused and ends as k_err_bad_reply.
    const bool accepted = read == soap_read_t::value && SoapWalk::flag_is(answer, "true");
    const bool refused = !accepted && at_result && SoapWalk::read_flag(xml, flag) == soap_read_t::value && !flag;
    mem_free(answer);
    // Any reply that arrived sets or clears the login state; an error code returned earlier leaves
    // it alone. It is the same flag the client logins use, so a refused administrator login also
    // makes logout() answer k_err_not_logged_in.
    logged_in_ = accepted;
    if (accepted)
        out(0, true);
    else
        out(refused ? websvc::k_err_admin_refused : websvc::k_err_bad_reply, false);
}

void ServiceImpl::on_number_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    int_cb out(cb);
    if (code) {
        out(static_cast<int>(code), op.failed);
        return;
    }
    // The management service's replies are read in a document of their own.
    CXml own;
    // A reference, so the code below is the same for both services, while a management reply
    // leaves reply_xml_ untouched.
    CXml& doc = op.type == MSG_TYPE_MANAGE ? own : reply_xml_;
    doc.decode(text);
    const int steps = i_walk(op, doc);
    int value = 0;
    soap_read_t read = soap_read_t::unreadable;
    // By example, for GetAlarmHistoryUnReadCount: "7" answers (0, 7), an empty result answers (0,
    // -99), and a reply without the result element answers (k_err_bad_reply, -99), because that
    // row does not let a missing result read as empty. For GetPrivacy a missing result answers (0,
    // 0).
    if (steps == 3)
        read = SoapWalk::read_number(doc, value);
    else if (steps == 2 && op.missing_reads_empty)
        read = soap_read_t::empty;
    if (read == soap_read_t::unreadable) {
        out(websvc::k_err_bad_reply, op.failed);
        return;
    }
    out(0, read == soap_read_t::value ? value : op.empty);
}

void ServiceImpl::on_device_by_sn(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bas::callback<void(int, _ZQNetAlarmDeviceInfo)> out(cb);
    _ZQNetAlarmDeviceInfo record;
    // Zeroed at the start because every path hands the record over by value, the error paths
    // included.
    std::memset(&record, 0, sizeof(record));
    if (code) {
        out(static_cast<int>(code), record);
        return;
    }
    CXml xml;
    xml.decode(text);
    if (i_walk(op, xml) < 3) {
        out(websvc::k_err_bad_reply, record);
        return;
    }
    // An empty result is the platform's answer for a serial it does not
    // know: Code 0 with the empty record. A result holding none of the
    // record's elements is not understood.
    CXml first(xml);
    // Tested on a copy, as first_child moves the cursor and the fields below are read from the
    // result itself. This has to come before record_result, which would call an empty result a bad
    // reply.
    if (!first.first_child(nullptr)) {
        out(0, record);
        return;
    }
    if (!record_result(xml, k_admin_device_fields, std::size(k_admin_device_fields))) {
        out(websvc::k_err_bad_reply, record);
        return;
    }
    SoapWalk::read_fields(xml, k_admin_device_fields, &record);
    out(0, record);
}

// ---- Alarm history, alarms, notices ----

template <class Rec>
bool ServiceImpl::i_list_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb,
                               std::vector<Rec*>& list, int32_t& count, const soap_field_t* fields, size_t n_fields)
{
    bool_cb out(cb);
    if (code) {
        out(static_cast<int>(code), false);
        return false;
    }
    reply_xml_.decode(text);
    if (i_walk(op, reply_xml_) < 3) {
        out(websvc::k_err_bad_reply, false);
        return false;
    }
    // Every child is a record element holding a field of the record, and
    // there are at most k_max_records: anything else is no list.
    std::vector<CXml> records;
    // All records are checked before the lock is taken and the first slot is touched, so a reply
    // with a single bad element leaves both the list and its count as they were.
    if (!i_record_elements(reply_xml_, fields, n_fields, nullptr, records)) {
        out(websvc::k_err_bad_reply, false);
        return false;
    }
    const int n = static_cast<int>(records.size());
    // Held from the first slot to the new count, so a getter never copies a half-filled record. It
    // has to be released before the answer: the mutex is not recursive, and a callback that calls
    // the list's getter would otherwise wait for its own thread.
    std::unique_lock<std::mutex> g(state_lock_);
    int filled = 0;
    for (; filled < n; ++filled) {
        Rec* slot = nullptr;
        // Slots are reused and the list is not shortened: after a reply of 20 records, one of 5
        // rewrites slots 0 to 4, sets the count to 5 and leaves 20 slots in the list. The count,
        // not the list's size, tells how many are valid.
        if (static_cast<size_t>(filled) < list.size()) {
            slot = list[filled];
        } else {
            slot = mem_typed_zalloc<Rec>();
            if (!slot)
                break;
            list.push_back(slot);
        }
        // A reused slot starts as empty as a new one: nothing of an earlier
        // record shows through an element this reply lacks.
        std::memset(slot, 0, sizeof(Rec));
        SoapWalk::read_fields(records[static_cast<size_t>(filled)], fields, n_fields, slot);
    }
    // Counts the slots really filled. If memory runs out at the fourth of ten records the count is
    // 3, and the answer is still (0, true).
    count = filled;
    g.unlock(); // the answer may read the list
    out(0, true);
    return true;
}

void ServiceImpl::on_alarm_history(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    i_list_reply(op, code, text, cb, alarm_history_list_, alarm_history_count_, k_alarm_history_fields,
                 std::size(k_alarm_history_fields));
}

void ServiceImpl::on_sys_noti(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    i_list_reply(op, code, text, cb, sys_noti_list_, sys_noti_count_, k_sys_noti_fields, std::size(k_sys_noti_fields));
}

void ServiceImpl::on_status_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    int_cb out(cb);
    if (!i_decoded(code, text, out, -99))
        return;
    int result = 0;
    // The platform's Code is the second value of the answer and the first stays 0 for any readable
    // reply. Code 3 stores the Description and answers (0, 3), a result without a Code answers (0,
    // 0), and an empty Code answers (0, -99), the same number that accompanies an error.
    if (i_walk(op, reply_xml_) < 3 || !form_code(reply_xml_, -99, result)) {
        out(websvc::k_err_bad_reply, -99);
        return;
    }
    if (result != 0)
        i_set_description(reply_xml_);
    out(0, result);
}

void ServiceImpl::on_alarm(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bas::callback<void(int, _AlarmInfo)> out(cb);
    _AlarmInfo record;
    std::memset(&record, 0, sizeof(record));
    if (!i_decoded(code, text, out, record))
        return;
    // An empty result is an error here, unlike in on_device_by_sn, because record_result wants at
    // least one field of an alarm.
    if (i_walk(op, reply_xml_) < 3 || !record_result(reply_xml_, k_alarm_fields, std::size(k_alarm_fields))) {
        out(websvc::k_err_bad_reply, record);
        return;
    }
    SoapWalk::read_fields(reply_xml_, k_alarm_fields, &record);
    out(0, record);
}

// ---- Shares and account names ----

void ServiceImpl::on_share_device(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    if (!i_decoded(code, text, out, false))
        return;
    // The list kept is replaced only by a reply that was read whole.
    std::vector<CXml> records;
    // "Tags" is named separately because it is a nested list and not a field of the table. An
    // element holding nothing but Tags still counts as a record.
    if (i_walk(op, reply_xml_) < 3 ||
        !i_record_elements(reply_xml_, k_share_device_fields, std::size(k_share_device_fields), "Tags", records)) {
        out(websvc::k_err_bad_reply, false);
        return;
    }
    std::vector<_DeviceInfoNew*> fresh;
    fresh.reserve(records.size());
    bool read = true;
    for (const CXml& at : records) {
        auto* rec = mem_typed_zalloc<_DeviceInfoNew>();
        if (!rec) {
            read = false;
            break;
        }
        // Entered in `fresh` before its fields and tags are read, so that a failure in i_read_tags
        // leaves the record where the loop at the end will free it.
        fresh.push_back(rec);
        SoapWalk::read_fields(at, k_share_device_fields, rec);
        CXml tags;
        if (SoapWalk::child(at, "Tags", tags) && !i_read_tags(tags, *rec)) {
            read = false;
            break;
        }
    }
    if (read) {
        std::lock_guard<std::mutex> g(state_lock_);
        device_info_new_list_.swap(fresh);
    }
    // Frees whatever `fresh` holds by now: after a successful swap the former list, after a
    // failure the new records made so far. free_tags takes the tag block first, then the record.
    for (_DeviceInfoNew* r : fresh)
        free_tags(r);
    out(read ? 0 : websvc::k_err_bad_reply, read);
}

bool ServiceImpl::i_read_tags(CXml tags, _DeviceInfoNew& rec)
{
    // Only "string" elements, at most k_max_tags of them.
    std::vector<CXml> list;
    if (!SoapWalk::entries(tags, "string", static_cast<size_t>(k_max_tags), list))
        return false;
    // The record came zeroed, so no tags means a null pointer and a count of 0, which own_tags
    // expects.
    if (list.empty())
        return true;
    std::string block; // the texts as they are, each ended by its NUL
    for (CXml& t : list) {
        char* text = t.get_string();
        // Longer tags are cut at k_max_tag_text, and an empty one still adds its NUL, so the block
        // holds exactly TagCount texts. The tags "cat", "" and "dog" make a block of 4 + 1 + 4 = 9
        // bytes with a count of 3.
        block.append(text ? text : "", text ? strnlen(text, k_max_tag_text) : 0);
        block.push_back('\0');
        mem_free(text);
    }
    rec.Tags = static_cast<char*>(mem_alloc(static_cast<uint32_t>(block.size())));
    // TagCount is set only once the block exists. After a failed allocation the record still says
    // it has no tags, and freeing it does no harm.
    if (!rec.Tags)
        return false;
    std::memcpy(rec.Tags, block.data(), block.size());
    rec.TagCount = static_cast<int32_t>(list.size());
    return true;
}

bool ServiceImpl::i_record_elements(const CXml& result, const soap_field_t* fields, size_t n_fields,
                                    const char* also, std::vector<CXml>& out)
{
    CXml at(result);
    if (!at.first_child(nullptr))
        return true; // an empty list
    do {
        // Tested before each element is added: exactly k_max_records elements are accepted, and
        // one more refuses the whole reply instead of cutting it short. `out` may then hold
        // elements already, so callers ignore it after a false return.
        if (out.size() >= static_cast<size_t>(k_max_records))
            return false;
        CXml extra;
        if (!at.name() || !(SoapWalk::any_field(at, fields, n_fields) || (also && SoapWalk::child(at, also, extra))) ||
            !SoapWalk::numbers_readable(at, fields, n_fields))
            return false; // a text, an element that is no record, a number that is none
        out.push_back(at);
    } while (at.next_sibling(nullptr));
    return true;
}

void ServiceImpl::on_nickname(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    bool_cb out(cb);
    if (!i_decoded(code, text, out, false))
        return;
    // Code 1: the name is taken; 0 (or none): it is free; nothing else is an answer.
    int result = 0;
    // A third Code has no meaning here and is not passed on as a number, since the caller receives
    // only a flag. The answer is true when the name is taken, so a caller registering a user wants
    // false.
    if (i_walk(op, reply_xml_) < 3 || !form_code(reply_xml_, std::nullopt, result) || (result != 0 && result != 1)) {
        out(websvc::k_err_bad_reply, false);
        return;
    }
    if (result != 0)
        i_set_description(reply_xml_);
    out(0, result == 1);
}

void ServiceImpl::on_share_state(const operation_t& op, unsigned int code, const char* text, callback_m* cb)
{
    int_cb out(cb);
    if (!i_decoded(code, text, out, -1))
        return;
    // The Code first, the state a number in the Description (0 without one).
    int result = 0;
    int state = 0;
    CXml description;
    // An empty Code reads 0 here. The Description is read as a number, not as a message, so one
    // holding words is a bad reply, and the stored description is left alone.
    if (i_walk(op, reply_xml_) < 3 || !form_code(reply_xml_, 0, result) ||
        (SoapWalk::child(reply_xml_, "Description", description) &&
         SoapWalk::read_number(description, state) == soap_read_t::unreadable)) {
        out(websvc::k_err_bad_reply, -1);
        return;
    }
    // The platform's Code takes the place of the error code, unlike in on_status_reply. Code 0
    // with the Description "2" answers (0, 2); Code 0 without a Description answers (0, 0).
    out(result, state);
}

// ---- Lists ----

void ServiceImpl::i_clear_user_texts()
{
    // Takes no lock itself: on_user_info calls it with state_lock_ already held, and locking a
    // std::mutex twice on one thread would hang. The clear_ methods that do lock must not be
    // called with it held.
    free_user_texts(user_info_);
}

void ServiceImpl::clear_transfer_infos()
{
    std::lock_guard<std::mutex> g(state_lock_);
    free_records(transfer_info_list_, k_transfer_service_fields, std::size(k_transfer_service_fields));
}

void ServiceImpl::clear_device_transfer_configs()
{
    // Not locked, in line with on_device_transfer_config, which changes this list without the lock
    // as well.
    free_records(device_transfer_configs_, k_device_transfer_fields, std::size(k_device_transfer_fields));
}

void ServiceImpl::clear_vas_infos()
{
    std::lock_guard<std::mutex> g(state_lock_);
    free_records(vas_info_list_, k_vas_info_fields, std::size(k_vas_info_fields));
}

void ServiceImpl::clear_alarm_history_list()
{
    std::lock_guard<std::mutex> g(state_lock_);
    // The texts of an alarm record lie inside it, so freeing the record is enough. The share
    // records further down also own a block of tags, which has to go first.
    for (_AlarmHistoryInfo* r : alarm_history_list_)
        mem_free(r);
    alarm_history_list_.clear();
}

void ServiceImpl::clear_sys_noti_list()
{
    std::lock_guard<std::mutex> g(state_lock_);
    for (_SysNotiInfo* r : sys_noti_list_)
        mem_free(r);
    sys_noti_list_.clear();
}

void ServiceImpl::clear_device_info_new_list()
{
    std::lock_guard<std::mutex> g(state_lock_);
    for (_DeviceInfoNew* r : device_info_new_list_) {
        mem_free(r->Tags);
        mem_free(r);
    }
    device_info_new_list_.clear();
}

void ServiceImpl::clear_alarm_history_texts(_AlarmHistoryInfo* info)
{
    if (!info)
        return;
    // Ending each text at its first byte is enough to make it read as empty. The bytes behind it
    // and the State number stay as they are.
    info->ID[0] = info->ImageUrl[0] = info->Content[0] = info->SN[0] = info->DeviceName[0] = info->Dtime[0] = '\0';
}
