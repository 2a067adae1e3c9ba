/*
 * Measures how fast and how evenly frames arrive and turns that into showing times. add_frame
 * takes arrivals, counts waiting frames and, when a group ends, renews the frame rate and the two
 * marks. next_show_time adds an interval worked out from these to the last showing time and takes
 * frames off the count. Both change the same counters under lock_.
 */
#include "codec/frame_pacer_t.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>

namespace {
uint64_t time_of_day_ms() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000;
}

double mean(const std::deque<double>& v) {
  if (v.empty()) return 0.0;
  double s = 0;
  for (double x : v) s += x;
  return s / double(v.size());
}
}  // namespace

frame_pacer_t::frame_pacer_t() : frame_pacer_t(time_of_day_ms) {}

frame_pacer_t::frame_pacer_t(clock_t clock) : clock_(std::move(clock)) { reset(11.0); }

frame_pacer_t::~frame_pacer_t() { reset(11.0); }

void frame_pacer_t::reset(double frame_rate) {
  std::lock_guard<std::mutex> g(lock_);
  waiting_ = waiting_key_ = 0;
  counted_ = window_start_ = last_arrival_ = 0;
  last_show_ = 0;
  max_spread_ = 0.0;
  first_group_ = true;
  previous_key_ = false;
  frame_rate_ = frame_rate;
  low_mark_ = 10;
  high_mark_ = 20;
  interval_count_ = 0;
  interval_mean_ = interval_m2_ = 0.0;
  spreads_.clear();
  rates_.clear();
}

void frame_pacer_t::push_limited(std::deque<double>& list, double v) {
  list.push_back(v);
  if (list.size() > 10) list.pop_front();
}

void frame_pacer_t::add_frame(int type, int length) {
  // Cut to 32 bits; the unsigned differences below stay right when the value wraps.
  const uint32_t now = uint32_t(clock_());
  std::lock_guard<std::mutex> g(lock_);
  if (last_arrival_ != 0) {
    // Welford's update: the spread of all intervals without keeping them.
    const double x = double(uint32_t(now - last_arrival_));
    ++interval_count_;
    const double delta = x - interval_mean_;
    interval_mean_ += delta / double(interval_count_);
    interval_m2_ += delta * (x - interval_mean_);
  }
  last_arrival_ = now;
  if (!is_companion(type, length)) {
    if (window_start_ == 0) {
      counted_ = 0;
      window_start_ = now;
    }
    ++counted_;
  }
  // A type 0 frame right after a type 1 frame closes the group; a companion counts as type 1 here.
  if (previous_key_ && type == 0) {
    if (!first_group_) {
      // The population standard deviation of the group's intervals.
      const double spread =
          interval_count_ ? std::sqrt(std::max(0.0, interval_m2_) / double(interval_count_)) : 0.0;
      if (spread != 0) push_limited(spreads_, spread);
    }
    interval_count_ = 0;
    interval_mean_ = interval_m2_ = 0.0;
    // The first group may have been joined midway, so it only opens the window. The frame that
    // opens a window is not counted in it, so 30 further frames over 2000 ms give 15 per second.
    if (first_group_) {
      counted_ = 0;
      window_start_ = now;
    } else if (now != window_start_ && window_start_ != 0) {
      double rate = double(counted_) * 1000.0 / double(uint32_t(now - window_start_));
      rate = std::max(5.0, std::min(30.0, rate));
      push_limited(rates_, rate);
      counted_ = 0;
      window_start_ = now;
    }
    max_spread_ = 0;
    for (double s : spreads_) max_spread_ = std::max(max_spread_, s);
    if (max_spread_ != 0) {
      // A largest spread of 130 ms gives k = 1 and marks 4 and 20; below 100 they are 2 and 10,
      // from 700 on 15 and 60.
      const int k = int(max_spread_) / 100;
      low_mark_ = std::min(2 * (k + 1), 15);
      high_mark_ = std::max(10, std::min(10 * (k + 1), 60));
    }
    const double r = mean(rates_);
    if (r != 0) frame_rate_ = r;
    first_group_ = false;
  }
  previous_key_ = type == 1;
  if (type == 1 && length > 512) ++waiting_key_;
  if (type == 0 || (type == 1 && length > 512)) ++waiting_;
}

// The caller holds lock_. At 25 frames a second the base is 40 ms. With waiting_key_ set and 9
// frames waiting, c = 4 gives 35; without it, 4 waiting under a low mark of 10 give 47, and 26
// over a high mark of 20 give 35.
int frame_pacer_t::interval_locked() const {
  const double base = 1000.0 / frame_rate_;
  double v;
  if (waiting_key_ != 0) {
    const int c = std::clamp(waiting_ - 5, 0, 10);
    v = base * (1 - 0.03 * c);
  } else if (const int d = low_mark_ - waiting_; d > 0) {
    v = base * (1 + 0.03 * d);
  } else {
    const int e = std::max(0, waiting_ - high_mark_);
    v = base * (1 - 0.02 * e);
  }
  return int(v);
}

void frame_pacer_t::next_show_time(int type, int length, int64_t* show) {
  const uint64_t now = clock_();
  std::lock_guard<std::mutex> g(lock_);
  int64_t out;
  if (last_show_ == 0) {
    out = int64_t(now);
    last_show_ = now;
  } else if (is_companion(type, length)) {
    out = int64_t(now);
  } else {
    out = int64_t(last_show_) + interval_locked();
    // A late frame restarts the schedule: with a last time of 1000, an interval of 40 and now at
    // 1100, it gets 1100 and the next one counts from there.
    if (out < int64_t(now)) out = int64_t(now);
    last_show_ = uint64_t(out);
    if (type == 1 && length > 512) --waiting_key_;
    if (type == 0 || (type == 1 && length > 512)) --waiting_;
  }
  if (show) *show = out;
}

double frame_pacer_t::frame_rate() const {
  std::lock_guard<std::mutex> g(lock_);
  return frame_rate_;
}
int frame_pacer_t::low_mark() const {
  std::lock_guard<std::mutex> g(lock_);
  return low_mark_;
}
int frame_pacer_t::high_mark() const {
  std::lock_guard<std::mutex> g(lock_);
  return high_mark_;
}
int frame_pacer_t::waiting_frames() const {
  std::lock_guard<std::mutex> g(lock_);
  return waiting_;
}
int frame_pacer_t::waiting_key_frames() const {
  std::lock_guard<std::mutex> g(lock_);
  return waiting_key_;
}
int frame_pacer_t::pacing_interval() const {
  std::lock_guard<std::mutex> g(lock_);
  return interval_locked();
}
