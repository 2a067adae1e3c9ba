/*
 * Opens record files of versions 1 to 3 with create_playback_manage and checks the head
 * information, the frames read in both directions, seeks, and the codes given for refused files.
 * Version 3 files come from the recorder and are sometimes patched afterwards; older ones come
 * from legacy_file. Tests go through open_reader and next, which take care of ownership. The
 * reader keeps one position for both directions, so a backward pass starts where the forward pass
 * ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "RecordFiles.h"
#include "TempDir.h"
#include "peers/MediaClips.h"
#include "utility/local_playback_t.h"
#include "utility/playback_manage_t.h"
#include "utility/utility_error.h"

using namespace recfiles;

namespace {

struct Read {
  uint32_t type;
  uint64_t time;
  std::vector<uint8_t> payload;
};

// Returns null when the file is refused. The code starts at -7, so a call that leaves it unset
// cannot pass for success, and a local head record stands in when the caller wants none.
std::unique_ptr<playback_manage_t> open_reader(const std::string& path, int* code = nullptr,
                                               playback_head_info_* info = nullptr) {
  int c = -7;
  playback_head_info_ local{};
  std::unique_ptr<playback_manage_t> r(create_playback_manage(path.c_str(), info ? info : &local, &c));
  if (code) *code = c;
  return r;
}

// Copies the frame into out and frees the buffer the reader handed over, so the result outlives
// the next read. On failure out keeps its old contents.
bool next(playback_manage_t* r, Read* out, bool backwards = false) {
  playback_frame_info_ f;
  const bool ok = backwards ? r->read_prev(&f, true) : r->read_next(&f, true);
  if (!ok) return false;
  out->type = f.type;
  out->time = f.time;
  out->payload.assign(f.data, f.data + f.length);
  std::free(f.data);
  return true;
}

TEST(RecordReader, Version3RoundTripOfARealClip) {
  TempDir dir;
  const std::string path = dir.file("clip.zqv");
  const auto& clip = peers::MediaClips::cif();
  // One audio packet goes with each video frame below, so the tone has to give at least as many
  // packets as the clip has frames.
  const auto speex = peers::MediaClips::speex(8000, peers::MediaClips::tone(8000, 160 * 50, 440, 5000));
  std::vector<Read> written;
  {
    Recorder r(path);
    ASSERT_EQ(r.rc, 0);
    for (size_t i = 0; i < clip.frames.size(); ++i) {
      // The recorder gets wall-clock times, but the reader returns times counted from the first
      // frame: T0 + 40 comes back as 40.
      const uint64_t t = 40 * i;
      ASSERT_EQ(r.add(clip.key[i] ? 1 : 0, T0 + t, clip.frames[i]), 0);
      written.push_back({clip.key[i] ? 1u : 0u, t, clip.frames[i]});
      ASSERT_EQ(r.add(5, T0 + t + 20, speex[i]), 0);
      // Audio recorded as frame type 5 is read back as type 2.
      written.push_back({2u, t + 20, speex[i]});
    }
    // The index and the head's end time are written on closing, so this must come before the file
    // is opened for reading.
    ASSERT_EQ(r.rec->uninit(), 0);
  }
  playback_head_info_ info{};
  int code = -1;
  auto reader = open_reader(path, &code, &info);
  ASSERT_TRUE(reader) << std::hex << code;
  EXPECT_EQ(uint32_t(info.version), 3u);
  EXPECT_EQ(uint64_t(info.duration), written.back().time);
  EXPECT_EQ(uint32_t(info.video[0]), 11u);  // parameters 1, 3, 4, 2
  EXPECT_EQ(uint32_t(info.video[1]), 13u);
  EXPECT_EQ(uint32_t(info.video[3]), 12u);
  EXPECT_STREQ(info.text1, "first text");
  EXPECT_STREQ(info.text2, "second text");
  EXPECT_EQ(reader->first_time(), 0u);

  std::vector<Read> got;
  Read f;
  while (next(reader.get(), &f)) got.push_back(f);
  ASSERT_EQ(got.size(), written.size());  // the last frame too
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, written[i].type) << i;
    EXPECT_EQ(got[i].time, written[i].time) << i;
    EXPECT_EQ(got[i].payload, written[i].payload) << i;
  }
  // Backwards the video frames come again, newest first (audio payloads
  // carry no marker, so the backward scan does not see them).
  std::vector<Read> back;
  while (next(reader.get(), &f, true)) back.push_back(f);
  std::vector<Read> video;
  for (const Read& r : written)
    if (r.type != 2) video.insert(video.begin(), r);
  ASSERT_EQ(back.size(), video.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].time, video[i].time) << i;
    EXPECT_EQ(back[i].payload, video[i].payload) << i;
  }
  // The head is 224 bytes long, so the backward pass has stopped exactly at the first frame.
  EXPECT_EQ(reader->position(), 224u);
}

TEST(RecordReader, FramesAcrossTheBlockBoundaryBothWays) {
  TempDir dir;
  for (int version : {1, 2, 3}) {
    std::vector<Frame> frames;
    // Payloads grow from 300000 to 310747 bytes in steps of 977. As the step is odd, nine of the
    // twelve lengths are no multiple of four, so version 3 also has padding to step over.
    for (int i = 0; i < 12; ++i)
      frames.push_back({uint32_t(i % 4 == 0 ? 1 : 0), uint64_t(1000 + 40 * i),
                        marked_payload(size_t(300000 + 977 * i), uint8_t(i))});
    const std::string path = dir.file("big" + std::to_string(version));
    if (version == 3) {
      Recorder r(path);
      for (const Frame& fr : frames) ASSERT_EQ(r.add(uint16_t(fr.kind), T0 + fr.time, fr.payload), 0);
      r.rec->uninit();
    } else {
      // The head carries neither times nor seconds, so opening these files also depends on finding
      // the last frame from the end.
      spit(path, legacy_file(version, frames, 0, "", "", 0, 0));
    }
    auto reader = open_reader(path);
    ASSERT_TRUE(reader) << version;
    Read f;
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_TRUE(next(reader.get(), &f)) << version << " " << i;
      EXPECT_EQ(f.payload, frames[i].payload) << version << " " << i;
    }
    EXPECT_FALSE(next(reader.get(), &f));
    // The forward pass ended behind the last frame, so the first backward read returns frame 11
    // and the last one frame 0.
    for (size_t i = frames.size(); i-- > 0;) {
      ASSERT_TRUE(next(reader.get(), &f, true)) << version << " " << i;
      EXPECT_EQ(f.payload, frames[i].payload) << version << " " << i;
    }
    EXPECT_FALSE(next(reader.get(), &f, true));
  }
}

TEST(RecordReader, LegacyVersionsKindsAndDurations) {
  TempDir dir;
  const std::vector<Frame> frames = {{1, 5000, marked_payload(30, 1)},
                                     {0, 5040, marked_payload(20, 2)},
                                     {2, 5050, marked_payload(10, 3)},
                                     {9, 5060, marked_payload(12, 4)},
                                     {7, 5070, marked_payload(12, 5)},  // unknown: skipped
                                     {0, 5080, marked_payload(25, 6)}};
  // The cases show the order in which a duration is sought. Start and end times in the head win
  // when the end is later (30 s gives 30000, although the head says 7 seconds); otherwise the
  // head's seconds count (7 gives 7000); with zero seconds it is the last frame's time less the
  // first's, 5080 - 5000 = 80.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint64_t duration;
  } cases[] = {
      {"v1 time texts", legacy_file(1, frames, 7, "2024-03-01 10:00:00", "2024-03-01 10:00:30"), 30000},
      {"v1 end before start", legacy_file(1, frames, 7, "2024-03-01 10:00:30", "2024-03-01 10:00:00"), 7000},
      {"v1 bad text", legacy_file(1, frames, 0, "2024-03-01T10:00:00", "2024-03-01 10:00:30"), 80},
      {"v2 head times", legacy_file(2, frames, 7, "", "", T0, T0 + 1234), 1234},
      {"v2 head seconds", legacy_file(2, frames, 7, "", "", T0, T0), 7000},
      {"v2 last frame scan", legacy_file(2, frames, 0), 80},
      {"v2 with trailer", legacy_file(2, frames, 0, "", "", 0, 0, true), 80},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("legacy");
    spit(path, c.file);
    playback_head_info_ info{};
    int code = -1;
    auto reader = open_reader(path, &code, &info);
    ASSERT_TRUE(reader) << c.what << std::hex << code;
    EXPECT_EQ(uint64_t(info.duration), c.duration) << c.what;
    EXPECT_STREQ(info.text1, "one") << c.what;
    EXPECT_EQ(uint32_t(info.video[0]), 100u) << c.what;
    // legacy_file numbers its parameters from 100 in file order, so the second one in the file
    // ends up in video[3].
    EXPECT_EQ(uint32_t(info.video[3]), 101u) << c.what;
    EXPECT_EQ(reader->first_time(), 5000u) << c.what;
    std::vector<uint32_t> kinds;
    Read f;
    while (next(reader.get(), &f)) kinds.push_back(f.type);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 0, 2, 9, 0})) << c.what;
    kinds.clear();
    while (next(reader.get(), &f, true)) kinds.push_back(f.type);
    // Kind 9 is returned going forwards but left out going backwards; the unknown kind 7 appears
    // in neither direction.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{0, 2, 0, 1})) << c.what;
  }
}

TEST(RecordReader, RefusedFiles) {
  TempDir dir;
  std::vector<uint8_t> v3_head(224, 0);
  std::memcpy(v3_head.data(), "zqv v3.0", 8);
  put<uint64_t>(v3_head, 68, T0);
  put<uint64_t>(v3_head, 76, T0 + 100);
  // The 40 zero bytes added to some heads make the file long enough that its length is not what
  // gets it refused.
  auto with = [&](std::vector<uint8_t> b, std::vector<uint8_t> tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  std::vector<uint8_t> backwards = v3_head;
  put<uint64_t>(backwards, 76, T0 - 1);
  std::vector<uint8_t> v7 = v3_head;
  // Byte 5 is the major digit, so the marker now reads "zqv v7.0".
  v7[5] = '7';
  // Each file breaks one rule. The index case ends in a size of 0xffff, 65535 bytes, in a file of
  // 236. The version 1 case has no time texts, no seconds and a payload without a marker, which
  // leaves nothing to take a duration from.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int code;
  } cases[] = {
      {"under 32 bytes", std::vector<uint8_t>(10, 'x'), LOCAL_E_SHORT},
      {"no version marker", std::vector<uint8_t>(300, 'x'), LOCAL_E_FORMAT},
      {"unknown version", with(v7, std::vector<uint8_t>(40, 0)), LOCAL_E_FORMAT},
      {"v3 head only", with(v3_head, {0, 0, 0, 0}), LOCAL_E_FORMAT},
      {"v3 end before start", with(backwards, std::vector<uint8_t>(40, 0)), LOCAL_E_FORMAT},
      {"v3 index larger than the file", with(v3_head, {0, 0, 0, 1, 0, 0, 0, 0, 0xff, 0xff, 0, 0}),
       LOCAL_E_FORMAT},
      {"v3 short head", std::vector<uint8_t>(v3_head.begin(), v3_head.begin() + 100), LOCAL_E_FORMAT},
      {"v1 no duration at all", legacy_file(1, {{1, 10, {1, 2, 3}}}, 0), LOCAL_E_FORMAT},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("bad");
    spit(path, c.file);
    int code = 0;
    auto reader = open_reader(path, &code);
    EXPECT_FALSE(reader) << c.what;
    EXPECT_EQ(code, c.code) << c.what << std::hex << " got " << code;
  }
  // A file that cannot be opened has a code of its own, apart from the short and malformed ones.
  int code = 0;
  EXPECT_FALSE(open_reader(dir.file("missing"), &code));
  EXPECT_EQ(code, LOCAL_E_NOT_OPEN);
}

// A legacy file without a duration in its head: the reader finds the last
// frame's marker from the end of the file, a block at a time, wherever it
// lies against the blocks' edges; it looks no further back than the last
// 32 MiB, and a file with no marker there is refused without reading it
// byte by byte (that took about 4 us a byte).
TEST(RecordReader, EndScanFindsTheLastFrameAcrossBlocksAndStaysBounded) {
  TempDir dir;
  // A payload with no marker in it (audio, as it is stored).
  auto unmarked = [](size_t n) {
    std::vector<uint8_t> p = marked_payload(n, 9);
    // Overwrites the marker that marked_payload put at the front; the rest of the payload has
    // none.
    p[0] = p[1] = p[2] = p[3] = 0xaa;
    return p;
  };
  const uint64_t block = 64 << 10;
  struct Case {
    int version;
    uint64_t from_end;  // bytes from the last marker to the end of the file
    uint64_t duration;  // 0: refused
  } cases[] = {
      {1, 64, 80},
      {1, block - 1, 80},
      {1, block + 1, 80},
      {2, block + 2, 80},
      {2, block + 3, 80},
      {1, block + 4, 80},
      {2, 2 * block - 2, 80},
      {2, 300000, 80},
      {1, (32 << 20) - 4, 80},   // the furthest the scan reaches
      {2, (32 << 20) + 64, 0},   // further back than it looks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("v" + std::to_string(c.version) + ", marker " + std::to_string(c.from_end) + " bytes from the end");
    // H is the size of a frame header: 12 bytes in version 1, 16 in version 2.
    const uint64_t H = c.version == 1 ? 12 : 16, last = 20;
    std::vector<Frame> frames = {{1, 5000, marked_payload(30, 1)}, {0, 5080, marked_payload(last, 2)}};
    // The filler sets the distance. For version 1 and 64 bytes from the end it is 64 - 20 - 12 =
    // 32 bytes: the marked payload of 20, the filler's header of 12 and its 32 bytes add up to 64.
    // The duration stays 80 because the filler's own time, 5090, belongs to a frame without a
    // marker.
    frames.push_back({2, 5090, unmarked(size_t(c.from_end - last - H))});
    const std::string path = dir.file("scan");
    spit(path, legacy_file(c.version, frames, 0));
    playback_head_info_ info{};
    int code = -1;
    auto reader = open_reader(path, &code, &info);
    if (c.duration == 0) {
      EXPECT_FALSE(reader);
      EXPECT_EQ(code, LOCAL_E_FORMAT);
      continue;
    }
    ASSERT_TRUE(reader) << std::hex << code;
    EXPECT_EQ(uint64_t(info.duration), c.duration);
  }
  // 4 MB after the first frame and no other marker: refused, and soon.
  const std::string path = dir.file("long");
  spit(path, legacy_file(2, {{1, 5000, marked_payload(30, 1)}, {2, 5010, unmarked(4 << 20)}}, 0));
  const auto started = std::chrono::steady_clock::now();
  int code = -1;
  EXPECT_FALSE(open_reader(path, &code));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(code, LOCAL_E_FORMAT);
  // At 4 us a byte, 4 MB would take about 17 seconds, so the limit tells the two ways of scanning
  // apart even on a slow machine.
  EXPECT_LT(seconds, 2.0) << "the end scan of 4 MB";
  std::printf("end scan of 4 MB: %.3f s\n", seconds);
}

TEST(RecordReader, LengthsFromTheFileAreChecked) {
  TempDir dir;
  const std::string path = dir.file("hostile");
  // A v3 file whose second frame claims 3 GB.
  {
    Recorder r(path);
    ASSERT_EQ(r.add(1, T0, marked_payload(40, 1)), 0);
    ASSERT_EQ(r.add(0, T0 + 40, marked_payload(40, 2)), 0);
    ASSERT_EQ(r.add(0, T0 + 80, marked_payload(40, 3)), 0);
    r.rec->uninit();
  }
  auto b = slurp(path);
  // The first record takes 16 + 40 = 56 bytes after the head, and a record's length field lies 12
  // bytes into it, so this is the second frame's length.
  put<uint32_t>(b, 224 + 56 + 12, 0xC0000000u);
  spit(path, b);
  auto reader = open_reader(path);
  ASSERT_TRUE(reader);
  Read f;
  EXPECT_TRUE(next(reader.get(), &f));
  // Opening still works, as head and index are intact; reading stops at the frame whose length
  // cannot be true.
  EXPECT_FALSE(next(reader.get(), &f));

  // A v2 trailer that points past the file is not believed.
  std::vector<Frame> frames = {{1, 0, marked_payload(20, 1)}, {0, 40, marked_payload(20, 2)}};
  auto v2 = legacy_file(2, frames, 1, "", "", 0, 0, true);
  // The last four bytes are the offset at which the frames end.
  put<uint32_t>(v2, v2.size() - 4, 0x7fffffffu);
  spit(path, v2);
  reader = open_reader(path);
  ASSERT_TRUE(reader);
  int n = 0;
  while (next(reader.get(), &f)) ++n;
  // Exactly the two frames: the trailer's own bytes must not be read as a third one.
  EXPECT_EQ(n, 2);
}

// Start and end time are equal here, which version 3 accepts; only an end before the start is
// refused.
TEST(RecordReader, OneFrameRecordingIsReadable) {
  TempDir dir;
  const std::string path = dir.file("one.zqv");
  {
    Recorder r(path);
    ASSERT_EQ(r.add(1, T0, marked_payload(64, 9)), 0);
    r.rec->uninit();
  }
  int code = -1;
  auto reader = open_reader(path, &code);
  ASSERT_TRUE(reader) << std::hex << code;
  Read f;
  ASSERT_TRUE(next(reader.get(), &f));
  EXPECT_EQ(f.payload, marked_payload(64, 9));
  EXPECT_FALSE(next(reader.get(), &f));
}

TEST(RecordReader, Version3SeekUsesTheIndex) {
  TempDir dir;
  const std::string path = dir.file("seek.zqv");
  std::vector<uint64_t> offsets;
  {
    Recorder r(path);
    // Offsets count from the end of the head. A payload of 28 bytes needs no padding, so each
    // record takes 44 bytes.
    uint64_t at = 0;
    for (uint64_t t = 0; t <= 20000; t += 500) {
      // The key frame at 20000 comes only 2000 ms after the index entry at 18000 and so gets none
      // of its own; a seek to the end must land on 18000.
      const bool key = t % 3000 == 0 || t == 20000;
      offsets.push_back(at);
      ASSERT_EQ(r.add(key ? 1 : 0, T0 + t, marked_payload(28, uint8_t(t))), 0);
      at += 16 + 28;
    }
    r.rec->uninit();
  }
  auto reader = open_reader(path);
  ASSERT_TRUE(reader);
  // Index entries every 3000 ms: 0, 3000, ..., 18000 (7 entries).
  EXPECT_TRUE(reader->seek(50));  // 10000 / 3000 = entry 3, the key frame at 9000
  // Frame 18 of the file: 224 + 18 * 44 = 1016.
  EXPECT_EQ(reader->position(), 224 + offsets[9000 / 500]);
  EXPECT_TRUE(reader->seek(100));  // entry 6: 18000
  EXPECT_EQ(reader->position(), 224 + offsets[18000 / 500]);
  EXPECT_FALSE(reader->seek(-1));
  EXPECT_FALSE(reader->seek(100.5));
  Read f;
  // The two refused seeks left the position alone, so reading goes on at 18000.
  ASSERT_TRUE(next(reader.get(), &f));
  EXPECT_EQ(uint64_t(f.time), 18000u);
}

TEST(RecordReader, HeadTimesNearTheTopOfTheRangeSeekInsideTheFile) {
  // A head whose end time is the largest value: the duration is near 2^64 ms,
  // and a share of it must still be a time, not an overflowed conversion.
  TempDir dir;
  const std::string path = dir.file("far.zqv");
  {
    Recorder r(path);
    for (uint64_t t = 0; t <= 6000; t += 1000)
      ASSERT_EQ(r.add(t % 3000 == 0 ? 1 : 0, T0 + t, marked_payload(28, uint8_t(t / 1000))), 0);
    r.rec->uninit();
  }
  auto b = slurp(path);
  // Offset 76 holds the head's end time; the start time before it stays as recorded.
  put<uint64_t>(b, 76, ~uint64_t(0));
  spit(path, b);
  auto reader = open_reader(path);
  ASSERT_TRUE(reader);
  // The index has entries for 0, 3000 and 6000 only, so half of this huge duration already lies
  // far past the last of them.
  for (double p : {100.0, 99.99999999999999, 50.0}) {
    EXPECT_TRUE(reader->seek(p)) << p;
    Read f;
    ASSERT_TRUE(next(reader.get(), &f)) << p;
    EXPECT_EQ(f.time, 6000u) << p;  // the last index entry
  }

  // The same seek through the player, pulling frames without callbacks. Whether a frame comes out
  // is left open; one that does is the caller's to free.
  local_playback_t* pb = local_playback_t::create();
  ASSERT_EQ(pb->init(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, PLAYBACK_PULL),
            0);
  pb->set_position(100);
  playback_frame_info_ f;
  if (pb->get_one_frame(&f)) std::free(f.data);
  pb->uninit();
  pb->release();
}

}  // namespace
