/*
 * Sets the binary contract between clients and the three web-service modules: for each module a
 * struct of function pointers and a handle class that joins it to an object type and a uid. The
 * registration code fills the same structs under the same uids, so slot position, signature and
 * uid have to agree on both sides. A call travels from the handle's table through a slot to the
 * object passed as first argument. Slots that take a callback return nothing themselves; the
 * getters without one return their value directly.
 */
#pragma once
// Client side of the web-service modules: the tables of
// "uid.impl.server.server", "uid.impl.server.websvc" and
// "uid.impl.server.updatesvc" in slot order, and their handles. A client
// looks a table up through the handle, creates an object with x_new_instance
// and calls the slots with the object first.

#include "bas/object_ix.h"
#include "server/websvc_records.h"

#include <cstdint>
#include <list>
#include <vector>

// Forward declarations are enough because the tables use these types only through pointers, so a
// client can call the slots without seeing the object definitions.
struct callback_m;
class device_manager_t;
class device_r;
class server_t;
class websvc_t;
class UpdateSvc_t;

// Four slots that follow the vtbl_m part, in this order. The static_assert further down fixes
// their number but not their order, so a reordering needs both sides rebuilt together.
struct server_vtbl_m : vtbl_m {
    void (*set_addr)(server_t*, const char* host, uint16_t port);
    void (*cancel)(server_t*);
    void (*set_keep_time)(server_t*, uint32_t seconds);
    // body is handed over: it must be a heap text of the library's allocator, and the caller must
    // neither free nor reuse it after the call, whatever the outcome.
    void (*send_message)(server_t*, const char* action, char* body, callback_m* cb);
};

// A single slot. Its answer comes through cb, also when the object has no implementation, in which
// case the code is k_err_transport.
struct updatesvc_vtbl_m : vtbl_m {
    void (*get_update_info)(UpdateSvc_t*, const char* host, uint16_t port, int32_t ctype, const char* version,
                            const char* os, callback_m* cb);
};

using ws_text = const char*;

// The number beside each slot is its position after the vtbl_m part, counted from 1. With 8-byte
// pointers slot 6 starts (6 - 1) * 8 = 40 bytes into that region. A client finds a function by
// this offset alone: a slot inserted at 10 would push the old 10 to 87 up by one, and a client
// built earlier would then call the wrong functions. New slots therefore belong at the end.
struct websvc_vtbl_m : vtbl_m {
    void (*logout)(websvc_t*, callback_m*);                                                     // 1
    void (*set_addr)(websvc_t*, ws_text, uint16_t);                                             // 2
    void (*set_plat_info)(websvc_t*, ws_text, ws_text, ws_text);                                // 3
    void (*set_keep_time)(websvc_t*, uint32_t);                                                 // 4
    // Slots 5 and 6 have identical types, so exchanging them would compile and pass the size check
    // while changing which login a client runs.
    void (*authenticate_v1)(websvc_t*, ws_text, ws_text, callback_m*);                          // 5
    void (*authenticate)(websvc_t*, ws_text, ws_text, callback_m*);                             // 6
    void (*add_group)(websvc_t*, ws_text, ws_text, int32_t, callback_m*);                       // 7
    void (*bind_device)(websvc_t*, ws_text, ws_text, callback_m*);                              // 8
    void (*change_device_group)(websvc_t*, int32_t, int32_t, callback_m*);                      // 9
    void (*delete_group)(websvc_t*, int32_t, callback_m*);                                      // 10
    void (*get_device_info)(websvc_t*, ws_text, device_r*, callback_m*);                        // 11
    void (*get_device_list)(websvc_t*, callback_m*);                                            // 12
    void (*get_group_list)(websvc_t*, callback_m*);                                             // 13
    void (*get_my_ip)(websvc_t*, callback_m*);                                                  // 14
    void (*get_user_info)(websvc_t*, callback_m*);                                              // 15
    // The one slot that takes its record by reference, so the caller must have a real object to
    // pass; the share slots 62 and 63 take pointers.
    void (*modify_group)(websvc_t*, _ZQGroupInfo&, callback_m*);                                // 16
    void (*move_group)(websvc_t*, int32_t, int32_t, callback_m*);                               // 17
    void (*rename_device)(websvc_t*, int32_t, ws_text, callback_m*);                            // 18
    void (*unbind_device)(websvc_t*, int32_t, callback_m*);                                     // 19
    void (*register_user)(websvc_t*, ws_text, ws_text, callback_m*);                            // 20
    void (*register_and_bind_user)(websvc_t*, ws_text, ws_text, ws_text, ws_text, callback_m*); // 21
    // Slots 22 to 26, 29, 30 and 37 are filled with functions that ignore their arguments and pass
    // the callback to no_operation. They keep their places because removing one would shift every
    // slot after it.
    void (*get_dispatch_alarm)(websvc_t*, ws_text, uint64_t, callback_m*);                      // 22
    void (*get_history_alarm)(websvc_t*, ws_text, int32_t, int32_t, int32_t, ws_text, ws_text, callback_m*); // 23
    void (*handle_alarm)(websvc_t*, int32_t, int32_t, ws_text, callback_m*);                    // 24
    void (*get_alarm_handled_history)(websvc_t*, int32_t, ws_text, ws_text, ws_text, callback_m*); // 25
    void (*get_transfer_service_info)(websvc_t*, device_r*, callback_m*);                       // 26
    void (*get_server_time)(websvc_t*, callback_m*);                                            // 27
    void (*modify_password)(websvc_t*, ws_text, ws_text, callback_m*);                          // 28
    void (*get_disposing_alarm)(websvc_t*, ws_text, ws_text, int32_t, callback_m*);             // 29
    void (*update_handled_alarm)(websvc_t*, ws_text, int32_t, ws_text, callback_m*);            // 30
    void (*set_vas_detail_record)(websvc_t*, ws_text, ws_text, int32_t, int32_t, int32_t, int32_t, ws_text, ws_text,
                                  ws_text, callback_m*);                                        // 31
    void (*get_vas_detail_record)(websvc_t*, ws_text, ws_text, ws_text, int32_t, int32_t, int32_t, callback_m*); // 32
    void (*get_vas_user_info)(websvc_t*, callback_m*);                                          // 33
    void (*get_transfer_service_info_ex)(websvc_t*, callback_m*);                               // 34
    void (*get_device_transfer_config)(websvc_t*, int32_t, callback_m*);                        // 35
    void (*authenticate_with_captcha)(websvc_t*, ws_text, ws_text, ws_text, callback_m*);       // 36
    void (*get_sms_alarm_detail_bill)(websvc_t*, ws_text, ws_text, int32_t, ws_text, int32_t, int32_t, int32_t,
                                      callback_m*);                                             // 37
    void (*request_2_step_captcha)(websvc_t*, ws_text, int32_t, callback_m*);                   // 38
    void (*update_device_config_for_linkman_info)(websvc_t*, ws_text, ws_text, int32_t, ws_text, ws_text, ws_text,
                                                  callback_m*);                                 // 39
    void (*save_token)(websvc_t*, ws_text, uint16_t, ws_text, int32_t, ws_text, int32_t, int32_t, ws_text, ws_text,
                       ws_text, ws_text, ws_text, ws_text, callback_m*);                        // 40
    void (*user_exist)(websvc_t*, ws_text, callback_m*);                                        // 41
    // Same signature as slot 57, register_user_by_mobile; they are separate functions and not
    // interchangeable.
    void (*register_user_with_mobile)(websvc_t*, ws_text, ws_text, ws_text, ws_text, callback_m*); // 42
    void (*register_user_with_email)(websvc_t*, ws_text, ws_text, ws_text, callback_m*);        // 43
    void (*request_mobile_captcha)(websvc_t*, ws_text, ws_text, callback_m*);                   // 44
    void (*request_mobile_auth_code)(websvc_t*, ws_text, ws_text, callback_m*);                 // 45
    void (*reset_password_by_email)(websvc_t*, ws_text, ws_text, callback_m*);                  // 46
    void (*reset_password_by_mobile)(websvc_t*, ws_text, ws_text, ws_text, ws_text, callback_m*); // 47
    void (*set_privacy)(websvc_t*, ws_text, int32_t, callback_m*);                              // 48
    void (*get_privacy)(websvc_t*, ws_text, callback_m*);                                       // 49
    void (*get_session_left_time)(websvc_t*, callback_m*);                                      // 50
    void (*get_server_version)(websvc_t*, callback_m*);                                         // 51
    void (*get_alarm_history)(websvc_t*, ws_text, ws_text, int32_t, callback_m*);               // 52
    void (*get_alarm_history_unread_count)(websvc_t*, callback_m*);                             // 53
    void (*mark_alarm_history_all_read)(websvc_t*, callback_m*);                                // 54
    void (*mark_alarm_history_read)(websvc_t*, ws_text, callback_m*);                           // 55
    void (*get_system_notification_info)(websvc_t*, ws_text, ws_text, callback_m*);             // 56
    void (*register_user_by_mobile)(websvc_t*, ws_text, ws_text, ws_text, ws_text, callback_m*); // 57
    void (*nick_name_exists)(websvc_t*, ws_text, callback_m*);                                  // 58
    void (*upgrade_user_name)(websvc_t*, ws_text, ws_text, callback_m*);                        // 59
    void (*get_share_device)(websvc_t*, int32_t, ws_text, bool, callback_m*);                   // 60
    void (*cancel_device_share)(websvc_t*, ws_text, callback_m*);                               // 61
    // Slots 62 and 63 hand over records by address, so client and module must agree on the layout
    // of _DeviceShareInfo as well as on the slot number.
    void (*update_device_share)(websvc_t*, const _DeviceShareInfo*, int32_t, callback_m*);      // 62
    void (*set_device_share)(websvc_t*, const _DeviceShareInfo*, int32_t, callback_m*);         // 63
    void (*get_device_share_state_by_id)(websvc_t*, ws_text, callback_m*);                      // 64
    void (*feedback)(websvc_t*, ws_text, ws_text, ws_text, callback_m*);                        // 65
    void (*get_alarm)(websvc_t*, ws_text, callback_m*);                                         // 66
    void (*delete_alarm_history)(websvc_t*, ws_text, callback_m*);                              // 67
    // Getters 68 to 80 (but 75): copies for the calling thread, valid until
    // that thread calls the same getter of the same object again.
    std::vector<_AlarmHistoryInfo*>* (*get_alarm_history_list)(websvc_t*);                      // 68
    // A call separate from slot 68, and nothing here ties the two results together. A caller
    // walking the copied list should go by that list's own size. The same holds for slots 70 and
    // 71.
    int32_t (*get_alarm_history_count)(websvc_t*);                                              // 69
    // Standard containers cross the module boundary here and in slots 68 and 78 to 80, so client
    // and module need the same standard library and compatible build settings.
    std::vector<_SysNotiInfo*>* (*get_sys_noti_info_list)(websvc_t*);                           // 70
    int32_t (*get_sys_noti_info_count)(websvc_t*);                                              // 71
    _UserInfo* (*user_info)(websvc_t*);                                                         // 72
    const char* (*server_time)(websvc_t*);                                                      // 73
    const char* (*server_version)(websvc_t*);                                                   // 74
    // Returns the bare object pointer behind a handle, not a copy made for the calling thread, so
    // the rule for the neighbouring getters does not apply to it.
    device_manager_t* (*get_tree)(websvc_t*);                                                   // 75
    const char* (*get_describe)(websvc_t*);                                                     // 76
    _ZQVASUserInfo* (*vas_user_info)(websvc_t*);                                                // 77
    std::list<ZQTransferServiceInfoEx*>* (*transfer_info_list)(websvc_t*);                      // 78
    std::list<_ZQVASInfo*>* (*vas_info_list)(websvc_t*);                                        // 79
    std::vector<_DeviceInfoNew*>* (*device_info_new_list)(websvc_t*);                           // 80
    // The callback form resumes here and runs to the end of the table.
    void (*authenticate_by_admin)(websvc_t*, ws_text, ws_text, callback_m*);                    // 81
    void (*register_user_by_admin)(websvc_t*, ws_text, ws_text, callback_m*);                   // 82
    void (*delete_user_by_admin)(websvc_t*, ws_text, callback_m*);                              // 83
    void (*reset_user_password_by_admin)(websvc_t*, ws_text, callback_m*);                      // 84
    void (*bind_device_to_user_by_admin)(websvc_t*, ws_text, ws_text, ws_text, callback_m*);    // 85
    void (*unbind_device_from_user_by_admin)(websvc_t*, ws_text, ws_text, callback_m*);         // 86
    void (*get_device_by_sn_admin)(websvc_t*, ws_text, callback_m*);                            // 87
};

// Must be raised together with a new slot, which also needs its entry in fill_websvc.
constexpr int k_websvc_slots = 87;
// Divides the bytes added after vtbl_m by the pointer size: with 8-byte pointers, 696 / 8 = 87. A
// slot added or dropped by accident stops the build, but two swapped slots leave the size
// unchanged and go unnoticed.
static_assert((sizeof(websvc_vtbl_m) - sizeof(vtbl_m)) / sizeof(void*) == k_websvc_slots,
              "the websvc table has 87 slots");
// The same check for the raw transport: 32 / 8 = 4 with 8-byte pointers.
static_assert((sizeof(server_vtbl_m) - sizeof(vtbl_m)) / sizeof(void*) == 4, "the server table has 4 slots");

// Handle for the raw transport. The base template receives the handle class itself, the object
// type and the table type; the last two must be the pair that server_module_register uses for this
// uid.
class server_r : public object_ix_ex<server_r, server_t, server_vtbl_m> {
public:
    using object_ix_ex::object_ix_ex;
    // Registration reads this same constant, so a changed uid reaches both sides only once both
    // are rebuilt.
    static constexpr const char* x_uid = "uid.impl.server.server";
    static constexpr bool x_waits = true;
};

// Handle for the platform client with its 87 slots. The base's constructors are inherited, so it
// is built in the same ways as the other two handles.
class websvc_r : public object_ix_ex<websvc_r, websvc_t, websvc_vtbl_m> {
public:
    using object_ix_ex::object_ix_ex;
    static constexpr const char* x_uid = "uid.impl.server.websvc";
    static constexpr bool x_waits = true;
};

// Handle for the update query. Its uid must stay different from the other two, since the uid
// selects the table and each table has its own layout.
class updatesvc_r : public object_ix_ex<updatesvc_r, UpdateSvc_t, updatesvc_vtbl_m> {
public:
    using object_ix_ex::object_ix_ex;
    static constexpr const char* x_uid = "uid.impl.server.updatesvc";
    static constexpr bool x_waits = true;
};

// Registers all three modules in one call; server_modules.cpp also passes it to its start-up
// helper.
void server_module_register();
