#pragma once
// The platform client: every web-service operation as a builder, which
// queues one SOAP request on the transport and returns, and a reply handler,
// which runs on the transport's strand and answers the caller's callback_m
// exactly once. Reply handlers are public so that they can be driven with a
// recorded reply text.

#include "bas/CXml.h"
#include "bas/bio_base_t.h"
#include "bas/callback.h"
#include "bas/retained.h"
#include "server/DeviceTreeFeed.h"
#include "server/ServerImpl.h"
#include "server/SoapWalk.h"
#include "server/websvc_records.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What a reply handler needs beyond the reply: the group AddGroup named,
// the node GetDeviceInfoByIDNew rewrites (held until the reply is read).
struct soap_request_extra_t {
    std::string name, comment;
    int parent_id = 0;
    retained<device_r> device;
};

class ServiceImpl : public bio_base_t<ServiceImpl> {
public:
    // One request element: a text (null gives an empty element) or an integer.
    struct arg_t {
        arg_t(const char* n, const char* t) : name(n), text(t) {}
        arg_t(const char* n, int v) : name(n), value(v), is_int(true) {}
        const char* name;
        const char* text = nullptr;
        int value = 0;
        bool is_int = false;
    };
    struct operation_t;
    using request_extra_t = soap_request_extra_t;
    using reply_fn = void (ServiceImpl::*)(const operation_t& op, unsigned int code, const char* text,
                                           callback_m* cb);
    // AddGroup's and GetDeviceInfoByIDNew's: also what the request carried.
    using extra_reply_fn = void (ServiceImpl::*)(const operation_t& op, unsigned int code, const char* text,
                                                 callback_m* cb, const request_extra_t& extra);
    // An operation's reply handler, of either form.
    struct handler_t {
        constexpr handler_t(reply_fn f) : plain(f) {}
        constexpr handler_t(extra_reply_fn f) : with_extra(f) {}
        constexpr explicit operator bool() const { return plain || with_extra; }
        bool operator==(const handler_t&) const = default;
        reply_fn plain = nullptr;
        extra_reply_fn with_extra = nullptr;
    };
    // What an operation's result holds, each read by the reader of its kind.
    enum class result_kind : uint8_t {
        flag,   // "true", "false", "1" or "0"
        number, // a 32-bit decimal integer
        code,   // the Code/Description form (Code a number, Description a text)
        text,   // one text, no element
        record, // the elements of one record
        list,   // record elements, each of the list's kind (`entry` when named)
        none,   // not read
    };
    // The caller's callback of an operation.
    enum class answer_kind : uint8_t {
        flag,       // void(int, bool)
        number,     // void(int, int)
        code,       // void(int)
        alarm,      // void(int, _AlarmInfo)
        device_sn,  // void(int, _ZQNetAlarmDeviceInfo)
    };
    // One operation of the service: its request and how its reply is read.
    struct operation_t {
        const char* op; // operation element and action
        MSG_TYPE_ type;
        result_kind kind;
        bool by_name;   // the result found by name, else by position
        handler_t fn;
        answer_kind answer;
        // Number results: the second value of any failure; the value of an
        // empty result; whether a reply without its result reads as empty.
        int failed = 0;
        int empty = 0;
        bool missing_reads_empty = false;
        const char* entry = nullptr; // a list's record element, when the handler checks it
    };
    // Every operation the service sends, each once.
    static const operation_t k_operations[];
    static const size_t k_operation_count;
    // What each handler reads and answers: a row is read as its kind says
    // only when its handler reads that kind.
    struct reader_t {
        handler_t fn;
        result_kind kind;
        answer_kind answer;
    };
    static const reader_t k_readers[];
    static const size_t k_reader_count;
    // Whether op has a handler that reads op's kind and answers as op says.
    static bool readable(const operation_t& op);
    // The row of op on that service; null for none.
    static const operation_t* operation(const char* op, MSG_TYPE_ type = MSG_TYPE_CLIENT);
    // Records of one list reply (alarm pages, notices, shared devices,
    // transfer records): a reply with more is refused as malformed.
    static constexpr int k_max_records = 10000;
    // Tags of one shared device: a reply with more is refused as malformed.
    static constexpr int k_max_tags = 256;

    ServiceImpl();
    ~ServiceImpl();

    ServerImpl* server() const { return server_; }

    // Configuration of the transport.
    void set_addr(const char* host, uint16_t port);
    void set_plat_info(const char* a, const char* b, const char* c);
    void set_keep_time(uint32_t seconds);

    // Login, user, groups and devices.
    void logout(callback_m* cb);
    void authenticate_v1(const char* name, const char* pass, callback_m* cb);
    void authenticate(const char* name, const char* pass, callback_m* cb);
    void add_group(const char* name, const char* comment, int parent_id, callback_m* cb);
    void bind_device(const char* sn, const char* pass, callback_m* cb);
    void change_device_group(int device_id, int group_id, callback_m* cb);
    void delete_group(int group_id, callback_m* cb);
    void get_device_info(const char* did, device_r* device, callback_m* cb);
    void get_device_list(callback_m* cb);
    void get_group_list(callback_m* cb);
    void get_my_ip(callback_m* cb);
    void get_user_info(callback_m* cb);
    void modify_group(const _ZQGroupInfo& group, callback_m* cb);
    void move_group(int group_id, int parent_id, callback_m* cb);
    void rename_device(int device_id, const char* new_name, callback_m* cb);
    void unbind_device(int device_id, callback_m* cb);
    void register_user(const char* name, const char* pass, callback_m* cb);
    void register_and_bind_user(const char* name, const char* pass, const char* sn, const char* bindpass,
                                callback_m* cb);
    void get_server_time(callback_m* cb);

    // Functions without an operation: (k_err_no_operation, false) at once.
    void no_operation(callback_m* cb);
    // Builds op's request with those elements and queues it; its reply goes
    // to the handler of op's row. An operation without a readable row is
    // answered k_err_no_operation at once and nothing is sent.
    void call(const char* op, MSG_TYPE_ type, std::initializer_list<arg_t> args, callback_m* cb);

    // Accounts, registration, transfer services, tokens.
    void modify_password(const char* old_pass, const char* new_pass, callback_m* cb);
    void set_vas_detail_record(const char* a1, const char* sn, int start, int end, int time_long, int flow,
                               const char* login_way, const char* ip, const char* destination, callback_m* cb);
    void get_vas_detail_record(const char* sn, const char* ip, const char* login_way, int start, int end,
                               int next_page, callback_m* cb);
    void get_vas_user_info(callback_m* cb);
    void get_transfer_service_info_ex(callback_m* cb);
    void get_device_transfer_config(int device_id, callback_m* cb);
    void authenticate_with_captcha(const char* name, const char* pass, const char* captcha, callback_m* cb);
    void request_2_step_captcha(const char* name, int type, callback_m* cb);
    void update_device_config_for_linkman_info(const char* a1, const char* a2, int device_id, const char* name,
                                               const char* mobile, const char* address, callback_m* cb);
    void save_token(const char* host, uint16_t port, const char* username, int device_type, const char* token,
                    int forall, int status, const char* timestamp, const char* starttime, const char* endtime,
                    const char* sn, const char* key, const char* sound, callback_m* cb);
    void user_exist(const char* name, callback_m* cb);
    void register_user_with_mobile(const char* name, const char* pass, const char* mobile, const char* captcha,
                                   callback_m* cb);
    void register_user_with_email(const char* name, const char* pass, const char* email, callback_m* cb);
    void request_mobile_captcha(const char* name, const char* mobile, callback_m* cb);
    void request_mobile_auth_code(const char* name, const char* mobile, callback_m* cb);
    void reset_password_by_email(const char* name, const char* email, callback_m* cb);
    void reset_password_by_mobile(const char* name, const char* new_pass, const char* mobile, const char* captcha,
                                  callback_m* cb);
    void set_privacy(const char* sns, int status, callback_m* cb);
    void get_privacy(const char* sn, callback_m* cb);
    void get_session_left_time(callback_m* cb);
    void get_server_version(callback_m* cb);

    // Alarm history, alarms, notices.
    void get_alarm_history(const char* start, const char* end, int page, callback_m* cb);
    void get_alarm_history_unread_count(callback_m* cb);
    void mark_alarm_history_all_read(callback_m* cb);
    void mark_alarm_history_read(const char* id, callback_m* cb);
    void get_system_notification_info(const char* start, const char* end, callback_m* cb);
    void get_alarm(const char* aid, callback_m* cb);
    void delete_alarm_history(const char* alarm_id, callback_m* cb);

    // Shares, accounts, feedback.
    void register_user_by_mobile(const char* mobile, const char* nickname, const char* pass, const char* captcha,
                                 callback_m* cb);
    void nick_name_exists(const char* nick, callback_m* cb);
    void upgrade_user_name(const char* name, const char* captcha, callback_m* cb);
    void get_share_device(int page, const char* tags, bool online, callback_m* cb);
    void cancel_device_share(const char* ids, callback_m* cb);
    void update_device_share(const _DeviceShareInfo* shares, int count, callback_m* cb);
    void set_device_share(const _DeviceShareInfo* shares, int count, callback_m* cb);
    void get_device_share_state_by_id(const char* device_id, callback_m* cb);
    void feedback(const char* content, const char* phone, const char* qq, callback_m* cb);

    // Administration (management service).
    void authenticate_by_admin(const char* name, const char* pass, callback_m* cb);
    void register_user_by_admin(const char* name, const char* pass, callback_m* cb);
    void delete_user_by_admin(const char* name, callback_m* cb);
    void reset_user_password_by_admin(const char* name, callback_m* cb);
    void bind_device_to_user_by_admin(const char* name, const char* sn, const char* pass, callback_m* cb);
    void unbind_device_from_user_by_admin(const char* name, const char* sn, callback_m* cb);
    void get_device_by_sn_admin(const char* sn, callback_m* cb);

    // What the replies leave behind. Each getter hands out a copy taken
    // under the state lock into this service's buffer for the calling
    // thread: what it returns stays valid, whatever replies arrive, until
    // the same thread calls the same getter of this service again, or the
    // service goes.
    std::vector<_AlarmHistoryInfo*>* alarm_history_list();
    int32_t alarm_history_count() const;
    std::vector<_SysNotiInfo*>* sys_noti_list();
    int32_t sys_noti_count() const;
    _UserInfo* user_info();
    const char* server_time() const;
    const char* server_version() const;
    device_manager_r get_tree(); // retained for the caller
    const char* get_describe() const;
    _ZQVASUserInfo* vas_user_info();
    std::list<ZQTransferServiceInfoEx*>* transfer_info_list();
    std::list<_ZQVASInfo*>* vas_info_list();
    std::vector<_DeviceInfoNew*>* device_info_new_list();
    bool logged_in() const { return logged_in_.load(); }
    const std::list<_ZQDeviceTransferConfig*>& device_transfer_configs() const { return device_transfer_configs_; }

    // The envelope of operation `name`, the cursor left on its element.
    static void build_envelope(const char* name, CXml& xml, MSG_TYPE_ type);
    void on_fault(int code, const char* text);

    // Feeds op's reply to op's handler (`extra` only to a handler that takes it).
    void on_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb,
                  const request_extra_t& extra = {});
    // Reply handlers (transport strand).
    void on_logout(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_authenticate(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_authenticate_v2(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_user_info(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_time(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_group_list(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_device_list(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_bool_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_code_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_transfer_services(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_device_transfer_config(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_vas_user_info(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_version(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_admin_login(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_number_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_device_by_sn(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_alarm_history(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_sys_noti(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_status_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_alarm(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_share_device(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_nickname(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    void on_share_state(const operation_t& op, unsigned int code, const char* text, callback_m* cb);
    // `extra`: what the request carried for its reply.
    void on_add_group(const operation_t& op, unsigned int code, const char* text, callback_m* cb,
                      const request_extra_t& extra);
    void on_device_info(const operation_t& op, unsigned int code, const char* text, callback_m* cb,
                        const request_extra_t& extra);

    void clear_transfer_infos();
    void clear_device_transfer_configs();
    void clear_vas_infos();
    void clear_alarm_history_list();
    void clear_sys_noti_list();
    void clear_device_info_new_list();
    static void clear_alarm_history_texts(_AlarmHistoryInfo* info);

private:
    // A transport failure is answered as (code, fail...); otherwise the reply
    // is decoded into reply_xml. False when the caller has been answered.
    template <class Out, class... Fail>
    bool i_decoded(unsigned int code, const char* text, const Out& out, Fail... fail)
    {
        if (code) {
            out(static_cast<int>(code), fail...);
            return false;
        }
        reply_xml_.decode(text);
        return true;
    }
    // Queues op's request; its reply goes to the handler of op's row, with
    // `extra`. Without a readable row the caller is answered at once.
    void i_post(const char* op, MSG_TYPE_ type, CXml& xml, callback_m* cb, request_extra_t extra = {});
    // The caller's answer of a failure, in the form op's row gives (the
    // flag form without a row).
    static void i_fail(const operation_t* op, int code, callback_m* cb);
    void i_release_reply();
    // Walks a decoded reply to op's result as its row says: the steps
    // made, 3 on the result, 2 on a response without one.
    static int i_walk(const operation_t& op, CXml& doc);
    static void i_add_args(CXml& xml, std::initializer_list<arg_t> args);
    // The children of a list result as records: each an element holding at
    // least one of the fields (or a child named `also`), at most
    // k_max_records; false for anything else.
    static bool i_record_elements(const CXml& result, const soap_field_t* fields, size_t n_fields, const char* also,
                                  std::vector<CXml>& out);
    // A shared device's "Tags": its texts into rec (Tags, TagCount).
    static bool i_read_tags(CXml tags, _DeviceInfoNew& rec);
    void i_device_shares(const char* op, const _DeviceShareInfo* shares, int count, callback_m* cb);
    void i_set_description(const CXml& result);
    void i_store_description(std::string text);
    // The entries of op's result into `out`; false for a result that cannot
    // be read (missing, other children than `entry`, too many).
    template <class Rec, class Key>
    bool i_read_records(const operation_t& op, const char* entry, const soap_field_t* fields, size_t n_fields,
                        std::list<Rec*>& out, Key key);
    void i_clear_user_texts();
    template <class Rec>
    bool i_list_reply(const operation_t& op, unsigned int code, const char* text, callback_m* cb, std::vector<Rec*>& list,
                      int32_t& count, const soap_field_t* fields, size_t n_fields);

    ServerImpl* server_ = nullptr;
    _UserInfo user_info_;
    DeviceTreeFeed feed_;
    _ZQVASUserInfo vas_user_info_;
    std::list<ZQTransferServiceInfoEx*> transfer_info_list_;
    std::list<_ZQDeviceTransferConfig*> device_transfer_configs_;
    std::vector<_AlarmHistoryInfo*> alarm_history_list_;
    std::vector<_SysNotiInfo*> sys_noti_list_;
    std::list<_ZQVASInfo*> vas_info_list_;
    std::vector<_DeviceInfoNew*> device_info_new_list_;
    char* server_time_ = nullptr;
    char* server_version_ = nullptr;
    std::atomic<bool> logged_in_{false};
    int32_t alarm_history_count_ = 0;
    int32_t sys_noti_count_ = 0;
    std::string fault_description_;
    CXml reply_xml_;
    // Guards what the getters copy (the texts, records and lists above)
    // against the reply handlers that replace it; never held while a
    // caller is answered.
    mutable std::mutex state_lock_;
    struct getter_copies_t;
    // The calling thread's copies; under state_lock_.
    getter_copies_t& i_copies() const;
    mutable std::map<std::thread::id, std::unique_ptr<getter_copies_t>> copies_;
};
