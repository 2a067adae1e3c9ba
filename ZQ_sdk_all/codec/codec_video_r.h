/*
 * Lets callers use the codecs through handles whose methods go by way of a table of function
 * pointers, not straight to the class. For each codec there is a table struct, a mixin that
 * forwards each call to its slot, and a handle class joining the two with an id.
 */
#pragma once
// Client handles of the codec modules: "uid.impl.codec.video" and
// "uid.impl.codec.audio".
#include "bas/object_ix.h"
#include "codec/codec_error.h"
#include "codec/codec_audio_t.h"
#include "codec/codec_video_t.h"
#include "codec/yuv_r.h"

// Covers only part of codec_video_t: restart, resync and max_packet_bytes have no slot, and
// codec_entry.cpp calls them on the object itself.
struct codec_video_vtbl_m : vtbl_m {
  int (*init)(codec_video_t*);
  int (*init2)(codec_video_t*, int, int);
  void (*clean)(codec_video_t*);
  void (*reset)(codec_video_t*);
  int (*decode)(codec_video_t*, yuv_r, const uint8_t*, int);
  int (*encode)(codec_video_t*, uint8_t**, int*, const uint8_t*, int, int, int, int);
  void (*set_code_type)(codec_video_t*, EVideoCodeType);
};

// H is the finished handle class, passed in so that the methods can reach its static x_get and
// x_run; Base supplies x_self and the constructors.
template <class H, class Base>
class codec_video_ix : public Base {
public:
  using Base::Base;
  int init() { return H::x_get(CODEC_E_NO_DECODER, &codec_video_vtbl_m::init, this->x_self()); }
  // Passes the encoder's error code, as encode does, while init and decode pass the decoder's.
  int init2(int a, int b) { return H::x_get(CODEC_E_NO_ENCODER, &codec_video_vtbl_m::init2, this->x_self(), a, b); }
  void clean() { H::x_run(&codec_video_vtbl_m::clean, this->x_self()); }
  void reset() { H::x_run(&codec_video_vtbl_m::reset, this->x_self()); }
  int decode(yuv_r picture, const uint8_t* data, int length) {
    return H::x_get(CODEC_E_NO_DECODER, &codec_video_vtbl_m::decode, this->x_self(), picture, data, length);
  }
  int encode(uint8_t** out, int* n, const uint8_t* yuv, int len, int w, int h, int rate) {
    return H::x_get(CODEC_E_NO_ENCODER, &codec_video_vtbl_m::encode, this->x_self(), out, n, yuv, len, w, h, rate);
  }
  void set_code_type(EVideoCodeType t) { H::x_run(&codec_video_vtbl_m::set_code_type, this->x_self(), t); }
};

class codec_video_r
    : public codec_video_ix<codec_video_r, object_ix_ex<codec_video_r, codec_video_t, codec_video_vtbl_m>> {
public:
  using codec_video_ix::codec_video_ix;
  // The same constant is given to bio_register_tables, so handle and registration cannot drift
  // apart.
  static constexpr const char* x_uid = "uid.impl.codec.video";
  static constexpr bool x_waits = true;
};

struct codec_audio_vtbl_m : vtbl_m {
  int (*init)(codec_audio_t*);
  void (*clean)(codec_audio_t*);
  int (*decode)(codec_audio_t*, uint8_t*, int*, const uint8_t*, int, int);
  int (*encode)(codec_audio_t*, uint8_t*, int*, const uint8_t*, int, int);
  void (*set_code_type)(codec_audio_t*, EAudioCodeType);
};

template <class H, class Base>
class codec_audio_ix : public Base {
public:
  using Base::Base;
  // The code passed here is also what codec_audio_t returns when a Speex state is absent, so the
  // result alone does not tell where a call failed.
  int init() { return H::x_get(CODEC_E_AUDIO_STATE, &codec_audio_vtbl_m::init, this->x_self()); }
  void clean() { H::x_run(&codec_audio_vtbl_m::clean, this->x_self()); }
  int decode(uint8_t* out, int* n, const uint8_t* data, int len, int rate) {
    return H::x_get(CODEC_E_AUDIO_STATE, &codec_audio_vtbl_m::decode, this->x_self(), out, n, data, len, rate);
  }
  int encode(uint8_t* out, int* n, const uint8_t* pcm, int len, int rate) {
    return H::x_get(CODEC_E_AUDIO_STATE, &codec_audio_vtbl_m::encode, this->x_self(), out, n, pcm, len, rate);
  }
  void set_code_type(EAudioCodeType t) { H::x_run(&codec_audio_vtbl_m::set_code_type, this->x_self(), t); }
};

class codec_audio_r
    : public codec_audio_ix<codec_audio_r, object_ix_ex<codec_audio_r, codec_audio_t, codec_audio_vtbl_m>> {
public:
  using codec_audio_ix::codec_audio_ix;
  static constexpr const char* x_uid = "uid.impl.codec.audio";
  static constexpr bool x_waits = true;
};

// Registers the video and audio codecs and the three player and collector
// modules that have no work in this library.
void codec_module_register();
