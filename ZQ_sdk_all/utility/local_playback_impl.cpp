/*
 * Plays the frames of a record file, either pushed from a thread at the pace of their time stamps
 * or pulled one at a time. In push mode run reads under mutex_, sleeps without it and calls the
 * receiver under receiver_lock_; start and pause flip waiting_, while seeking and stepping take
 * mutex_ to move the same reader between reads. Pull mode has no thread: get_one_frame fills two
 * lists and merges them by time.
 */
#include "utility/local_playback_impl.h"

#include <chrono>
#include <cstdlib>

#include "utility/record_file_format.h"
#include "utility/utility_error.h"

namespace {
// The entries are plain structs with malloc'ed payloads, so clearing the list alone would leak
// them.
void free_frames(std::deque<playback_frame_info_>& list) {
  for (auto& f : list) std::free(f.data);
  list.clear();
}
}  // namespace

local_playback_impl::local_playback_impl()
    : sleeper_([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

local_playback_impl::~local_playback_impl() { uninit(); }

int local_playback_impl::init(const char* path, playback_head_info_* info, _PLAYBACK_MODE mode) {
  if (!path) return LOCAL_E_ARGUMENT;
  int code = 0;
  playback_head_info_ head{};
  reader_.reset(create_playback_manage(path, &head, &code));
  // A null reader without a code must still be reported as a failure, since 0 means success.
  if (!reader_) return code ? code : LOCAL_E_FORMAT;
  if (info) *info = head;
  duration_ = head.duration;
  mode_ = mode;
  base_ = reader_->first_time();
  // Both flags are set before the thread exists: with running_ still false from an earlier uninit,
  // run would return at once, and waiting_ parks it until start.
  running_ = true;
  waiting_ = true;
  if (mode_ == PLAYBACK_PUSH) thread_ = std::thread([this] { run(); });
  return 0;
}

void local_playback_impl::signal() {
  std::lock_guard<std::mutex> g(event_lock_);
  // The flag remembers a signal sent while the thread is not yet waiting, which the condition
  // variable alone would lose.
  signalled_ = true;
  event_.notify_all();
}

void local_playback_impl::wait_signal() {
  std::unique_lock<std::mutex> g(event_lock_);
  event_.wait(g, [this] { return signalled_; });
  signalled_ = false;
}

void local_playback_impl::run() {
  while (running_) {
    if (waiting_) {
      wait_signal();
      continue;  // look at running and waiting again
    }
    playback_frame_info_ frame;
    bool got;
    {
      std::lock_guard<std::recursive_mutex> g(mutex_);
      // A pause that came while a step or seek held the mutex stops us here,
      // before the read, so the step's position is not played on from.
      if (waiting_) continue;
      got = reader_->read_next(&frame, true);
    }
    if (!got) {
      waiting_ = true;  // end of file: park until start or resume
      continue;
    }
    frame.time = rel(frame.time);
    if (frame.type == 0 || frame.type == 1) {
      // Signed, so a frame older than the last one gives a negative gap, which is then played
      // without delay.
      const int32_t delta = int32_t(frame.time - pacing_);
      const int rate = rate_;
      // Positive rates divide the gap and others multiply it: 40 ms becomes 20 at rate 2, 80 at
      // rate -2 and 0 at rate 0.
      int64_t delay = rate > 0 ? delta / rate : int64_t(delta) * -rate;
      if (delay < 0 || delay > 1000) delay = 0;
      if (delay) sleeper_(int(delay));
      position_ = frame.time;
      pacing_ = frame.time;
      std::lock_guard<std::recursive_mutex> g(receiver_lock_);
      receiver_.call(&frame);
    } else if (frame.type == 2) {
      {
        std::lock_guard<std::recursive_mutex> g(receiver_lock_);
        receiver_.call(&frame);
      }
      position_ = frame.time;
      // Type 2 frames go out without a sleep but still move the pacing point, so the next type 0
      // or 1 frame waits only for the time since then.
      pacing_ = frame.time;
    }
    std::free(frame.data);  // audio payloads too
  }
}

void local_playback_impl::set_recv(receiver_t receiver) {
  if (mode_ != PLAYBACK_PUSH) return;
  // Waits for a delivery running on another thread, so the old receiver is no longer called once
  // this returns.
  std::lock_guard<std::recursive_mutex> g(receiver_lock_);
  receiver_ = std::move(receiver);
}

bool local_playback_impl::start() {
  if (mode_ != PLAYBACK_PUSH) return true;
  last_back_ = false;
  // Cleared before the signal, because run checks it again on waking and would otherwise go back
  // to waiting.
  waiting_ = false;
  signal();
  return true;
}

bool local_playback_impl::resume() { return start(); }

bool local_playback_impl::pause() {
  if (mode_ != PLAYBACK_PUSH) return true;
  last_back_ = false;
  // Takes effect at run's next check; a frame already read is still slept for and delivered.
  waiting_ = true;
  return true;
}

bool local_playback_impl::stop() {
  if (mode_ != PLAYBACK_PUSH) return true;
  waiting_ = true;
  rate_ = 1;
  position_ = 0;
  pacing_ = 0;
  set_position(0);
  return true;
}

_PLAY_RATE local_playback_impl::get_rate() const {
  return mode_ == PLAYBACK_PUSH ? rate_.load() : 0;
}

void local_playback_impl::set_rate(_PLAY_RATE rate) {
  if (mode_ != PLAYBACK_PUSH) return;
  last_back_ = false;
  rate_ = rate;
}

double local_playback_impl::get_position() const {
  if (duration_ == 0) return 0.0;
  return double(position_) / double(duration_) * 100.0;
}

void local_playback_impl::clear_read_ahead() {
  free_frames(video_list_);
  free_frames(audio_list_);
}

void local_playback_impl::clear_cache() { free_frames(cache_); }

// Seeks roughly by percentage, then walks to the target time and on to a type 1 frame. Starting
// late, it walks back to the target and then forwards to the next type 1 frame; starting early, it
// walks forwards and then back to the previous one. A first frame exactly on the target is taken
// whatever its type. Running off either end sets the position to the duration or to 0.
void local_playback_impl::set_position(double percent) {
  // The negated range also turns away NaN, which fails both comparisons.
  if (!(percent >= 0 && percent <= 100) || !reader_) return;
  std::lock_guard<std::recursive_mutex> g(mutex_);
  last_back_ = false;
  if (percent != 100) eof_ = false;
  clear_read_ahead();
  reader_->seek(percent);
  if (base_ == 0) base_ = reader_->first_time();
  const uint64_t target = record_file::percent_of(duration_, percent);
  auto stop_at = [&](uint64_t t) {
    position_ = t;
    pacing_ = t;
  };
  // Where the search stops is the next frame played: a frame found reading
  // forwards is stepped back over.
  playback_frame_info_ f;
  uint64_t before = reader_->position();
  bool forwards = true;
  auto fwd = [&] {
    before = reader_->position();
    forwards = true;
    return reader_->read_next(&f, false);
  };
  auto back = [&] {
    forwards = false;
    return reader_->read_prev(&f, false);
  };
  if (!fwd()) return stop_at(duration_);
  if (f.type == 9) video_list_.push_back(f);
  if (rel(f.time) > target) {
    while (rel(f.time) > target)
      if (!back()) return stop_at(0);
    while (f.type != 1)
      if (!fwd()) return stop_at(duration_);
  } else if (rel(f.time) < target) {
    while (rel(f.time) < target)
      if (!fwd()) return stop_at(duration_);
    while (f.type != 1)
      if (!back()) return stop_at(0);
  }
  if (forwards) reader_->set_position(before);
  stop_at(rel(f.time));
}

void local_playback_impl::deliver(playback_frame_info_& frame, uint8_t flag) {
  // The copy keeps the cached flag unchanged but shares the payload, which cache_ still owns.
  playback_frame_info_ copy = frame;
  copy.flag = flag;
  position_ = copy.time;
  pacing_ = copy.time;
  std::lock_guard<std::recursive_mutex> g(receiver_lock_);
  receiver_.call(&copy);
}

void local_playback_impl::step_frame(_DIRECTION direction) {
  if (mode_ != PLAYBACK_PUSH || !reader_) return;
  std::lock_guard<std::recursive_mutex> g(mutex_);
  clear_read_ahead();
  auto deliver_all = [&] {
    for (size_t i = 0; i < cache_.size(); ++i)
      deliver(cache_[i], i + 1 == cache_.size() ? 1 : 0);
  };
  if (direction != DIRECTION_BACKWARD) {
    clear_cache();
    playback_frame_info_ f;
    while (reader_->read_next(&f, true)) {
      f.time = rel(f.time);
      if (f.type == 2) {
        std::free(f.data);
        continue;
      }
      cache_.push_back(f);
      // A type 1 frame does not end the step, so it goes out in one batch with the type 0 frame
      // after it.
      if (f.type == 0) break;
    }
    deliver_all();
    return;
  }
  // Repeated steps back reuse the cache while it is long enough: of 6 frames the last is dropped
  // and 5 are delivered again. With 4, only 3 would remain, so the file is read further back
  // instead.
  if (last_back_ && cache_.size() > 3) {
    std::free(cache_.back().data);
    cache_.pop_back();
    if (cache_.size() > 3) {
      deliver_all();
      return;
    }
  }
  clear_cache();
  bool key_seen = false;
  playback_frame_info_ f;
  while (reader_->read_prev(&f, true)) {
    f.time = rel(f.time);
    // A type 0 frame met after a type 1 belongs to the group before. Reading back from the end of
    // 1 0 0 1 0 0 gathers the last 1 0 0 and stops here.
    if (f.type == 0 && key_seen) {
      std::free(f.data);
      break;
    }
    if (f.type == 0 || f.type == 1) {
      if (f.type == 1) key_seen = true;
      cache_.push_front(f);
    } else {
      std::free(f.data);
    }
  }
  deliver_all();
  last_back_ = true;
}

bool local_playback_impl::get_one_frame(playback_frame_info_* frame) {
  if (mode_ != PLAYBACK_PULL || !frame || !reader_) return false;
  if (base_ == 0) base_ = reader_->first_time();
  if (video_list_.empty() && audio_list_.empty()) {
    while (!eof_ && video_list_.size() + audio_list_.size() < 40) {
      playback_frame_info_ f;
      // A frame of length 0 counts as the end too; eof_ then holds until uninit or a seek to less
      // than 100 percent.
      if (!reader_->read_next(&f, true) || f.length == 0) {
        std::free(f.data);
        eof_ = true;
        break;
      }
      f.time = rel(f.time);
      if (f.type == 2)
        audio_list_.push_back(f);
      else if (f.type == 0 || f.type == 1 || f.type == 9)
        video_list_.push_back(f);
      else
        std::free(f.data);
    }
  }
  if (video_list_.empty() && audio_list_.empty()) return false;
  const bool both = !video_list_.empty() && !audio_list_.empty();
  const uint64_t video_front = both ? video_list_.front().time : 0;
  // The earlier front goes out, video on a tie. With video at 80 and audio at 60 the audio frame
  // is returned, yet the position reported is the video's 80.
  auto& from = (!video_list_.empty() &&
                (audio_list_.empty() || video_list_.front().time <= audio_list_.front().time))
                   ? video_list_
                   : audio_list_;
  *frame = from.front();
  // Only the entry is dropped; its payload now belongs to the caller.
  from.pop_front();
  position_ = both ? video_front : frame->time;
  return true;
}

// The order counts: running_ falls before the signal so that a parked thread wakes and leaves, and
// the join comes before the reader is closed because run uses it. Call it from another thread than
// the push thread, which cannot join itself.
int local_playback_impl::uninit() {
  running_ = false;
  signal();
  if (thread_.joinable()) thread_.join();
  if (reader_) reader_->close();
  reader_.reset();
  clear_cache();
  clear_read_ahead();
  eof_ = false;
  return 0;
}
