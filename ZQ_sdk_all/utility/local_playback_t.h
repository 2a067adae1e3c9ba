#pragma once
// The playback module object: holds its engine between init and uninit.
#include <memory>

#include "bas/bio_base_t.h"
#include "utility/local_playback_impl.h"

class local_playback_t : public bio_base_t<local_playback_t> {
public:
  ~local_playback_t();

  // Out pointers may be null; texts are copied without a terminating NUL into
  // zeroed buffers of at least 68 bytes.
  int init(const char* path, uint32_t* version, uint32_t* reserved, uint64_t* duration,
           uint32_t* video1, uint32_t* video3, uint32_t* video4, uint32_t* video2,
           uint32_t* audio1, uint32_t* audio2, uint32_t* audio3, char* text2, char* text1,
           _PLAYBACK_MODE mode);
  bool get_one_frame(playback_frame_info_* frame);
  // Takes a reference of its own on the receiver.
  void set_recv(callback_m* receiver);
  bool start();
  bool stop();
  bool pause();
  bool resume();
  _PLAY_RATE get_rate();
  void set_rate(_PLAY_RATE rate);
  double get_position();
  void set_position(double percent);
  void step_frame(_DIRECTION direction);
  int uninit();

  // Replaces the push thread's sleeping (tests drive the pace); before init.
  void set_sleeper(local_playback_impl::sleeper_t sleeper) { sleeper_ = std::move(sleeper); }

private:
  std::unique_ptr<local_playback_impl> engine_;
  local_playback_impl::sleeper_t sleeper_;
};
