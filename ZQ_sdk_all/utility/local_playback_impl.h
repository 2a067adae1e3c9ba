#pragma once
// Playback engine over a record file reader: frames pushed by a thread of its
// own at the pace of their time stamps, or pulled one at a time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "bas/callback.h"
#include "utility/playback_manage_t.h"

enum _PLAYBACK_MODE : int32_t { PLAYBACK_PULL = 1, PLAYBACK_PUSH = 2 };
typedef int32_t _PLAY_RATE;
enum _DIRECTION : int32_t { DIRECTION_BACKWARD = 1, DIRECTION_FORWARD = 0 };

class local_playback_impl {
public:
  // Called synchronously with a frame that lives only during the call.
  using receiver_t = bas::callback<void(playback_frame_info_*)>;
  using sleeper_t = std::function<void(int ms)>;

  local_playback_impl();
  ~local_playback_impl();

  int init(const char* path, playback_head_info_* info, _PLAYBACK_MODE mode);
  bool get_one_frame(playback_frame_info_* frame);
  void set_recv(receiver_t receiver);
  bool start();
  bool stop();
  bool pause();
  bool resume();
  _PLAY_RATE get_rate() const;
  void set_rate(_PLAY_RATE rate);
  double get_position() const;
  void set_position(double percent);
  void step_frame(_DIRECTION direction);
  int uninit();

  // The push thread's pause between frames; real sleeping unless replaced
  // (before init).
  void set_sleeper(sleeper_t sleeper) { sleeper_ = std::move(sleeper); }

private:
  void run();
  void signal();
  void wait_signal();
  void deliver(playback_frame_info_& frame, uint8_t flag);
  void clear_read_ahead();
  void clear_cache();
  uint64_t rel(uint64_t t) const { return t >= base_ ? t - base_ : 0; }

  std::unique_ptr<playback_manage_t> reader_;
  std::atomic<uint64_t> position_{0};
  std::atomic<uint64_t> pacing_{0};
  uint64_t base_ = 0;
  uint64_t duration_ = 0;
  int mode_ = PLAYBACK_PUSH;
  std::atomic<int> rate_{1};
  receiver_t receiver_;
  std::recursive_mutex receiver_lock_;
  sleeper_t sleeper_;
  std::deque<playback_frame_info_> cache_;
  std::thread thread_;
  std::recursive_mutex mutex_;
  std::mutex event_lock_;
  std::condition_variable event_;
  bool signalled_ = false;
  std::atomic<bool> running_{true};
  std::atomic<bool> waiting_{false};
  std::atomic<bool> last_back_{false};
  // Read-ahead of pull mode, per playback.
  std::deque<playback_frame_info_> video_list_;
  std::deque<playback_frame_info_> audio_list_;
  bool eof_ = false;
};
