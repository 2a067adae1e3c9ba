/*
 * Connects the codec and placeholder classes to the function tables their handles call through. A
 * call on a codec handle goes to a table slot, from there to a lambda here, and so to the object's
 * own method. The player and collector slots hold stubs that ignore their arguments. Registration
 * runs during static initialisation, before main uses a handle.
 */
#include "codec/codec_placeholders.h"
#include "codec/codec_video_r.h"

namespace {

bio_table_set_t<codec_video_vtbl_m> g_video_tables;
bio_table_set_t<video_player_vtbl_m> g_video_player_tables;
bio_table_set_t<codec_audio_vtbl_m> g_audio_tables;
bio_table_set_t<audio_collector_vtbl_m> g_audio_collector_tables;
bio_table_set_t<audio_player_vtbl_m> g_audio_player_tables;

}  // namespace

// Pairs each class with its table, its id and a function that fills the slots. The lambdas capture
// nothing, which lets them convert to plain function pointers; one that captured would not
// compile. A slot added to a table struct needs its assignment here as well.
void codec_module_register() {
  bio_register_tables<codec_video_t>(g_video_tables, codec_video_r::x_uid, [](codec_video_vtbl_m& m) {
    m.init = [](codec_video_t* c) { return c->init(); };
    m.init2 = [](codec_video_t* c, int a, int b) { return c->init2(a, b); };
    m.clean = [](codec_video_t* c) { c->clean(); };
    m.reset = [](codec_video_t* c) { c->reset(); };
    // The slot takes the picture as a handle, but codec_video_t::decode wants the bare pointer, so
    // it is unwrapped here.
    m.decode = [](codec_video_t* c, yuv_r pic, const uint8_t* d, int n) {
      return c->decode(pic.x_self(), d, n);
    };
    m.encode = [](codec_video_t* c, uint8_t** o, int* on, const uint8_t* y, int n, int w, int h,
                  int r) { return c->encode(o, on, y, n, w, h, r); };
    m.set_code_type = [](codec_video_t* c, EVideoCodeType t) { c->set_code_type(t); };
  });
  bio_register_tables<video_player_t>(g_video_player_tables, "uid.impl.codec.video_player",
                                      [](video_player_vtbl_m& m) {
    // The stubs with a result return 0, so a caller sees success although nothing is started.
    m.init = [](video_player_t*) { return 0; };
    m.uninit = [](video_player_t*) { return 0; };
    m.start = [](video_player_t*) {};
    m.stop = [](video_player_t*) {};
    m.insert_frame = [](video_player_t*, const uint8_t*, int) {};
    m.get_buffer_size = [](video_player_t*) { return 0; };
    m.set_wnd = [](video_player_t*, void*) {};
    m.set_image_param = [](video_player_t*, int, int, int) {};
  });
  bio_register_tables<codec_audio_t>(g_audio_tables, codec_audio_r::x_uid, [](codec_audio_vtbl_m& m) {
    m.init = [](codec_audio_t* c) { return c->init(); };
    m.clean = [](codec_audio_t* c) { c->clean(); };
    m.decode = [](codec_audio_t* c, uint8_t* o, int* n, const uint8_t* d, int l, int r) {
      return c->decode(o, n, d, l, r);
    };
    m.encode = [](codec_audio_t* c, uint8_t* o, int* n, const uint8_t* p, int l, int r) {
      return c->encode(o, n, p, l, r);
    };
    m.set_code_type = [](codec_audio_t* c, EAudioCodeType t) { c->set_code_type(t); };
  });
  bio_register_tables<audio_collector_t>(g_audio_collector_tables, "uid.impl.codec.audio_collector",
                                         [](audio_collector_vtbl_m& m) {
    m.init = [](audio_collector_t*, int, int, int, int, int) { return 0; };
    m.set_audio_data_cb = [](audio_collector_t*, callback_m*) {};
    m.start = [](audio_collector_t*) { return 0; };
    m.stop = [](audio_collector_t*) { return 0; };
  });
  bio_register_tables<audio_player_t>(g_audio_player_tables, "uid.impl.codec.audio_player",
                                      [](audio_player_vtbl_m& m) {
    m.init = [](audio_player_t*, void*, int, int, int, int) { return 0; };
    m.start = [](audio_player_t*) {};
    m.stop = [](audio_player_t*) {};
    m.insert_frame = [](audio_player_t*, const uint8_t*, int) {};
  });
}

namespace {
// Has to stay below the table objects: within one source file, dynamic initialisation follows the
// order of definition.
int g_codec_registered = _autorun_help_get_result_(codec_module_register);
}
