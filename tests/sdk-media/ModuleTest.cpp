/*
 * Drives the media classes from outside, by looking up their tables under uid strings and by
 * calling objects through handles that create, retain and release them. One test follows the links
 * between registered tables, one decodes a frame and writes a snapshot of it, and one records a
 * two-frame file and pulls it back. The tests share no state of their own, and files go to a
 * TempDir.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "codec/bitmap_r.h"
#include "codec/codec_placeholders.h"
#include "codec/codec_video_r.h"
#include "peers/MediaClips.h"
#include "utility/local_capture_r.h"
#include "utility/local_playback_r.h"
#include "utility/local_record_r.h"

namespace {

TEST(MediaModules, EveryTableIsRegisteredWithItsObjectTable) {
  // Registered by static initialisation (sdk_init registers them again).
  const char* uids[] = {"uid.impl.bitmap.rgb", "uid.impl.bitmap.yuv", "uid.impl.codec.video",
                        "uid.impl.codec.video_player", "uid.impl.codec.audio",
                        "uid.impl.codec.audio_collector", "uid.impl.codec.audio_player",
                        "uid.impl.utility.local_record", "uid.impl.utility.local_playback",
                        "uid.impl.utility.local_capture"};
  for (const char* uid : uids) {
    vtbl_m* slot = nullptr;
    vtbl_m* table = bio_query_interface(uid, &slot);
    // Has to stop the test, because the next checks read through this pointer.
    ASSERT_NE(table, nullptr) << uid;
    EXPECT_STREQ(table->uid, uid);
    // The links run both ways: next leads from a module's table to its object table, whose owner
    // leads back. The module's table is its own owner.
    EXPECT_EQ(table->owner, table) << uid;
    ASSERT_NE(table->next, nullptr) << uid;
    EXPECT_STREQ(table->next->uid, "uid.brantwick.object") << uid;
    EXPECT_EQ(table->next->owner, table) << uid;
  }
  EXPECT_EQ(bitmap_r::object_vtbl()->uid, std::string("uid.brantwick.object"));
  EXPECT_EQ(static_cast<vtbl_m*>(codec_video_r::object_vtbl()), codec_video_r::vtbl()->next);
}

TEST(MediaModules, DecodeAndSnapshotThroughTheHandles) {
  codec_video_r dec;
  ASSERT_TRUE(dec.x_new_instance());
  EXPECT_EQ(dec->init(), 0);
  yuv_r pic;
  ASSERT_TRUE(pic.x_new_instance());
  const auto& frame = peers::MediaClips::cif().frames[0];
  ASSERT_EQ(dec->decode(pic, frame.data(), int(frame.size())), 0);
  EXPECT_EQ(pic->width(), 352);
  EXPECT_EQ(pic->height(), 288);
  TempDir dir;
  const std::string path = dir.file("snap.png");
  EXPECT_EQ(local_capture_r::capture(path.c_str(), &pic, BITMAP_FORMAT_XRGB32), 0);
  // A 14-byte file header, a 40-byte info header and 4 bytes a pixel make 405558, so the .png name
  // does not choose the format.
  EXPECT_EQ(std::filesystem::file_size(path), 54u + 352u * 288u * 4u);
  // Taken before the release below empties the handle: the count goes 1, 2, 1, and this pointer
  // drops the last reference.
  yuv_t* raw = pic.x_self();
  EXPECT_EQ(pic.retain(), 2);
  EXPECT_EQ(pic.release(), 1);  // the handle is emptied, the object lives on
  EXPECT_FALSE(pic.x_valid());
  EXPECT_EQ(raw->release(), 0);
  EXPECT_EQ(dec.release(), 0);
}

TEST(MediaModules, RecordAndPlayThroughTheHandles) {
  TempDir dir;
  const std::string path = dir.file("h.zqv");
  local_record_r rec;
  ASSERT_TRUE(rec.x_new_instance());
  _LOCAL_RECORD_PARAM_INL p{};
  std::snprintf(p.path, sizeof(p.path), "%s", path.c_str());
  ASSERT_EQ(rec->init(p), 0);
  std::vector<uint8_t> data(16 + 8, 0);
  data[16 + 3] = 1;
  PROTO_FRAME_DATA_ f{};
  f.frame_type = 1;
  f.time_ms = 1000;
  f.length = uint32_t(data.size());
  f.data = data.data();
  uint32_t secs = 0;
  ASSERT_EQ(rec->record(&f, &secs), 0);
  f.frame_type = 0;
  f.time_ms = 1040;
  ASSERT_EQ(rec->record(&f, &secs), 0);
  ASSERT_EQ(rec->uninit(), 0);
  rec.release();

  local_playback_r pb;
  ASSERT_TRUE(pb.x_new_instance());
  uint64_t duration = 0;
  ASSERT_EQ(pb->init(path.c_str(), nullptr, nullptr, &duration, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, PLAYBACK_PULL),
            0);
  // Times count from the first frame: 1040 - 1000.
  EXPECT_EQ(duration, 40u);
  playback_frame_info_ fr;
  int n = 0;
  while (pb->get_one_frame(&fr)) {
    // The caller owns the bytes of each pulled frame.
    std::free(fr.data);
    ++n;
  }
  EXPECT_EQ(n, 2);
  EXPECT_EQ(pb->uninit(), 0);
  pb.release();

  // The modules without work answer as they should.
  vtbl_m* slot = nullptr;
  auto* vp = static_cast<video_player_vtbl_m*>(bio_query_interface("uid.impl.codec.video_player", &slot));
  ASSERT_NE(vp, nullptr);
  EXPECT_EQ(vp->init(nullptr), 0);
  EXPECT_EQ(vp->get_buffer_size(nullptr), 0);
}

}  // namespace
