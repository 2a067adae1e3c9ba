/*
 * Forwards playback calls to an engine that exists only between a successful init and uninit. init
 * builds the engine, opens the recording through it, fills the caller's out pointers and only then
 * stores it in engine_. Without an engine the bool calls return false, get_rate and get_position
 * return 0, the forwarding void calls do nothing and uninit returns LOCAL_E_STATE. The receiver,
 * rate and position therefore have to be set after init, while the sleeper has to be set before
 * it.
 */
#include "bas/bio_registry.h"
#include "utility/local_playback_t.h"

#include <cstring>
#include <new>

#include "utility/utility_error.h"

local_playback_t::~local_playback_t() { uninit(); }

int local_playback_t::init(const char* path, uint32_t* version, uint32_t* reserved,
                           uint64_t* duration, uint32_t* video1, uint32_t* video3,
                           uint32_t* video4, uint32_t* video2, uint32_t* audio1, uint32_t* audio2,
                           uint32_t* audio3, char* text2, char* text1, _PLAYBACK_MODE mode) {
  if (engine_) return LOCAL_E_STATE;  // one file per object
  std::unique_ptr<local_playback_impl> engine(new (std::nothrow) local_playback_impl());
  if (!engine) return LOCAL_E_STATE;
  if (!path) return LOCAL_E_ARGUMENT;
  if (sleeper_) engine->set_sleeper(sleeper_);
  playback_head_info_ info{};
  // The engine is still a local here, so a failed open destroys it, leaves engine_ null and the
  // out values untouched, and init can be called again.
  if (int rc = engine->init(path, &info, mode)) return rc;
  if (version) *version = info.version;
  if (reserved) *reserved = 0;
  if (duration) *duration = info.duration;
  if (video1) *video1 = info.video[0];
  if (video3) *video3 = info.video[1];
  if (video4) *video4 = info.video[2];
  if (video2) *video2 = info.video[3];
  if (audio1) *audio1 = info.audio[0];
  if (audio2) *audio2 = info.audio[1];
  if (audio3) *audio3 = info.audio[2];
  // strnlen stops at the field size of 68, so a field without a NUL is not read past its end. A
  // text of 5 characters writes 5 bytes and leaves the rest of the caller's buffer as it was.
  if (text2) std::memcpy(text2, info.text2, strnlen(info.text2, sizeof(info.text2)));
  if (text1) std::memcpy(text1, info.text1, strnlen(info.text1, sizeof(info.text1)));
  engine_ = std::move(engine);
  return 0;
}

bool local_playback_t::get_one_frame(playback_frame_info_* frame) {
  return engine_ && engine_->get_one_frame(frame);
}
void local_playback_t::set_recv(callback_m* receiver) {
  if (engine_) engine_->set_recv(local_playback_impl::receiver_t(receiver));
}
bool local_playback_t::start() { return engine_ && engine_->start(); }
bool local_playback_t::stop() { return engine_ && engine_->stop(); }
bool local_playback_t::pause() { return engine_ && engine_->pause(); }
bool local_playback_t::resume() { return engine_ && engine_->resume(); }
_PLAY_RATE local_playback_t::get_rate() { return engine_ ? engine_->get_rate() : 0; }
void local_playback_t::set_rate(_PLAY_RATE rate) {
  if (engine_) engine_->set_rate(rate);
}
double local_playback_t::get_position() { return engine_ ? engine_->get_position() : 0.0; }
void local_playback_t::set_position(double percent) {
  if (engine_) engine_->set_position(percent);
}
void local_playback_t::step_frame(_DIRECTION direction) {
  if (engine_) engine_->step_frame(direction);
}
int local_playback_t::uninit() {
  if (!engine_) return LOCAL_E_STATE;
  engine_->uninit();
  engine_.reset();
  return 0;
}

// Registered with this file, so that a program using the module links its tables.
void local_playback_module_register();
namespace {
int g_local_playback_module_register_linked = _autorun_help_get_result_(local_playback_module_register);
}
