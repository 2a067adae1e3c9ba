#include <gtest/gtest.h>

#include "codec/frame_pacer_t.h"

#include <malloc.h>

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

// Heap bytes in use (the sanitizers' allocators keep their own counts).
size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZQ_FOREIGN_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZQ_FOREIGN_HEAP 1
#endif

// A stream whose groups never end (no key frame followed by another frame,
// as a device sending only one kind may): the pacer's memory stays as it
// was however many frames arrive, and the group that finally ends has the
// spread of all its intervals.
TEST_F(FramePacer, AGroupThatNeverEndsCostsNoMemory) {
  at(0, 1);
  at(100, 0);  // the first group ends
  const size_t before = heap_in_use();
  uint64_t t = 100;
  for (int i = 0; i < 2000000; ++i) {
    t += (i % 2) ? 100 : 500;  // intervals of 500 and 100: spread 200
    at(t, 0);
  }
#ifndef ZQ_FOREIGN_HEAP
  const size_t after = heap_in_use();
  EXPECT_LT(after > before ? after - before : 0, size_t(1) << 20);
#endif
  at(t + 500, 1);
  at(t + 600, 0);  // ends the group
  EXPECT_EQ(pacer.low_mark(), 6);
  EXPECT_EQ(pacer.high_mark(), 30);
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
