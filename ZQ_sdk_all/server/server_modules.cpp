// Registrations of the web-service modules: the raw transport, the platform
// client (87 slots) and the update query.
#include "device/device_manager_t.h"
#include "server/UpdateSvc_t.h"
#include "server/server_t.h"
#include "server/websvc_r.h"
#include "server/websvc_t.h"

namespace {

// Static storage keeps the sets in place until the program ends. They must stay above
// g_server_registered, because globals of one source file are initialised in order of definition
// and that one's initialiser is given the function that uses them.
bio_table_set_t<server_vtbl_m> g_server_tables;
bio_table_set_t<websvc_vtbl_m> g_websvc_tables;
bio_table_set_t<updatesvc_vtbl_m> g_updatesvc_tables;

// Fills the slots by member name, so the order of lines here has no effect; a slot's position
// comes from websvc_vtbl_m. No lambda captures anything, which is what lets each convert to a
// plain function pointer, so whatever a call needs must come through w or the arguments. They go
// straight to w->impl, which must be set before a slot is called. A slot added to the table needs
// an entry here too, since the table's size check counts members and cannot tell whether they were
// filled.
void fill_websvc(websvc_vtbl_m& m)
{
    m.logout = [](websvc_t* w, callback_m* cb) { w->impl->logout(cb); };
    // Slots 2 to 4 only pass settings on: they take no callback and return nothing, so the caller
    // learns no result from them.
    m.set_addr = [](websvc_t* w, ws_text host, uint16_t port) { w->impl->set_addr(host, port); };
    m.set_plat_info = [](websvc_t* w, ws_text a, ws_text b, ws_text c) { w->impl->set_plat_info(a, b, c); };
    m.set_keep_time = [](websvc_t* w, uint32_t s) { w->impl->set_keep_time(s); };
    // Has the same signature as authenticate below, so the compiler would accept the two swapped;
    // the name on the left and the call on the right must be kept in step by hand.
    m.authenticate_v1 = [](websvc_t* w, ws_text n, ws_text p, callback_m* cb) { w->impl->authenticate_v1(n, p, cb); };
    m.authenticate = [](websvc_t* w, ws_text n, ws_text p, callback_m* cb) { w->impl->authenticate(n, p, cb); };
    m.add_group = [](websvc_t* w, ws_text n, ws_text c, int32_t parent, callback_m* cb) {
        w->impl->add_group(n, c, parent, cb);
    };
    m.bind_device = [](websvc_t* w, ws_text sn, ws_text p, callback_m* cb) { w->impl->bind_device(sn, p, cb); };
    m.change_device_group = [](websvc_t* w, int32_t d, int32_t g, callback_m* cb) {
        w->impl->change_device_group(d, g, cb);
    };
    m.delete_group = [](websvc_t* w, int32_t g, callback_m* cb) { w->impl->delete_group(g, cb); };
    m.get_device_info = [](websvc_t* w, ws_text did, device_r* d, callback_m* cb) {
        w->impl->get_device_info(did, d, cb);
    };
    m.get_device_list = [](websvc_t* w, callback_m* cb) { w->impl->get_device_list(cb); };
    m.get_group_list = [](websvc_t* w, callback_m* cb) { w->impl->get_group_list(cb); };
    m.get_my_ip = [](websvc_t* w, callback_m* cb) { w->impl->get_my_ip(cb); };
    m.get_user_info = [](websvc_t* w, callback_m* cb) { w->impl->get_user_info(cb); };
    // The caller's own record goes through as a non-const reference; no copy is made at this
    // level.
    m.modify_group = [](websvc_t* w, _ZQGroupInfo& g, callback_m* cb) { w->impl->modify_group(g, cb); };
    m.move_group = [](websvc_t* w, int32_t g, int32_t p, callback_m* cb) { w->impl->move_group(g, p, cb); };
    m.rename_device = [](websvc_t* w, int32_t d, ws_text n, callback_m* cb) { w->impl->rename_device(d, n, cb); };
    m.unbind_device = [](websvc_t* w, int32_t d, callback_m* cb) { w->impl->unbind_device(d, cb); };
    m.register_user = [](websvc_t* w, ws_text n, ws_text p, callback_m* cb) { w->impl->register_user(n, p, cb); };
    m.register_and_bind_user = [](websvc_t* w, ws_text n, ws_text p, ws_text sn, ws_text bp, callback_m* cb) {
        w->impl->register_and_bind_user(n, p, sn, bp, cb);
    };
    // Slots 22 to 26, 29, 30 and 37 hand only the callback to no_operation. Their other parameters
    // are unnamed because they are dropped, yet the types must stay as declared, or the lambda no
    // longer converts to the slot's pointer type. The entries have to remain filled, since a
    // client can still call through these positions.
    m.get_dispatch_alarm = [](websvc_t* w, ws_text, uint64_t, callback_m* cb) { w->impl->no_operation(cb); };
    m.get_history_alarm = [](websvc_t* w, ws_text, int32_t, int32_t, int32_t, ws_text, ws_text, callback_m* cb) {
        w->impl->no_operation(cb);
    };
    m.handle_alarm = [](websvc_t* w, int32_t, int32_t, ws_text, callback_m* cb) { w->impl->no_operation(cb); };
    m.get_alarm_handled_history = [](websvc_t* w, int32_t, ws_text, ws_text, ws_text, callback_m* cb) {
        w->impl->no_operation(cb);
    };
    // The device handle is ignored here. The _ex slot further down takes no device and does reach
    // an implementation function of its own.
    m.get_transfer_service_info = [](websvc_t* w, device_r*, callback_m* cb) { w->impl->no_operation(cb); };
    m.get_server_time = [](websvc_t* w, callback_m* cb) { w->impl->get_server_time(cb); };
    m.modify_password = [](websvc_t* w, ws_text o, ws_text n, callback_m* cb) { w->impl->modify_password(o, n, cb); };
    m.get_disposing_alarm = [](websvc_t* w, ws_text, ws_text, int32_t, callback_m* cb) { w->impl->no_operation(cb); };
    m.update_handled_alarm = [](websvc_t* w, ws_text, int32_t, ws_text, callback_m* cb) { w->impl->no_operation(cb); };
    // The argument order differs from get_vas_detail_record: here two texts, four numbers and
    // three texts, there three texts and three numbers. Neighbouring arguments of one type can be
    // exchanged without a compile error, so keep a1 to a9 in sequence.
    m.set_vas_detail_record = [](websvc_t* w, ws_text a1, ws_text a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                                 ws_text a7, ws_text a8, ws_text a9, callback_m* cb) {
        w->impl->set_vas_detail_record(a1, a2, a3, a4, a5, a6, a7, a8, a9, cb);
    };
    m.get_vas_detail_record = [](websvc_t* w, ws_text a1, ws_text a2, ws_text a3, int32_t a4, int32_t a5, int32_t a6,
                                 callback_m* cb) { w->impl->get_vas_detail_record(a1, a2, a3, a4, a5, a6, cb); };
    m.get_vas_user_info = [](websvc_t* w, callback_m* cb) { w->impl->get_vas_user_info(cb); };
    m.get_transfer_service_info_ex = [](websvc_t* w, callback_m* cb) { w->impl->get_transfer_service_info_ex(cb); };
    m.get_device_transfer_config = [](websvc_t* w, int32_t d, callback_m* cb) {
        w->impl->get_device_transfer_config(d, cb);
    };
    m.authenticate_with_captcha = [](websvc_t* w, ws_text n, ws_text p, ws_text c, callback_m* cb) {
        w->impl->authenticate_with_captcha(n, p, c, cb);
    };
    m.get_sms_alarm_detail_bill = [](websvc_t* w, ws_text, ws_text, int32_t, ws_text, int32_t, int32_t, int32_t,
                                     callback_m* cb) { w->impl->no_operation(cb); };
    m.request_2_step_captcha = [](websvc_t* w, ws_text n, int32_t t, callback_m* cb) {
        w->impl->request_2_step_captcha(n, t, cb);
    };
    m.update_device_config_for_linkman_info = [](websvc_t* w, ws_text a1, ws_text a2, int32_t a3, ws_text a4,
                                                 ws_text a5, ws_text a6, callback_m* cb) {
        w->impl->update_device_config_for_linkman_info(a1, a2, a3, a4, a5, a6, cb);
    };
    // Thirteen arguments before the callback, with a2 a 16-bit value and a4, a6 and a7 32-bit
    // ones. From a8 to a13 six texts follow each other, so a mix-up among them would still
    // compile.
    m.save_token = [](websvc_t* w, ws_text a1, uint16_t a2, ws_text a3, int32_t a4, ws_text a5, int32_t a6,
                      int32_t a7, ws_text a8, ws_text a9, ws_text a10, ws_text a11, ws_text a12, ws_text a13,
                      callback_m* cb) { w->impl->save_token(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, cb); };
    m.user_exist = [](websvc_t* w, ws_text n, callback_m* cb) { w->impl->user_exist(n, cb); };
    // Not the same slot as register_user_by_mobile further down: this is 42, that one 57. Both
    // take four texts and a callback, so only the names keep them apart.
    m.register_user_with_mobile = [](websvc_t* w, ws_text a, ws_text b, ws_text c, ws_text d, callback_m* cb) {
        w->impl->register_user_with_mobile(a, b, c, d, cb);
    };
    m.register_user_with_email = [](websvc_t* w, ws_text a, ws_text b, ws_text c, callback_m* cb) {
        w->impl->register_user_with_email(a, b, c, cb);
    };
    // This slot, request_mobile_auth_code and reset_password_by_email share one signature, two
    // texts and a callback, so a wrong target would not be noticed at compile time.
    m.request_mobile_captcha = [](websvc_t* w, ws_text a, ws_text b, callback_m* cb) {
        w->impl->request_mobile_captcha(a, b, cb);
    };
    m.request_mobile_auth_code = [](websvc_t* w, ws_text a, ws_text b, callback_m* cb) {
        w->impl->request_mobile_auth_code(a, b, cb);
    };
    m.reset_password_by_email = [](websvc_t* w, ws_text a, ws_text b, callback_m* cb) {
        w->impl->reset_password_by_email(a, b, cb);
    };
    m.reset_password_by_mobile = [](websvc_t* w, ws_text a, ws_text b, ws_text c, ws_text d, callback_m* cb) {
        w->impl->reset_password_by_mobile(a, b, c, d, cb);
    };
    m.set_privacy = [](websvc_t* w, ws_text s, int32_t v, callback_m* cb) { w->impl->set_privacy(s, v, cb); };
    m.get_privacy = [](websvc_t* w, ws_text s, callback_m* cb) { w->impl->get_privacy(s, cb); };
    m.get_session_left_time = [](websvc_t* w, callback_m* cb) { w->impl->get_session_left_time(cb); };
    m.get_server_version = [](websvc_t* w, callback_m* cb) { w->impl->get_server_version(cb); };
    m.get_alarm_history = [](websvc_t* w, ws_text s, ws_text e, int32_t p, callback_m* cb) {
        w->impl->get_alarm_history(s, e, p, cb);
    };
    m.get_alarm_history_unread_count = [](websvc_t* w, callback_m* cb) { w->impl->get_alarm_history_unread_count(cb); };
    m.mark_alarm_history_all_read = [](websvc_t* w, callback_m* cb) { w->impl->mark_alarm_history_all_read(cb); };
    m.mark_alarm_history_read = [](websvc_t* w, ws_text id, callback_m* cb) { w->impl->mark_alarm_history_read(id, cb); };
    m.get_system_notification_info = [](websvc_t* w, ws_text s, ws_text e, callback_m* cb) {
        w->impl->get_system_notification_info(s, e, cb);
    };
    m.register_user_by_mobile = [](websvc_t* w, ws_text a, ws_text b, ws_text c, ws_text d, callback_m* cb) {
        w->impl->register_user_by_mobile(a, b, c, d, cb);
    };
    m.nick_name_exists = [](websvc_t* w, ws_text n, callback_m* cb) { w->impl->nick_name_exists(n, cb); };
    m.upgrade_user_name = [](websvc_t* w, ws_text n, ws_text c, callback_m* cb) { w->impl->upgrade_user_name(n, c, cb); };
    m.get_share_device = [](websvc_t* w, int32_t p, ws_text t, bool o, callback_m* cb) {
        w->impl->get_share_device(p, t, o, cb);
    };
    m.cancel_device_share = [](websvc_t* w, ws_text ids, callback_m* cb) { w->impl->cancel_device_share(ids, cb); };
    // The record pointer and the number beside it are passed on as given, without a check at this
    // level; set_device_share does the same.
    m.update_device_share = [](websvc_t* w, const _DeviceShareInfo* s, int32_t n, callback_m* cb) {
        w->impl->update_device_share(s, n, cb);
    };
    m.set_device_share = [](websvc_t* w, const _DeviceShareInfo* s, int32_t n, callback_m* cb) {
        w->impl->set_device_share(s, n, cb);
    };
    m.get_device_share_state_by_id = [](websvc_t* w, ws_text d, callback_m* cb) {
        w->impl->get_device_share_state_by_id(d, cb);
    };
    m.feedback = [](websvc_t* w, ws_text a, ws_text b, ws_text c, callback_m* cb) { w->impl->feedback(a, b, c, cb); };
    m.get_alarm = [](websvc_t* w, ws_text a, callback_m* cb) { w->impl->get_alarm(a, cb); };
    m.delete_alarm_history = [](websvc_t* w, ws_text a, callback_m* cb) { w->impl->delete_alarm_history(a, cb); };
    // From here to device_info_new_list, slots 68 to 80, the entries take no callback and return
    // their value directly to the caller. The lambda's return type is deduced from the
    // implementation function and must be exactly the slot's type, so changing a result type there
    // means changing websvc_vtbl_m and rebuilding its clients.
    m.get_alarm_history_list = [](websvc_t* w) { return w->impl->alarm_history_list(); };
    m.get_alarm_history_count = [](websvc_t* w) { return w->impl->alarm_history_count(); };
    m.get_sys_noti_info_list = [](websvc_t* w) { return w->impl->sys_noti_list(); };
    m.get_sys_noti_info_count = [](websvc_t* w) { return w->impl->sys_noti_count(); };
    m.user_info = [](websvc_t* w) { return w->impl->user_info(); };
    // Easily confused with get_server_time: that slot takes a callback and returns nothing, this
    // one returns the text. The same pairing exists for server_version and user_info.
    m.server_time = [](websvc_t* w) { return w->impl->server_time(); };
    m.server_version = [](websvc_t* w) { return w->impl->server_version(); };
    // The implementation yields a handle here, while the slot returns a bare device_manager_t
    // pointer, hence x_self(). It is the one getter in this group that needs a conversion.
    m.get_tree = [](websvc_t* w) { return w->impl->get_tree().x_self(); };
    m.get_describe = [](websvc_t* w) { return w->impl->get_describe(); };
    m.vas_user_info = [](websvc_t* w) { return w->impl->vas_user_info(); };
    m.transfer_info_list = [](websvc_t* w) { return w->impl->transfer_info_list(); };
    m.vas_info_list = [](websvc_t* w) { return w->impl->vas_info_list(); };
    m.device_info_new_list = [](websvc_t* w) { return w->impl->device_info_new_list(); };
    // Slots 81 to 87 take a callback again. In the two that bind or unbind a device, the text n
    // comes before sn, whereas bind_device starts with sn.
    m.authenticate_by_admin = [](websvc_t* w, ws_text n, ws_text p, callback_m* cb) {
        w->impl->authenticate_by_admin(n, p, cb);
    };
    m.register_user_by_admin = [](websvc_t* w, ws_text n, ws_text p, callback_m* cb) {
        w->impl->register_user_by_admin(n, p, cb);
    };
    m.delete_user_by_admin = [](websvc_t* w, ws_text n, callback_m* cb) { w->impl->delete_user_by_admin(n, cb); };
    m.reset_user_password_by_admin = [](websvc_t* w, ws_text n, callback_m* cb) {
        w->impl->reset_user_password_by_admin(n, cb);
    };
    m.bind_device_to_user_by_admin = [](websvc_t* w, ws_text n, ws_text sn, ws_text p, callback_m* cb) {
        w->impl->bind_device_to_user_by_admin(n, sn, p, cb);
    };
    m.unbind_device_from_user_by_admin = [](websvc_t* w, ws_text n, ws_text sn, callback_m* cb) {
        w->impl->unbind_device_from_user_by_admin(n, sn, cb);
    };
    m.get_device_by_sn_admin = [](websvc_t* w, ws_text sn, callback_m* cb) { w->impl->get_device_by_sn_admin(sn, cb); };
}

} // namespace

// Registers each module under the uid held by its client handle class, so both sides use the same
// string constant. The type in angle brackets is the object that the slots receive as their first
// argument. For server_t and UpdateSvc_t the lambdas call the object's own methods, which check
// impl, rather than going to impl directly as fill_websvc does.
void server_module_register()
{
    bio_register_tables<server_t>(g_server_tables, server_r::x_uid, [](server_vtbl_m& m) {
        m.set_addr = [](server_t* s, const char* host, uint16_t port) { s->set_addr(host, port); };
        m.cancel = [](server_t* s) { s->cancel(); };
        m.set_keep_time = [](server_t* s, uint32_t seconds) { s->set_keep_time(seconds); };
        // body is a plain char pointer because ownership goes with it: send_message sees to its
        // release even when it cannot send.
        m.send_message = [](server_t* s, const char* action, char* body, callback_m* cb) {
            s->send_message(action, body, cb);
        };
    });
    bio_register_tables<websvc_t>(g_websvc_tables, websvc_r::x_uid, fill_websvc);
    bio_register_tables<UpdateSvc_t>(g_updatesvc_tables, updatesvc_r::x_uid, [](updatesvc_vtbl_m& m) {
        m.get_update_info = [](UpdateSvc_t* u, const char* host, uint16_t port, int32_t ctype, const char* version,
                               const char* os, callback_m* cb) { u->get_update_info(host, port, ctype, version, os, cb); };
    });
}

namespace {
// The int exists for the sake of its initialiser, which hands server_module_register to the helper
// during static initialisation, before a client needs to call anything by hand. Its value is not
// read in this file.
int g_server_registered = _autorun_help_get_result_(server_module_register);
} // namespace
