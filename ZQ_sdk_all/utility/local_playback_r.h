/*
 * Exposes record playback through a handle whose methods run entries of a function table on the
 * object behind it. Calls with a result go through x_get, which receives a value of a matching
 * kind ahead of the entry, and void calls go through x_run, which receives none. Where the
 * engine's init fills one head record, the init here spreads it over separate output pointers.
 */
#pragma once
// Client handle of record playback ("uid.impl.utility.local_playback").
#include "bas/object_ix.h"
#include "utility/utility_error.h"
#include "utility/local_playback_t.h"

struct local_playback_vtbl_m : vtbl_m {
  int (*init)(local_playback_t*, const char*, uint32_t*, uint32_t*, uint64_t*, uint32_t*,
              uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, char*, char*,
              _PLAYBACK_MODE);
  bool (*get_one_frame)(local_playback_t*, playback_frame_info_*);
  void (*set_recv)(local_playback_t*, callback_m*);
  bool (*start)(local_playback_t*);
  bool (*stop)(local_playback_t*);
  bool (*pause)(local_playback_t*);
  bool (*resume)(local_playback_t*);
  _PLAY_RATE (*get_rate)(local_playback_t*);
  void (*set_rate)(local_playback_t*, _PLAY_RATE);
  double (*get_position)(local_playback_t*);
  void (*set_position)(local_playback_t*, double);
  void (*step_frame)(local_playback_t*, _DIRECTION);
  int (*uninit)(local_playback_t*);
};

template <class H, class Base>
class local_playback_ix : public Base {
public:
  using Base::Base;
  // The uint32_t pointers cannot be told apart by type, so a swapped pair still compiles. Mind the
  // order: v2 comes after v4, and text2 before text1.
  int init(const char* path, uint32_t* version, uint32_t* reserved, uint64_t* duration,
           uint32_t* v1, uint32_t* v3, uint32_t* v4, uint32_t* v2, uint32_t* a1, uint32_t* a2,
           uint32_t* a3, char* text2, char* text1, _PLAYBACK_MODE mode) {
    return H::x_get(LOCAL_E_STATE, &local_playback_vtbl_m::init, this->x_self(), path, version, reserved, duration, v1, v3, v4, v2, a1,
                           a2, a3, text2, text1, mode);
  }
  bool get_one_frame(playback_frame_info_* f) { return H::x_get(false, &local_playback_vtbl_m::get_one_frame, this->x_self(), f); }
  void set_recv(callback_m* cb) { H::x_run(&local_playback_vtbl_m::set_recv, this->x_self(), cb); }
  bool start() { return H::x_get(false, &local_playback_vtbl_m::start, this->x_self()); }
  bool stop() { return H::x_get(false, &local_playback_vtbl_m::stop, this->x_self()); }
  bool pause() { return H::x_get(false, &local_playback_vtbl_m::pause, this->x_self()); }
  bool resume() { return H::x_get(false, &local_playback_vtbl_m::resume, this->x_self()); }
  // The engine answers 0 in pull mode, where it keeps no pace.
  _PLAY_RATE get_rate() { return H::x_get(0, &local_playback_vtbl_m::get_rate, this->x_self()); }
  // The engine divides the gaps between frames by a positive rate and multiplies them by the size
  // of a negative one, so 2 doubles the speed and -2 halves it.
  void set_rate(_PLAY_RATE r) { H::x_run(&local_playback_vtbl_m::set_rate, this->x_self(), r); }
  double get_position() { return H::x_get(0.0, &local_playback_vtbl_m::get_position, this->x_self()); }
  // Takes a percentage from 0 to 100; the engine ignores other values.
  void set_position(double p) { H::x_run(&local_playback_vtbl_m::set_position, this->x_self(), p); }
  // In the engine, a value other than DIRECTION_BACKWARD steps forwards, and pull mode ignores the
  // call.
  void step_frame(_DIRECTION d) { H::x_run(&local_playback_vtbl_m::step_frame, this->x_self(), d); }
  int uninit() { return H::x_get(LOCAL_E_STATE, &local_playback_vtbl_m::uninit, this->x_self()); }
};

// Passes itself as H, so the mixin's static x_get and x_run calls resolve through this class.
class local_playback_r
    : public local_playback_ix<local_playback_r, object_ix_ex<local_playback_r, local_playback_t, local_playback_vtbl_m>> {
public:
  using local_playback_ix::local_playback_ix;
  static constexpr const char* x_uid = "uid.impl.utility.local_playback";
  static constexpr bool x_waits = true;
};

void local_playback_module_register();
