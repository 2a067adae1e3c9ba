// Registrations of the record, playback, LAN search and snapshot modules.
#include "utility/device_search_r.h"
#include "utility/local_capture_r.h"
#include "utility/local_playback_r.h"
#include "utility/local_record_r.h"

namespace {

// These tables are defined above the registration results at the end of the file. Objects in one
// source file are initialised in order of definition, so the tables exist before a registration
// that runs during start-up fills them.
bio_table_set_t<local_record_vtbl_m> g_record_tables;
bio_table_set_t<local_playback_vtbl_m> g_playback_tables;
bio_table_set_t<local_capture_vtbl_m> g_capture_tables;
bio_table_set_t<device_search_vtbl_m> g_search_tables;

}  // namespace

// Gives the table for x_uid entries that forward to local_record_t. The lambdas capture nothing;
// the object to act on arrives as the first argument of each call.
void local_record_module_register() {
  bio_register_tables<local_record_t>(g_record_tables, local_record_r::x_uid, [](local_record_vtbl_m& m) {
    m.init = [](local_record_t* r, _LOCAL_RECORD_PARAM_INL p) { return r->init(p); };
    m.record = [](local_record_t* r, const PROTO_FRAME_DATA_* f, uint32_t* s) { return r->record(f, s); };
    // The four values share one type, so a swapped pair would still compile; keep the order equal
    // to that of the member. The same goes for the three audio values below.
    m.rewrite_video_param = [](local_record_t* r, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
      return r->rewrite_video_param(a, b, c, d);
    };
    m.rewrite_audio_param = [](local_record_t* r, uint32_t a, uint32_t b, uint32_t c) {
      return r->rewrite_audio_param(a, b, c);
    };
    m.uninit = [](local_record_t* r) { return r->uninit(); };
  });
}

void local_playback_module_register() {
  bio_register_tables<local_playback_t>(g_playback_tables, local_playback_r::x_uid, [](local_playback_vtbl_m& m) {
    // The order is deliberate: v2 follows v4, and t2 comes before t1. Neighbouring pointers have
    // the same type, so the compiler cannot catch a mismatch between this list and the call below.
    m.init = [](local_playback_t* p, const char* path, uint32_t* version, uint32_t* reserved,
                uint64_t* duration, uint32_t* v1, uint32_t* v3, uint32_t* v4, uint32_t* v2,
                uint32_t* a1, uint32_t* a2, uint32_t* a3, char* t2, char* t1, _PLAYBACK_MODE mode) {
      return p->init(path, version, reserved, duration, v1, v3, v4, v2, a1, a2, a3, t2, t1, mode);
    };
    m.get_one_frame = [](local_playback_t* p, playback_frame_info_* f) { return p->get_one_frame(f); };
    // set_recv, set_rate, set_position and step_frame are forwarded without a return, so a caller
    // going through the table gets no result from them.
    m.set_recv = [](local_playback_t* p, callback_m* cb) { p->set_recv(cb); };
    m.start = [](local_playback_t* p) { return p->start(); };
    m.stop = [](local_playback_t* p) { return p->stop(); };
    m.pause = [](local_playback_t* p) { return p->pause(); };
    m.resume = [](local_playback_t* p) { return p->resume(); };
    m.get_rate = [](local_playback_t* p) { return p->get_rate(); };
    m.set_rate = [](local_playback_t* p, _PLAY_RATE r) { p->set_rate(r); };
    m.get_position = [](local_playback_t* p) { return p->get_position(); };
    m.set_position = [](local_playback_t* p, double v) { p->set_position(v); };
    m.step_frame = [](local_playback_t* p, _DIRECTION d) { p->step_frame(d); };
    m.uninit = [](local_playback_t* p) { return p->uninit(); };
  });
}

// The binder copies each record argument and calls the member of that name.
void device_search_module_register() {
  bio_register_tables<device_search_t>(g_search_tables, device_search_r::x_uid, [](device_search_vtbl_m& m) {
    m.init = [](device_search_t* s, _DEVICE_SEARCH_PARAM_INL p) { return s->init(p); };
    m.search = [](device_search_t* s) { return s->search(); };
    m.reset_ip = [](device_search_t* s, _RESET_IP_INL r) { return s->reset_ip(r); };
    m.config_info = [](device_search_t* s, _CONFIG_SN_LOT_UPDATE_INFO c) { return s->config_info(c); };
    m.uninit = [](device_search_t* s) { return s->uninit(); };
    m.configure = [](device_search_t* s, device_search_config_t c) { return s->configure(c); };
  });
}

void local_capture_module_register() {
  bio_register_tables<local_capture_t>(g_capture_tables, local_capture_r::x_uid, [](local_capture_vtbl_m& m) {
    // Unlike the other tables, this one takes no object, because capture is called on the class
    // itself. A null picture is passed on as null instead of being dereferenced for x_self().
    m.capture = [](const char* path, yuv_r* picture, EBitmapFormat format) {
      return local_capture_t::capture(path, picture ? picture->x_self() : nullptr, format);
    };
  });
}

namespace {
// The integers exist for their initialisers, which hand the registration functions to the helper
// during static initialisation. Removing one that looks unused would remove that module's
// registration from here.
int g_record_registered = _autorun_help_get_result_(local_record_module_register);
int g_playback_registered = _autorun_help_get_result_(local_playback_module_register);
int g_capture_registered = _autorun_help_get_result_(local_capture_module_register);
int g_search_registered = _autorun_help_get_result_(device_search_module_register);
}  // namespace
