/*
 * Records small files with chosen frame times and plays them back, checking which frames come out,
 * in what order and with what pauses. In push mode a playback thread hands frames to a receiver,
 * and Pushed collects them under a lock so that a test can wait for a count and then compare. In
 * pull mode the test fetches frames itself and frees their data. A playback needs a successful
 * init before it can start, and a rewind before it plays the same file again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "RecordFiles.h"
#include "TempDir.h"
#include "utility/local_playback_t.h"
#include "utility/utility_error.h"

using namespace recfiles;

namespace {

// One received frame, with its payload copied so that it stays readable after the receiver has
// returned.
struct Got {
  uint32_t type;
  uint64_t time;
  uint8_t flag;
  std::vector<uint8_t> payload;
};

// Records a file of frames (frame_type, time offset) with marked payloads.
void record(const std::string& path, const std::vector<std::pair<uint16_t, uint64_t>>& frames) {
  // Each payload is marked with its time in tens of milliseconds, modulo 256: 130 gives 13. A
  // failing ASSERT only leaves this function, so the calling test runs on.
  Recorder r(path);
  ASSERT_EQ(r.rc, 0);
  for (const auto& [type, t] : frames)
    ASSERT_EQ(r.add(type, T0 + t, marked_payload(24, uint8_t(t / 10))), 0);
  ASSERT_EQ(r.rec->uninit(), 0);
}

// A push-mode playback whose thread never really sleeps: every pause is recorded.
struct Pushed {
  // The sleeper is set before init and the receiver after it, and frames flow only once a test
  // calls start or step_frame. Both callbacks capture this, so the object must stay where it is.
  explicit Pushed(const std::string& path) {
    pb = local_playback_t::create();
    pb->set_sleeper([this](int ms) {
      std::lock_guard<std::mutex> g(lock);
      sleeps.push_back(ms);
    });
    rc = pb->init(path.c_str(), nullptr, nullptr, &duration, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr, PLAYBACK_PUSH);
    bas::callback<void(playback_frame_info_*)> receiver([this](playback_frame_info_* f) {
      std::lock_guard<std::mutex> g(lock);
      got.push_back({f->type, f->time, f->flag, std::vector<uint8_t>(f->data, f->data + f->length)});
      changed.notify_all();
    });
    pb->set_recv(receiver);
  }
  // Members are destroyed only after this body, so a callback that still runs during uninit finds
  // the lock and the vectors alive.
  ~Pushed() {
    pb->uninit();
    pb->release();
  }
  // Waits until n frames have arrived (the thread does not sleep, so this is quick).
  bool wait_for(size_t n) {
    // Gives false after 20 seconds. More than n frames also count as success, so a test that needs
    // an exact number must check it itself.
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(20), [&] { return got.size() >= n; });
  }
  // Call it only when the last run has delivered all its frames, or late ones would count towards
  // the next run.
  void reset() {
    std::lock_guard<std::mutex> g(lock);
    got.clear();
    sleeps.clear();
  }
  local_playback_t* pb;
  int rc = -1;
  uint64_t duration = 0;
  std::mutex lock;
  // Signalled for frames, not for pauses: checking sleeps after wait_for relies on each pause
  // being recorded before the frame it delays.
  std::condition_variable changed;
  std::vector<Got> got;
  std::vector<int> sleeps;
};

TEST(Playback, PushPacingFollowsTheRate) {
  TempDir dir;
  const std::string path = dir.file("p.zqv");
  record(path, {{1, 0}, {0, 40}, {0, 80}, {0, 120}, {5, 130}, {0, 160}, {0, 1660}, {0, 1640},
                {0, 1680}});
  Pushed p(path);
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(p.duration, 1680u);
  // A positive rate divides the gap and a negative one multiplies it, and the 1000 ms limit
  // applies to the result: 1500 ms is dropped at rate 1, becomes 750 at rate 2, and is dropped as
  // 3000 at rate -2. Rate 0 never pauses. The frame at 1640 becomes the new reference although it
  // runs backwards, so 1680 waits 40 ms and not 20.
  struct Case {
    int rate;
    std::vector<int> sleeps;
  } cases[] = {
      // 40 ms apart (30 after the audio frame at 130, which sets the pace
      // reference too); a delay over 1000 ms and a time running backwards
      // give no pause, a 1500 ms gap at rate 2 gives 750.
      {1, {40, 40, 40, 30, 40}},
      {2, {20, 20, 20, 15, 750, 20}},
      {-2, {80, 80, 80, 60, 80}},
      {0, {}},
  };
  for (const Case& c : cases) {
    p.reset();
    // The previous round left the playback at the end of the file, so each round has to rewind
    // before it starts.
    p.pb->set_position(0);
    p.pb->set_rate(c.rate);
    EXPECT_EQ(p.pb->get_rate(), c.rate);
    ASSERT_TRUE(p.pb->start());
    ASSERT_TRUE(p.wait_for(9)) << c.rate;
    // Held only to the end of this round: reset takes the same lock, which is not recursive.
    std::lock_guard<std::mutex> g(p.lock);
    EXPECT_EQ(p.sleeps, c.sleeps) << c.rate;
    ASSERT_EQ(p.got.size(), 9u);
    // Audio is recorded as type 5 and played back as type 2.
    EXPECT_EQ(p.got[4].type, 2u);
    EXPECT_EQ(p.got[4].time, 130u);
    EXPECT_EQ(p.got.front().time, 0u) << c.rate;
    EXPECT_EQ(p.got.back().time, 1680u) << c.rate;
  }
  EXPECT_DOUBLE_EQ(p.pb->get_position(), 100.0);
  // stop rewinds and resets the rate.
  EXPECT_TRUE(p.pb->stop());
  EXPECT_EQ(p.pb->get_rate(), 1);
  EXPECT_DOUBLE_EQ(p.pb->get_position(), 0.0);
}

TEST(Playback, PositionByPercent) {
  TempDir dir;
  const std::string path = dir.file("pos.zqv");
  std::vector<std::pair<uint16_t, uint64_t>> frames;
  for (uint64_t t = 0; t <= 20000; t += 1000) frames.push_back({t % 4000 == 0 ? 1 : 0, t});
  record(path, frames);
  Pushed p(path);
  ASSERT_EQ(p.rc, 0);
  // 25 percent of 20000 ms is 5000, which lies between the key frames at 4000 and 8000.
  p.pb->set_position(25);
  EXPECT_DOUBLE_EQ(p.pb->get_position(), 20.0);  // back to the key frame at 4000
  // Values outside 0 to 100 are ignored, not clamped: the position stays at 20.
  p.pb->set_position(-1);
  p.pb->set_position(101);
  EXPECT_DOUBLE_EQ(p.pb->get_position(), 20.0);
  p.pb->set_position(60);  // 12000 is a key frame
  EXPECT_DOUBLE_EQ(p.pb->get_position(), 60.0);
  ASSERT_TRUE(p.pb->start());
  ASSERT_TRUE(p.wait_for(1));
  // Declared after p, so it is unlocked before p's destructor calls uninit, and a receiver call
  // waiting for the lock can finish.
  std::lock_guard<std::mutex> g(p.lock);
  EXPECT_EQ(p.got[0].time, 12000u);
}

TEST(Playback, PullModeVideoFirstAndPosition) {
  TempDir dir;
  const std::string path = dir.file("pull.zqv");
  std::vector<std::pair<uint16_t, uint64_t>> frames;
  for (uint64_t t = 0; t <= 20000; t += 1000) {
    // Audio is recorded before the video of the same time, so the order checked below comes from
    // the playback and not from the file.
    frames.push_back({5, t});
    frames.push_back({t % 4000 == 0 ? 1 : 0, t});
  }
  record(path, frames);
  local_playback_t* pb = local_playback_t::create();
  uint32_t version = 0;
  char text1[80] = {}, text2[80] = {};
  // The last text argument receives the first text, hence text2 before text1.
  ASSERT_EQ(pb->init(path.c_str(), &version, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, text2, text1, PLAYBACK_PULL),
            0);
  EXPECT_EQ(version, 3u);
  EXPECT_STREQ(text1, "first text");
  EXPECT_EQ(pb->get_rate(), 0);
  EXPECT_TRUE(pb->start());  // no effect in pull mode
  size_t n = 0;
  playback_frame_info_ f;
  std::vector<std::pair<uint32_t, uint64_t>> order;
  while (pb->get_one_frame(&f)) {
    order.push_back({f.type, f.time});
    std::free(f.data);
    // Read just after the video frame of 5000 ms was handed out: 5000 of 20000 is 25 percent.
    if (f.time == 5000 && f.type != 2) {
      EXPECT_DOUBLE_EQ(pb->get_position(), 25.0);
    }
    ++n;
  }
  ASSERT_EQ(n, frames.size());
  for (size_t i = 0; i + 1 < order.size(); i += 2) {
    EXPECT_NE(order[i].first, 2u) << i;  // video before audio of the same time
    EXPECT_EQ(order[i + 1].first, 2u) << i;
    EXPECT_EQ(order[i].second, order[i + 1].second);
  }
  EXPECT_FALSE(pb->get_one_frame(&f));
  EXPECT_EQ(pb->uninit(), 0);
  EXPECT_EQ(pb->uninit(), LOCAL_E_STATE);
  EXPECT_FALSE(pb->get_one_frame(&f));
  pb->release();
}

TEST(Playback, TwoPullPlaybacksKeepTheirOwnReadAhead) {
  TempDir dir;
  record(dir.file("a.zqv"), {{1, 0}, {0, 40}, {0, 80}});
  record(dir.file("b.zqv"), {{1, 0}, {0, 500}, {0, 1000}, {0, 1500}});
  local_playback_t* a = local_playback_t::create();
  local_playback_t* b = local_playback_t::create();
  auto open = [](local_playback_t* pb, const std::string& path) {
    return pb->init(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr, PLAYBACK_PULL);
  };
  ASSERT_EQ(open(a, dir.file("a.zqv")), 0);
  ASSERT_EQ(open(b, dir.file("b.zqv")), 0);
  playback_frame_info_ f;
  // The times tell the files apart, except for 0, which both contain; the final counts cover that
  // case. File a ends first, so it is also asked again after its end while b goes on.
  int na = 0, nb = 0;
  bool more = true;
  while (more) {
    more = false;
    if (a->get_one_frame(&f)) {
      EXPECT_LE(uint64_t(f.time), 80u);
      std::free(f.data);
      ++na;
      more = true;
    }
    if (b->get_one_frame(&f)) {
      EXPECT_EQ(uint64_t(f.time) % 500, 0u);
      std::free(f.data);
      ++nb;
      more = true;
    }
  }
  EXPECT_EQ(na, 3);
  EXPECT_EQ(nb, 4);
  a->release();
  b->release();
}

TEST(Playback, EndParksAndPlaysAgainFromTheStart) {
  TempDir dir;
  const std::string path = dir.file("again.zqv");
  record(path, {{1, 0}, {0, 40}, {5, 50}, {0, 80}});
  Pushed p(path);
  ASSERT_TRUE(p.pb->start());
  ASSERT_TRUE(p.wait_for(4));
  p.pb->set_position(0);
  ASSERT_TRUE(p.pb->start());
  // Nothing was cleared in between, so 8 means four frames from each run and got[4] is the first
  // of the second run.
  ASSERT_TRUE(p.wait_for(8));
  std::lock_guard<std::mutex> g(p.lock);
  EXPECT_EQ(p.got.size(), 8u);
  EXPECT_EQ(p.got[4].time, 0u);
}

TEST(Playback, StepsForwardsAndBackwards) {
  TempDir dir;
  const std::string path = dir.file("step.zqv");
  // Kinds as stored: 1 2 0 0 | 1 2 0 0 0 0
  record(path, {{1, 0}, {1, 10}, {0, 40}, {0, 80}, {1, 120}, {1, 130}, {0, 160}, {0, 200},
                {5, 210}, {0, 240}, {0, 280}});
  Pushed p(path);
  ASSERT_EQ(p.rc, 0);
  // Takes the frames and clears them, so each check sees one step only. It does not wait:
  // step_frame must have delivered everything by the time it returns.
  auto times = [&] {
    std::lock_guard<std::mutex> g(p.lock);
    std::vector<std::pair<uint64_t, int>> v;
    for (const Got& x : p.got) v.push_back({x.time, x.flag});
    p.got.clear();
    return v;
  };
  using V = std::vector<std::pair<uint64_t, int>>;
  // Flag 1 marks the frame a step ends on, and the frames needed to reach it carry 0. The first
  // step passes both key frames and ends at 40.
  p.pb->step_frame(DIRECTION_FORWARD);
  EXPECT_EQ(times(), (V{{0, 0}, {10, 0}, {40, 1}}));
  p.pb->step_frame(DIRECTION_FORWARD);
  EXPECT_EQ(times(), (V{{80, 1}}));
  // Play to the end and pause: the thread reads nothing more after that, also
  // when it has not yet seen the end of the file.
  ASSERT_TRUE(p.pb->start());
  // Eleven frames were recorded and the two steps took four, which leaves seven.
  ASSERT_TRUE(p.wait_for(7));
  ASSERT_TRUE(p.pb->pause());
  times();
  // After playing to the end, the first step back still ends on the last frame, 280. Each further
  // step sends the group again from its key frames and ends one video frame earlier.
  p.pb->step_frame(DIRECTION_BACKWARD);
  // Back to the key frames at 120/130: five video frames, the audio dropped.
  EXPECT_EQ(times(), (V{{120, 0}, {130, 0}, {160, 0}, {200, 0}, {240, 0}, {280, 1}}));
  p.pb->step_frame(DIRECTION_BACKWARD);
  EXPECT_EQ(times(), (V{{120, 0}, {130, 0}, {160, 0}, {200, 0}, {240, 1}}));
  p.pb->step_frame(DIRECTION_BACKWARD);
  EXPECT_EQ(times(), (V{{120, 0}, {130, 0}, {160, 0}, {200, 1}}));
}

TEST(Playback, InitCodes) {
  TempDir dir;
  // One object goes through all the cases, so a failed init must leave it ready for another try.
  local_playback_t* pb = local_playback_t::create();
  auto init = [&](const char* path) {
    return pb->init(path, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, PLAYBACK_PUSH);
  };
  EXPECT_EQ(pb->uninit(), LOCAL_E_STATE);
  EXPECT_EQ(init(nullptr), LOCAL_E_ARGUMENT);
  EXPECT_EQ(init(dir.file("none").c_str()), LOCAL_E_NOT_OPEN);
  spit(dir.file("short"), {1, 2, 3});
  EXPECT_EQ(init(dir.file("short").c_str()), LOCAL_E_SHORT);
  // 300 bytes is long enough to get past the length check, so it is the version mark that is
  // refused.
  std::vector<uint8_t> v9(300, 0);
  std::memcpy(v9.data(), "zqv v9.0", 8);
  spit(dir.file("v9"), v9);
  EXPECT_EQ(init(dir.file("v9").c_str()), LOCAL_E_FORMAT);
  EXPECT_FALSE(pb->start());
  EXPECT_DOUBLE_EQ(pb->get_position(), 0.0);
  record(dir.file("ok.zqv"), {{1, 0}, {0, 40}});
  ASSERT_EQ(init(dir.file("ok.zqv").c_str()), 0);
  // A second init without an uninit in between is refused, even for the same file.
  EXPECT_EQ(init(dir.file("ok.zqv").c_str()), LOCAL_E_STATE);
  EXPECT_EQ(pb->uninit(), 0);
  pb->release();
}

}  // namespace
