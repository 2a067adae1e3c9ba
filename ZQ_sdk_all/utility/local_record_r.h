/*
 * Lets a client drive a recorder through a table of function pointers instead of calling its class
 * directly. Each wrapper names its slot by member pointer and passes the object from x_self() and
 * the arguments to the handle's static x_get, with LOCAL_E_STATE as the first argument.
 */
#pragma once
// Client handle of the record writer ("uid.impl.utility.local_record").
#include "bas/object_ix.h"
#include "utility/utility_error.h"
#include "utility/local_record_t.h"

// Each slot takes the object first and then the arguments of the local_record_t method of the same
// name, so the two signatures must change together.
struct local_record_vtbl_m : vtbl_m {
  int (*init)(local_record_t*, _LOCAL_RECORD_PARAM_INL);
  int (*record)(local_record_t*, const PROTO_FRAME_DATA_*, uint32_t*);
  int (*rewrite_video_param)(local_record_t*, uint32_t, uint32_t, uint32_t, uint32_t);
  int (*rewrite_audio_param)(local_record_t*, uint32_t, uint32_t, uint32_t);
  int (*uninit)(local_record_t*);
};

template <class H, class Base>
class local_record_ix : public Base {
public:
  using Base::Base;
  // The slot takes the struct by value, so the recorder can alter its path without touching the
  // caller's.
  int init(const _LOCAL_RECORD_PARAM_INL& p) { return H::x_get(LOCAL_E_STATE, &local_record_vtbl_m::init, this->x_self(), p); }
  int record(const PROTO_FRAME_DATA_* f, uint32_t* s) { return H::x_get(LOCAL_E_STATE, &local_record_vtbl_m::record, this->x_self(), f, s); }
  int rewrite_video_param(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return H::x_get(LOCAL_E_STATE, &local_record_vtbl_m::rewrite_video_param, this->x_self(), a, b, c, d);
  }
  int rewrite_audio_param(uint32_t a, uint32_t b, uint32_t c) {
    return H::x_get(LOCAL_E_STATE, &local_record_vtbl_m::rewrite_audio_param, this->x_self(), a, b, c);
  }
  int uninit() { return H::x_get(LOCAL_E_STATE, &local_record_vtbl_m::uninit, this->x_self()); }
};

class local_record_r
    : public local_record_ix<local_record_r, object_ix_ex<local_record_r, local_record_t, local_record_vtbl_m>> {
public:
  using local_record_ix::local_record_ix;
  static constexpr const char* x_uid = "uid.impl.utility.local_record";
  static constexpr bool x_waits = true;
};

void local_record_module_register();
