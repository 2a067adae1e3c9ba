#include <gtest/gtest.h>

#include "codec/frame_pacer_t.h"

namespace {

struct Clock {
  uint64_t now = 1000000;
};

class FramePacer : public ::testing::Test {
protected:
  Clock clock;
  frame_pacer_t pacer{[this] { return clock.now; }};
  void at(uint64_t t, int type, int length = 2000) {
    clock.now = 1000000 + t;
    pacer.add_frame(type, length);
  }
};

TEST_F(FramePacer, SmallKeyCompanionsAreNeitherCountedNorWaiting) {
  at(0, 1, 512);
  EXPECT_EQ(pacer.waiting_frames(), 0);
  EXPECT_EQ(pacer.waiting_key_frames(), 0);
  at(10, 1, 513);
  EXPECT_EQ(pacer.waiting_frames(), 1);
  EXPECT_EQ(pacer.waiting_key_frames(), 1);
  at(20, 0);
  EXPECT_EQ(pacer.waiting_frames(), 2);
}

TEST_F(FramePacer, MarksFollowTheLargestSpread) {
  struct Case {
    uint64_t a, b;  // the two arrival intervals of the measured group
    int low, high;
  } cases[] = {{0, 500, 6, 30}, {0, 1400, 15, 60}, {100, 200, 2, 10}};
  for (const Case& c : cases) {
    pacer.reset(11);
    at(0, 1);        // first group: primes
    at(100, 0);      // ends it
    at(100 + c.a, 1);
    at(100 + c.a + c.b, 0);  // ends the measured group: spread |a - b| / 2
    EXPECT_EQ(pacer.low_mark(), c.low) << c.b;
    EXPECT_EQ(pacer.high_mark(), c.high) << c.b;
  }
}

TEST_F(FramePacer, RateIsMeasuredPerGroupWithinLimits) {
  struct Case {
    int frames;
    double rate;
  } cases[] = {{50, 30.0}, {2, 5.0}, {20, 20.0}};
  for (const Case& c : cases) {
    pacer.reset(11);
    at(0, 1);
    at(10, 0);  // first group ends: the rate window starts at 10
    for (int i = 1; i < c.frames; ++i) at(10 + uint64_t(i) * 1000 / uint64_t(c.frames), i == c.frames - 1 ? 1 : 0);
    at(1010, 0);  // ends the group: frames counted over 1000 ms
    EXPECT_DOUBLE_EQ(pacer.frame_rate(), c.rate) << c.frames;
  }
}

TEST_F(FramePacer, ShowingTimesFollowTheWaitingFrames) {
  struct Case {
    int waiting, keys;
    int interval;
  } cases[] = {{3, 0, 48}, {25, 0, 36}, {12, 1, 31}, {10, 0, 40}};
  for (const Case& c : cases) {
    pacer.reset(25);
    for (int i = 0; i < c.keys; ++i) at(0, 1, 4000);
    for (int i = c.keys; i < c.waiting; ++i) at(0, 0);
    EXPECT_EQ(pacer.pacing_interval(), c.interval) << c.waiting;
    int64_t first = 0, second = 0;
    pacer.next_show_time(0, 2000, &first);
    EXPECT_EQ(uint64_t(first), clock.now);  // the first showing is now
    pacer.next_show_time(0, 2000, &second);
    EXPECT_EQ(second, first + c.interval) << c.waiting;
    EXPECT_EQ(pacer.waiting_frames(), c.waiting - 1);
  }
  // Never earlier than now.
  clock.now += 10000;
  int64_t later = 0;
  pacer.next_show_time(0, 2000, &later);
  EXPECT_EQ(uint64_t(later), clock.now);
}

}  // namespace
