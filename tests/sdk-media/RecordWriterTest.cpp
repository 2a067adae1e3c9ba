/*
 * Records with local_record_t, mostly through Recorder, and checks the raw bytes of the result
 * without the reader. Together the tests pin down the 224-byte head, the padded frame records and
 * the index at the end, whose size is the file's last four bytes. They also cover which calls are
 * refused before, during and after a recording. The bytes are examined after uninit or release,
 * because closing is what completes the file.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "RecordFiles.h"
#include "TempDir.h"
#include "utility/utility_error.h"

using namespace recfiles;

namespace {

TEST(RecordWriter, EmptyRecordingIsHeadAndIndexSize) {
  TempDir dir;
  const std::string path = dir.file("empty.zqv");
  {
    Recorder r(path);
    ASSERT_EQ(r.rc, 0);
    // An open recording refuses a second init; once closed, uninit and the parameter calls are
    // refused with the same code.
    EXPECT_EQ(r.rec->init(_LOCAL_RECORD_PARAM_INL{}), LOCAL_E_STATE);
    EXPECT_EQ(r.rec->rewrite_audio_param(10, 20, 30), 0);
    EXPECT_EQ(r.rec->uninit(), 0);
    EXPECT_EQ(r.rec->uninit(), LOCAL_E_STATE);
    EXPECT_EQ(r.rec->rewrite_video_param(1, 2, 3, 4), LOCAL_E_STATE);
  }
  const auto b = slurp(path);
  // The head of 224 bytes plus an index size of 0.
  ASSERT_EQ(b.size(), 228u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "zqv v3.0");
  EXPECT_EQ(u32(b, 32), 224u);
  EXPECT_EQ(u32(b, 36), 11u);
  EXPECT_EQ(u32(b, 48), 14u);
  // The audio values given as 10, 20, 30 are stored third first: 30, 10, 20.
  EXPECT_EQ(u32(b, 52), 30u);
  EXPECT_EQ(u32(b, 56), 10u);
  EXPECT_EQ(u32(b, 60), 20u);
  EXPECT_EQ(u32(b, 64), 0u);
  EXPECT_EQ(u64(b, 68), 0u);
  EXPECT_EQ(u64(b, 76), 0u);
  EXPECT_EQ(u32(b, 84), 99u);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 88), "first text");
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 156), "second text");
  EXPECT_EQ(u32(b, 224), 0u);
}

TEST(RecordWriter, FrameRecordsKindsPaddingAndIndex) {
  TempDir dir;
  const std::string path = dir.file("r.zqv");
  Recorder r(path);
  ASSERT_EQ(r.rc, 0);
  // type, time offset, payload bytes
  const struct {
    uint16_t type;
    uint64_t at;
    size_t bytes;
    // The kind stored in the file. A key frame is kind 1 at the start and again at 3000 ms, but
    // kind 2 at 40 ms, so close behind the one before.
    uint32_t kind;
  } frames[] = {{1, 0, 5, 1}, {1, 40, 8, 2}, {0, 80, 7, 0}, {5, 90, 20, 5},
                {1, 3000, 9, 1}, {0, 3040, 4, 0}, {6, 6100, 6, 6}, {0, 6140, 3, 0}};
  for (const auto& f : frames)
    ASSERT_EQ(r.add(f.type, T0 + f.at, marked_payload(f.bytes, uint8_t(f.at))), 0);
  for (uint16_t bad : {2, 3, 4, 7, 8, 9}) EXPECT_EQ(r.add(bad, T0 + 7000, {1, 2, 3}), LOCAL_E_ARGUMENT);
  // Times are stored as offsets from the first frame, so an earlier frame has no valid time.
  EXPECT_EQ(r.add(0, T0 - 1, {1, 2, 3}), LOCAL_E_ARGUMENT);
  PROTO_FRAME_DATA_ shortf{};
  uint8_t byte = 0;
  shortf.data = &byte;
  // One byte less than the 16 that come before every payload.
  shortf.length = 15;
  uint32_t secs = 0;
  EXPECT_EQ(r.rec->record(&shortf, &secs), LOCAL_E_ARGUMENT);
  EXPECT_EQ(r.rec->record(nullptr, &secs), LOCAL_E_ARGUMENT);
  ASSERT_EQ(r.rec->uninit(), 0);
  EXPECT_EQ(r.add(0, T0 + 9000, {1}), LOCAL_E_NOT_OPEN);

  const auto b = slurp(path);
  // Walks the records one after another. The refused frames must have left nothing behind, or
  // every later offset would be wrong.
  size_t at = 224;
  std::vector<uint32_t> offsets;
  for (const auto& f : frames) {
    offsets.push_back(uint32_t(at - 224));
    EXPECT_EQ(u32(b, at), f.kind) << f.at;
    EXPECT_EQ(u64(b, at + 4), f.at);
    EXPECT_EQ(u32(b, at + 12), f.bytes);
    const auto p = marked_payload(f.bytes, uint8_t(f.at));
    EXPECT_TRUE(std::equal(p.begin(), p.end(), b.begin() + long(at) + 16));
    // Rounds up to a multiple of four: 5 becomes 8 and 9 becomes 12, while the length field keeps
    // the unpadded size.
    const size_t padded = (f.bytes + 3) / 4 * 4;
    for (size_t k = f.bytes; k < padded; ++k) EXPECT_EQ(b[at + 16 + k], 0);
    at += 16 + padded;
  }
  // Index: the first frame, the key frame at 3000, and at 6100 again the key
  // frame, which came after the previous index point.
  ASSERT_EQ(u32(b, b.size() - 4), 12u);
  EXPECT_EQ(b.size(), at + 12 + 4);
  EXPECT_EQ(u32(b, at), 0u);
  // The records before it take 24 + 24 + 24 + 36 bytes, so the key frame at 3000 is at offset 108.
  EXPECT_EQ(u32(b, at + 4), offsets[4]);
  EXPECT_EQ(u32(b, at + 8), offsets[4]);
  EXPECT_EQ(u64(b, 76) - u64(b, 68), 6140u);
  // Whole seconds, rounded down from 6140 ms.
  EXPECT_EQ(u32(b, 64), 6u);
}

TEST(RecordWriter, ShortRecordingTimes) {
  TempDir dir;
  const std::string path = dir.file("t.zqv");
  {
    Recorder r(path);
    for (uint64_t t : {0, 40, 80}) ASSERT_EQ(r.add(t ? 0 : 1, T0 + t, marked_payload(8, 1)), 0);
    // Released while still open: closing writes index and head all the same.
  }
  const auto b = slurp(path);
  EXPECT_EQ(u64(b, 76) - u64(b, 68), 80u);
  EXPECT_EQ(u32(b, 64), 0u);
  EXPECT_NE(u64(b, 68), 0u);
}

TEST(RecordWriter, SecondInitStartsAFreshRecording) {
  TempDir dir;
  Recorder r(dir.file("a.zqv"));
  ASSERT_EQ(r.add(1, T0, marked_payload(8, 1)), 0);
  ASSERT_EQ(r.add(0, T0 + 5000, marked_payload(8, 2)), 0);
  ASSERT_EQ(r.rec->uninit(), 0);
  _LOCAL_RECORD_PARAM_INL p{};
  std::snprintf(p.path, sizeof(p.path), "%s", dir.file("b.zqv").c_str());
  ASSERT_EQ(r.rec->init(p), 0);
  ASSERT_EQ(r.add(1, T0 + 100000, marked_payload(8, 3)), 0);
  ASSERT_EQ(r.rec->uninit(), 0);
  const auto b = slurp(dir.file("b.zqv"));
  // Head, one record of 16 + 8 bytes, one index entry and the index size: 256 bytes, with nothing
  // left over from the first recording.
  ASSERT_EQ(b.size(), 224u + 16 + 8 + 4 + 4);
  EXPECT_EQ(u32(b, 224), 1u);       // kind 1: a new run
  EXPECT_EQ(u64(b, 228), 0u);       // time from this recording's first frame
  EXPECT_EQ(u32(b, b.size() - 4), 4u);
  EXPECT_EQ(u32(b, 224 + 24), 0u);  // one index entry at the first frame
  EXPECT_EQ(u64(b, 76), u64(b, 68));
}

TEST(RecordWriter, WriteFailuresAreReported) {
  TempDir dir;
  const std::string path = dir.file("full.zqv");
  // The size limit holds for a whole process and a lowered hard limit cannot normally be raised
  // again, so a child takes it on.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default the signal would end the child at the limit; ignored, it lets the write fail with
    // an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{32768, 32768};
    setrlimit(RLIMIT_FSIZE, &lim);
    Recorder r(path);
    if (r.rc != 0) _exit(2);
    int first_error = 0;
    for (int i = 0; i < 40 && !first_error; ++i)
      first_error = r.add(i % 10 ? 0 : 1, T0 + 40 * i, marked_payload(4000, uint8_t(i)));
    // Closing has to report the failure as well, since the index no longer fits.
    const int closing = r.rec->uninit();
    // _exit skips destructors, so the child does not delete the directory the parent still uses.
    _exit(first_error == LOCAL_E_FILE && closing == LOCAL_E_FILE ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  Recorder r(dir.file("no/dir/x.zqv"));
  EXPECT_EQ(r.rc, LOCAL_E_FILE);
  EXPECT_EQ(r.add(1, T0, {1, 2}), LOCAL_E_NOT_OPEN);
}

}  // namespace
