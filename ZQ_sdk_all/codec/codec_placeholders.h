/*
 * Declares three empty classes, kept distinct so that each has its own type to register, and the
 * function tables through which they are called.
 */
#pragma once
// Player and collector modules that are registered and do nothing.
#include "bas/bio_base_t.h"
#include "bas/callback_m.h"

class video_player_t : public bio_base_t<video_player_t> {};
class audio_collector_t : public bio_base_t<audio_collector_t> {};
class audio_player_t : public bio_base_t<audio_player_t> {};

// Each slot takes the object first, in place of this. The signatures must agree with the stubs
// assigned in codec_module_register, so a change here has to be made there too.
struct video_player_vtbl_m : vtbl_m {
  int (*init)(video_player_t*);
  int (*uninit)(video_player_t*);
  void (*start)(video_player_t*);
  void (*stop)(video_player_t*);
  void (*insert_frame)(video_player_t*, const uint8_t*, int);
  int (*get_buffer_size)(video_player_t*);
  void (*set_wnd)(video_player_t*, void*);
  void (*set_image_param)(video_player_t*, int, int, int);
};

struct audio_collector_vtbl_m : vtbl_m {
  int (*init)(audio_collector_t*, int, int, int, int, int);
  void (*set_audio_data_cb)(audio_collector_t*, callback_m*);
  int (*start)(audio_collector_t*);
  int (*stop)(audio_collector_t*);
};

struct audio_player_vtbl_m : vtbl_m {
  int (*init)(audio_player_t*, void*, int, int, int, int);
  void (*start)(audio_player_t*);
  void (*stop)(audio_player_t*);
  void (*insert_frame)(audio_player_t*, const uint8_t*, int);
};
