#pragma once
// Arrival statistics of live video frames (intervals, their spread per group
// of pictures, the frame rate) and the showing time they propose.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class frame_pacer_t {
public:
  // Milliseconds of the time of day; tests give their own clock.
  using clock_t = std::function<uint64_t()>;

  frame_pacer_t();
  explicit frame_pacer_t(clock_t clock);
  ~frame_pacer_t();

  void add_frame(int type, int length);
  void next_show_time(int type, int length, int64_t* show);
  void reset(double frame_rate);

  // What the statistics say now (read under the lock).
  double frame_rate() const;
  int low_mark() const;
  int high_mark() const;
  int waiting_frames() const;
  int waiting_key_frames() const;
  int pacing_interval() const;

private:
  static bool is_companion(int type, int length) { return type == 1 && length <= 512; }
  static void push_limited(std::deque<double>& list, double v);
  int interval_locked() const;

  clock_t clock_;
  uint32_t counted_ = 0;
  uint32_t window_start_ = 0;
  uint32_t last_arrival_ = 0;
  bool previous_key_ = false;
  bool first_group_ = true;
  double max_spread_ = 0.0;
  mutable std::mutex lock_;
  double frame_rate_ = 11.0;
  int low_mark_ = 10;
  int high_mark_ = 20;
  uint64_t last_show_ = 0;
  int waiting_ = 0;
  int waiting_key_ = 0;
  // Kept per pacer (guarded by its lock), not shared between pacers. The
  // arrival intervals since the last group ended, as their count, mean and
  // sum of squared differences from the mean: a stream whose groups never
  // end costs no more than one that ends them.
  uint64_t interval_count_ = 0;
  double interval_mean_ = 0.0;
  double interval_m2_ = 0.0;
  std::deque<double> spreads_;
  std::deque<double> rates_;
};
