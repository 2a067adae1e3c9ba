#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "codec/codec_entry.h"
#include "codec/codec_error.h"
#include "codec/codec_video_t.h"
#include "peers/MediaClips.h"

using peers::MediaClips;

namespace {

struct Planes {
  int w = 0, h = 0;
  std::vector<uint8_t> y, u, v;
};

Planes copy_planes(int w, int h, const uint8_t* y, int ys, const uint8_t* u, int us,
                   const uint8_t* v, int vs) {
  Planes p;
  p.w = w;
  p.h = h;
  for (int r = 0; r < h; ++r) p.y.insert(p.y.end(), y + size_t(r) * ys, y + size_t(r) * ys + w);
  for (int r = 0; r < h / 2; ++r) {
    p.u.insert(p.u.end(), u + size_t(r) * us, u + size_t(r) * us + w / 2);
    p.v.insert(p.v.end(), v + size_t(r) * vs, v + size_t(r) * vs + w / 2);
  }
  return p;
}

// libavcodec's own decode of the clip, frame by frame.
std::vector<Planes> reference_decode(const MediaClips::VideoClip& clip) {
  std::vector<Planes> out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_open2(ctx, codec, nullptr);
  AVFrame* f = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  for (const auto& fr : clip.frames) {
    std::vector<uint8_t> padded(fr.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), fr.data(), fr.size());
    pkt->data = padded.data();
    pkt->size = int(fr.size());
    avcodec_send_packet(ctx, pkt);
    while (avcodec_receive_frame(ctx, f) == 0)
      out.push_back(copy_planes(f->width, f->height, f->data[0], f->linesize[0], f->data[1],
                                f->linesize[1], f->data[2], f->linesize[2]));
  }
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&ctx);
  return out;
}

// Splits an Annex B access unit into its NAL units (start codes kept).
std::vector<std::vector<uint8_t>> split_nals(const std::vector<uint8_t>& au) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= au.size(); ++i)
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      starts.push_back(i > 0 && au[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  std::vector<std::vector<uint8_t>> nals;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : au.size();
    nals.emplace_back(au.begin() + long(starts[k]), au.begin() + long(end));
  }
  return nals;
}

int nal_type(const std::vector<uint8_t>& nal) {
  const size_t at = nal[2] == 1 ? 3 : 4;
  return nal[at] & 0x1f;
}

class VideoDecoder : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(video_decoder_open(1, &handle), 0); }
  void TearDown() override {
    if (handle) {
      video_decoder_close(handle);
      proxy_obj_free(handle);
    }
  }
  int decode(const std::vector<uint8_t>& data, yuv_t** pic) {
    return video_decoder_decode(handle, data.data(), uint32_t(data.size()), pic);
  }
  // Frames [first, last) of the clip decode to libavcodec's own planes.
  void expect_clip_decodes(const MediaClips::VideoClip& clip, const std::vector<Planes>& ref, size_t first,
                           size_t last) {
    for (size_t i = first; i < last; ++i) {
      yuv_t* pic = nullptr;
      ASSERT_EQ(decode(clip.frames[i], &pic), 0) << i;
      YUV_PICTURE info;
      ASSERT_EQ(yuv_picture_info(pic, &info), 0);
      const Planes got = copy_planes(info.width, info.height, info.ydata, info.ystripe, info.udata,
                                     info.ustripe, info.vdata, info.vstripe);
      EXPECT_EQ(got.y, ref[i].y) << i;
      yuv_picture_release(pic);
    }
  }
  proxy_obj_t* handle = nullptr;
};

TEST_F(VideoDecoder, PlanesMatchLibavcodecOwnDecode) {
  for (const MediaClips::VideoClip* clip : {&MediaClips::cif(), &MediaClips::hd720()}) {
    ASSERT_FALSE(clip->frames.empty());
    const std::vector<Planes> ref = reference_decode(*clip);
    ASSERT_EQ(ref.size(), clip->frames.size());
    for (size_t i = 0; i < clip->frames.size(); ++i) {
      yuv_t* pic = nullptr;
      ASSERT_EQ(decode(clip->frames[i], &pic), 0) << "frame " << i;
      YUV_PICTURE info;
      ASSERT_EQ(yuv_picture_info(pic, &info), 0);
      EXPECT_EQ(int(info.width), clip->width);
      EXPECT_EQ(int(info.height), clip->height);
      EXPECT_GE(int(info.ystripe), clip->width);
      const Planes got = copy_planes(info.width, info.height, info.ydata, info.ystripe,
                                     info.udata, info.ustripe, info.vdata, info.vstripe);
      EXPECT_EQ(got.y, ref[i].y) << "frame " << i;
      EXPECT_EQ(got.u, ref[i].u) << "frame " << i;
      EXPECT_EQ(got.v, ref[i].v) << "frame " << i;
      EXPECT_EQ(yuv_picture_release(pic), 0);
    }
    // A fresh decoder per clip: close this one and open the next.
    video_decoder_close(handle);
    proxy_obj_free(handle);
    ASSERT_EQ(video_decoder_open(2, &handle), 0);
  }
}

TEST_F(VideoDecoder, APictureStillHeldIsNeverTheOneTheNextDecodeFills) {
  // Pictures released before the next decode may come back as the same
  // object; one the caller still holds keeps its own record.
  const auto& clip = MediaClips::cif();
  ASSERT_GE(clip.frames.size(), 4u);
  yuv_t* first = nullptr;
  ASSERT_EQ(decode(clip.frames[0], &first), 0);
  YUV_PICTURE kept;
  ASSERT_EQ(yuv_picture_info(first, &kept), 0);
  yuv_t* second = nullptr;
  ASSERT_EQ(decode(clip.frames[1], &second), 0);
  EXPECT_NE(second, first);
  YUV_PICTURE again;
  ASSERT_EQ(yuv_picture_info(first, &again), 0);
  EXPECT_EQ(std::memcmp(&again, &kept, sizeof kept), 0) << "the held picture was refilled";
  EXPECT_EQ(yuv_picture_release(first), 0);
  EXPECT_EQ(yuv_picture_release(second), 0);
  // Released one at a time, the pictures that follow decode as ever.
  for (size_t i = 2; i < 4; ++i) {
    yuv_t* pic = nullptr;
    ASSERT_EQ(decode(clip.frames[i], &pic), 0);
    YUV_PICTURE info;
    ASSERT_EQ(yuv_picture_info(pic, &info), 0);
    EXPECT_EQ(int(info.width), clip.width);
    EXPECT_TRUE(info.ydata != nullptr);  // a packed record: no reference to its field
    EXPECT_EQ(yuv_picture_release(pic), 0);
  }
}

TEST_F(VideoDecoder, EntryPointArgumentCodes) {
  proxy_obj_t* other = reinterpret_cast<proxy_obj_t*>(1);
  EXPECT_EQ(video_decoder_open(3, &other), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(video_decoder_open(0, &other), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(video_decoder_open(1, nullptr), ZQ_E_BAD_ARGUMENT);

  const auto& frame = MediaClips::cif().frames[0];
  yuv_t* pic = reinterpret_cast<yuv_t*>(1);
  EXPECT_EQ(video_decoder_decode(handle, frame.data(), 0, &pic), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(video_decoder_decode(handle, nullptr, 10, &pic), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(video_decoder_decode(nullptr, frame.data(), 10, &pic), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(video_decoder_decode(handle, frame.data(), 10, nullptr), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(yuv_picture_info(nullptr, nullptr), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(yuv_picture_release(nullptr), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(video_decoder_close(nullptr), ZQ_E_BAD_ARGUMENT);
}

TEST_F(VideoDecoder, ClosedHandleIsEmptyAndMakesNoPicture) {
  ASSERT_EQ(video_decoder_close(handle), 0);
  EXPECT_EQ(video_decoder_close(handle), ZQ_E_EMPTY_HANDLE);
  yuv_t* pic = reinterpret_cast<yuv_t*>(1);
  // The leak checker of the sanitizer build sees a picture made and dropped here.
  EXPECT_EQ(decode(MediaClips::cif().frames[0], &pic), ZQ_E_EMPTY_HANDLE);
  EXPECT_EQ(pic, nullptr);
}

TEST_F(VideoDecoder, ParameterSetsAloneGiveNoPictureThenTheKeyFrameDecodes) {
  const auto nals = split_nals(MediaClips::cif().frames[0]);
  std::vector<uint8_t> params, slices;
  for (const auto& n : nals) {
    const int t = nal_type(n);
    auto& to = (t == 7 || t == 8) ? params : slices;
    to.insert(to.end(), n.begin(), n.end());
  }
  ASSERT_FALSE(params.empty());
  yuv_t* pic = reinterpret_cast<yuv_t*>(1);
  EXPECT_EQ(decode(params, &pic), ZQ_E_DECODE_FAILED);
  EXPECT_EQ(pic, nullptr);
  ASSERT_EQ(decode(slices, &pic), 0);
  EXPECT_EQ(pic->width(), 352);
  yuv_picture_release(pic);
}

TEST_F(VideoDecoder, GarbageFailsAndTheDecoderStaysUsable) {
  std::vector<uint8_t> junk(4000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
  std::vector<uint8_t> fake_nal = {0, 0, 0, 1, 0x65, 0xff, 0xff, 0xff};
  yuv_t* pic = nullptr;
  EXPECT_EQ(decode(junk, &pic), ZQ_E_DECODE_FAILED);
  EXPECT_EQ(decode(fake_nal, &pic), ZQ_E_DECODE_FAILED);
  EXPECT_EQ(pic, nullptr);
  const auto& clip = MediaClips::cif();
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(decode(clip.frames[i], &pic), 0) << i;
    yuv_picture_release(pic);
  }
}

TEST(VideoCodec, DecodeIntoAnEmptyArgumentEmptiesThePicture) {
  codec_video_t* dec = codec_video_t::create();
  ASSERT_EQ(dec->init(), 0);
  yuv_t* pic = yuv_t::create();
  pic->alloc_pic(4, 4, 4, 2);
  EXPECT_EQ(dec->decode(pic, nullptr, 5), CODEC_E_ARGUMENT);
  EXPECT_EQ(pic->width(), 0);
  EXPECT_EQ(pic->ydata(), nullptr);
  EXPECT_EQ(pic->x_count(), 1);
  pic->release();
  dec->release();
}

TEST(VideoCodec, EncodeNeedsItsEncoderAndAWholePicture) {
  codec_video_t* enc = codec_video_t::create();
  const std::vector<uint8_t> img = MediaClips::pattern(176, 144, 3);
  uint8_t* out = nullptr;
  int n = 0;
  EXPECT_EQ(enc->encode(&out, &n, img.data(), int(img.size()), 176, 144, 200000),
            CODEC_E_ARGUMENT);
  ASSERT_EQ(enc->init2(0, 0), 0);
  EXPECT_EQ(enc->encode(&out, &n, img.data(), int(img.size()) - 1, 176, 144, 200000),
            CODEC_E_SHORT_INPUT);
  EXPECT_EQ(enc->encode(&out, &n, img.data(), int(img.size()), 0, 144, 200000), CODEC_E_ARGUMENT);
  ASSERT_EQ(enc->encode(&out, &n, img.data(), int(img.size()), 176, 144, 400000), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_GT(n, 0);

  // The encoded picture decodes back to the pattern, within coding loss.
  codec_video_t* dec = codec_video_t::create();
  ASSERT_EQ(dec->init(), 0);
  yuv_t* pic = yuv_t::create();
  ASSERT_EQ(dec->decode(pic, out, n), 0);
  ASSERT_EQ(pic->width(), 176);
  long diff = 0;
  for (int r = 0; r < 144; ++r)
    for (int c = 0; c < 176; ++c)
      diff += std::abs(int(pic->ydata()[r * pic->ystripe() + c]) - int(img[size_t(r) * 176 + c]));
  EXPECT_LT(double(diff) / (176 * 144), 6.0);
  pic->release();
  dec->release();
  enc->release();
}

}  // namespace

namespace {

// Annex B H.264 written bit by bit: a baseline sequence of w x h macroblocks,
// its picture parameters and an IDR slice whose first macroblocks are
// intra 16x16 DC blocks without residual (the rest of the picture is missing).
class BitWriter {
public:
  void u(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
  }
  void ue(uint32_t v) {
    const uint64_t x = uint64_t(v) + 1;
    int n = 0;
    while ((x >> (n + 1)) != 0) ++n;
    u(0, n);
    for (int i = n; i >= 0; --i) bit(unsigned((x >> i) & 1));
  }
  void se(int32_t v) { ue(v <= 0 ? uint32_t(-2 * int64_t(v)) : uint32_t(2 * int64_t(v) - 1)); }
  // rbsp trailing bits, then emulation prevention, behind a start code.
  std::vector<uint8_t> nal(uint8_t header) {
    bit(1);
    while (n_ % 8) bit(0);
    std::vector<uint8_t> out = {0, 0, 0, 1, header};
    int zeros = 0;
    for (uint8_t b : bytes_) {
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

private:
  void bit(unsigned b) {
    if (n_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> (n_ % 8));
    ++n_;
  }
  std::vector<uint8_t> bytes_;
  size_t n_ = 0;
};

// The sequence parameters a handmade stream declares.
struct Sequence {
  uint32_t mbs_wide = 22, mbs_high = 18;
  uint32_t profile = 66;   // baseline
  bool chroma_fields = false; // the colour format fields the high profiles carry
  uint32_t refs = 1;
  uint32_t held_back = 0;  // pictures held back before they are shown (0: not said)
};

std::vector<uint8_t> handmade_stream(const Sequence& q, int blocks) {
  BitWriter sps;
  sps.u(q.profile, 8);
  sps.u(0xc0, 8); // constraint sets 0 and 1
  sps.u(51, 8);   // level 5.1
  sps.ue(0);      // sps id
  if (q.chroma_fields) {
    sps.ue(1);   // 4:2:0
    sps.ue(0);   // 8-bit luma
    sps.ue(0);   // 8-bit chroma
    sps.u(0, 1); // no transform bypass
    sps.u(0, 1); // no scaling matrices
  }
  sps.ue(0);      // log2_max_frame_num - 4
  sps.ue(2);      // picture order count type 2
  sps.ue(q.refs); // reference frames
  sps.u(0, 1);    // no gaps
  sps.ue(q.mbs_wide - 1);
  sps.ue(q.mbs_high - 1);
  sps.u(1, 1); // frames only
  sps.u(1, 1); // direct 8x8 inference
  sps.u(0, 1); // no cropping
  sps.u(q.held_back ? 1 : 0, 1); // usability information
  if (q.held_back) {
    sps.u(0, 5); // no aspect, overscan, signal type, chroma location nor timing
    sps.u(0, 2); // no hypothetical decoder parameters
    sps.u(0, 1); // no picture structure
    sps.u(1, 1); // stream restrictions:
    sps.u(1, 1); // motion vectors over picture boundaries
    sps.ue(0);
    sps.ue(0);
    sps.ue(16);
    sps.ue(16);
    sps.ue(q.held_back); // pictures reordered
    sps.ue(16);          // pictures buffered
  }
  BitWriter pps;
  pps.ue(0);
  pps.ue(0);
  pps.u(0, 1); // CAVLC
  pps.u(0, 1);
  pps.ue(0); // one slice group
  pps.ue(0);
  pps.ue(0);
  pps.u(0, 1);
  pps.u(0, 2);
  pps.se(0);
  pps.se(0);
  pps.se(0);
  pps.u(1, 1); // deblocking control present
  pps.u(0, 1);
  pps.u(0, 1);
  BitWriter idr;
  idr.ue(0);   // first macroblock
  idr.ue(7);   // I slice
  idr.ue(0);   // pps id
  idr.u(0, 4); // frame number
  idr.ue(0);   // idr id
  idr.u(0, 1); // no_output_of_prior_pics
  idr.u(0, 1); // long-term reference
  idr.se(0);   // qp delta
  idr.ue(1);   // deblocking off
  for (int i = 0; i < blocks; ++i) {
    idr.ue(3); // I16x16, DC prediction, no coded block pattern
    idr.ue(0); // chroma DC prediction
    idr.se(0); // qp delta
    idr.u(1, 1); // luma DC: no coefficients
  }
  std::vector<uint8_t> out = sps.nal(0x67);
  for (const auto& part : {pps.nal(0x68), idr.nal(0x65)}) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A P frame of the handmade stream's sequence in which every macroblock is
// skipped: a dozen bytes that make the decoder keep one more picture.
std::vector<uint8_t> handmade_skip_frame(const Sequence& q, uint32_t frame_num) {
  BitWriter p;
  p.ue(0);                   // first macroblock
  p.ue(5);                   // P slice
  p.ue(0);                   // pps id
  p.u(frame_num & 15, 4);    // frame number
  p.u(0, 1);                 // no reference count override
  p.u(0, 1);                 // no list modification
  p.u(0, 1);                 // sliding window marking
  p.se(0);                   // qp delta
  p.ue(1);                   // deblocking off
  p.ue(q.mbs_wide * q.mbs_high); // every macroblock skipped
  return p.nal(0x41);
}

std::vector<uint8_t> handmade_stream(uint32_t mbs_wide, uint32_t mbs_high, int blocks) {
  Sequence q;
  q.mbs_wide = mbs_wide;
  q.mbs_high = mbs_high;
  return handmade_stream(q, blocks);
}

}  // namespace

// Peak resident memory (the kernel's high-water mark, reset by
// reset_peak_rss); the sanitizers' own memory makes it meaningless there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZQ_NO_RSS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZQ_NO_RSS 1
#endif

size_t peak_rss() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
  return 0;
}

bool reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

// A stream of a few dozen bytes declares its picture size: one above the
// decoder's bound fails before the picture is allocated, one within it
// decodes, and the decoder goes on with the next stream.
TEST_F(VideoDecoder, DeclaredPictureSizeIsBounded) {
  struct Case {
    uint32_t mbs_wide, mbs_high;
    bool decodes;
  } const cases[] = {
      {120, 68, true},   // 1920 x 1088
      {256, 144, true},  // 4096 x 2304, the bound
      {257, 144, false},
      {256, 145, false},
      {512, 512, false}, // 8192 x 8192
      {1000, 500, false},
  };
  for (const Case& c : cases) {
    // A fresh decoder: no size of an earlier stream to fall back on.
    video_decoder_close(handle);
    proxy_obj_free(handle);
    ASSERT_EQ(video_decoder_open(1, &handle), 0);
    const std::vector<uint8_t> stream = handmade_stream(c.mbs_wide, c.mbs_high, 8);
    ASSERT_LT(stream.size(), 64u);
#ifndef ZQ_NO_RSS
    const bool measured = reset_peak_rss();
#else
    const bool measured = false;
#endif
    const size_t before = peak_rss();
    yuv_t* pic = reinterpret_cast<yuv_t*>(1);
    const int rc = decode(stream, &pic);
    const size_t growth = peak_rss() > before ? peak_rss() - before : 0;
    if (c.decodes) {
      ASSERT_EQ(rc, 0) << c.mbs_wide << "x" << c.mbs_high;
      EXPECT_EQ(pic->width(), int(c.mbs_wide * 16));
      EXPECT_EQ(pic->height(), int(c.mbs_high * 16));
      yuv_picture_release(pic);
    } else {
      EXPECT_EQ(rc, ZQ_E_DECODE_FAILED) << c.mbs_wide << "x" << c.mbs_high;
      EXPECT_EQ(pic, nullptr);
      if (pic && pic != reinterpret_cast<yuv_t*>(1)) yuv_picture_release(pic);
      if (measured) {
        EXPECT_LT(growth, size_t(32) << 20) << c.mbs_wide << "x" << c.mbs_high;
      }
    }
    // The next stream decodes as before.
    const auto& frame = MediaClips::cif().frames[0];
    ASSERT_EQ(decode(frame, &pic), 0) << c.mbs_wide << "x" << c.mbs_high;
    EXPECT_EQ(pic->width(), 352);
    yuv_picture_release(pic);
  }
}

// A packet whose sequence is refused changes nothing of the stream decoded
// before it; the frames after it were coded against it, so they are dropped
// up to the next key frame, from which the stream goes on as it was.
TEST_F(VideoDecoder, RefusedSequenceDropsItsGroupAndLeavesTheStreamAsItWas) {
  const auto& clip = MediaClips::cif();
  const std::vector<Planes> ref = reference_decode(clip);
  // The refused packet comes before the first frame that is no key frame.
  const size_t after = size_t(std::find(clip.key.begin(), clip.key.end(), false) - clip.key.begin());
  const size_t next = size_t(std::find(clip.key.begin() + long(after), clip.key.end(), true) - clip.key.begin());
  ASSERT_LT(next, clip.frames.size());
  expect_clip_decodes(clip, ref, 0, after);
  yuv_t* pic = reinterpret_cast<yuv_t*>(1);
  EXPECT_EQ(decode(handmade_stream(512, 512, 8), &pic), ZQ_E_DECODE_FAILED);
  EXPECT_EQ(pic, nullptr);
  for (size_t i = after; i < next; ++i) {
    pic = reinterpret_cast<yuv_t*>(1);
    EXPECT_EQ(decode(clip.frames[i], &pic), ZQ_E_DECODE_FAILED) << i;
    EXPECT_EQ(pic, nullptr) << i;
  }
  expect_clip_decodes(clip, ref, next, next + 3);
}

// The sequence parameters are read as the decoder reads them, whatever the
// profile: the colour format fields of profile 144 and the high profiles
// are read, and the profiles without them (134, 135, 139) are read without.
// What the decoder would pay for is bounded on each side, per picture, and
// for the pictures a stream keeps for reference; a stream refused is
// refused before the decoder sees it, and the stream before it goes on.
TEST_F(VideoDecoder, SequenceShapesAreReadAsTheDecoderReadsThemAndBounded) {
  struct Case {
    const char* what;
    Sequence q;
    bool decodes;
  } const cases[] = {
      {"profile 144 of 16000 x 15984 with its colour format", {1000, 999, 144, true, 1}, false},
      {"profile 144 of 352 x 288 with its colour format", {22, 18, 144, true, 1}, true},
      {"high profile of 1920 x 1088", {120, 68, 100, true, 1}, true},
      {"profile 139 of 8192 x 8192 without colour format", {512, 512, 139, false, 1}, false},
      {"profile 134 of 352 x 288 without colour format", {22, 18, 134, false, 1}, true},
      {"8192 x 1152: the pixels of the bound, twice its width", {512, 72, 66, false, 1}, false},
      {"36864 x 256", {2304, 16, 66, false, 1}, false},
      {"256 x 4112: one row of blocks past the height", {16, 257, 66, false, 1}, false},
      {"4096 x 2304 keeping 16 pictures for reference", {256, 144, 66, false, 16}, false},
      {"4096 x 2304 keeping 3", {256, 144, 66, false, 3}, true},
      {"1920 x 1088 keeping 16", {120, 68, 66, false, 16}, true},
  };
  const auto& clip = MediaClips::cif();
  const std::vector<Planes> ref = reference_decode(clip);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    video_decoder_close(handle);
    proxy_obj_free(handle);
    ASSERT_EQ(video_decoder_open(1, &handle), 0);
    const std::vector<uint8_t> stream = handmade_stream(c.q, 8);
    yuv_t* pic = nullptr;
    if (!c.decodes) {
      // Refused while another stream plays: that one goes on.
      ASSERT_EQ(decode(clip.frames[0], &pic), 0);
      yuv_picture_release(pic);
    }
#ifndef ZQ_NO_RSS
    const bool measured = reset_peak_rss();
#else
    const bool measured = false;
#endif
    const size_t before = peak_rss();
    pic = reinterpret_cast<yuv_t*>(1);
    const int rc = decode(stream, &pic);
    if (c.decodes) {
      EXPECT_EQ(rc, 0);
      if (rc != 0) continue;
      EXPECT_EQ(pic->width(), int(c.q.mbs_wide * 16));
      EXPECT_EQ(pic->height(), int(c.q.mbs_high * 16));
      yuv_picture_release(pic);
      continue;
    }
    EXPECT_EQ(rc, ZQ_E_DECODE_FAILED);
    EXPECT_EQ(pic, nullptr);
    // Frames that would each be kept for reference cost nothing either.
    for (uint32_t f = 1; f <= 20; ++f) {
      pic = nullptr;
      if (decode(handmade_skip_frame(c.q, f), &pic) == 0) yuv_picture_release(pic);
    }
    const size_t growth = peak_rss() > before ? peak_rss() - before : 0;
    if (measured) EXPECT_LT(growth, size_t(16) << 20);
    // The stream that played goes on from its next key frame (the skip
    // frames above were read against its own parameters).
    expect_clip_decodes(clip, ref, 0, 3);
  }
}

// A stream whose key frames keep changing the picture size makes the
// decoder build its tables again each time: a change is taken now and then
// (a stream that switches size once goes on at once), not at every packet.
TEST_F(VideoDecoder, PictureSizeChangesAreTakenNowAndThenNotPerPacket) {
  int changes = 0, last_width = 0;
  for (int i = 0; i < 40; ++i) {
    yuv_t* pic = nullptr;
    const uint32_t mbs_wide = i % 2 ? 43 : 44; // 688 and 704 wide
    if (decode(handmade_stream(mbs_wide, 36, 8), &pic) != 0) continue;
    if (last_width != 0 && pic->width() != last_width) ++changes;
    last_width = pic->width();
    yuv_picture_release(pic);
  }
  EXPECT_GE(changes, 1);
  EXPECT_LE(changes, int(codec_video_t::k_size_changes));
  // After enough packets (here delimiters alone), another size is taken.
  const std::vector<uint8_t> delimiter = {0, 0, 0, 1, 0x09, 0xf0};
  for (uint32_t i = 0; i < codec_video_t::k_packets_per_size_change * codec_video_t::k_size_changes; ++i) {
    yuv_t* pic = nullptr;
    if (decode(delimiter, &pic) == 0) yuv_picture_release(pic);
  }
  yuv_t* pic = nullptr;
  ASSERT_EQ(decode(MediaClips::cif().frames[0], &pic), 0);
  EXPECT_EQ(pic->width(), 352);
  yuv_picture_release(pic);
}

// Pictures a stream makes the decoder hold back before they are shown cost
// as those kept for reference do: with one reference picture but 16 held
// back, 12 skipped frames of 4096 x 2304 hold no more than the bound.
TEST_F(VideoDecoder, PicturesHeldBackBeforeShownStayWithinTheBound) {
  Sequence q;
  q.mbs_wide = 256;
  q.mbs_high = 144;
  q.held_back = 16;
#ifndef ZQ_NO_RSS
  const bool measured = reset_peak_rss();
#else
  const bool measured = false;
#endif
  const size_t before = peak_rss();
  yuv_t* pic = nullptr;
  int shown = 0;
  if (decode(handmade_stream(q, 8), &pic) == 0) {
    ++shown;
    yuv_picture_release(pic);
  }
  // The decoder's own count of the bytes its pictures hold, read between
  // decodes (under the sanitizers too).
  const auto* dec = static_cast<const codec_video_t*>(handle->get_obj());
  int64_t most_held = dec->x_held_bytes();
  for (uint32_t f = 1; f <= 12; ++f) {
    pic = nullptr;
    if (decode(handmade_skip_frame(q, f), &pic) == 0) {
      ++shown;
      yuv_picture_release(pic);
    }
    most_held = std::max(most_held, dec->x_held_bytes());
  }
  EXPECT_GT(most_held, codec_video_t::k_max_held_bytes / 2) << "the stream made the decoder hold little";
  EXPECT_LE(most_held, codec_video_t::k_max_held_bytes);
  const size_t growth = peak_rss() > before ? peak_rss() - before : 0;
  if (measured) {
    EXPECT_LT(growth, size_t(codec_video_t::k_max_held_bytes) * 3 / 2)
        << growth / (1 << 20) << " MB, " << shown << " pictures shown";
  }
  // The decoder goes on with a stream of its own.
  video_decoder_close(handle);
  proxy_obj_free(handle);
  ASSERT_EQ(video_decoder_open(1, &handle), 0);
  ASSERT_EQ(decode(MediaClips::cif().frames[0], &pic), 0);
  EXPECT_EQ(pic->width(), 352);
  yuv_picture_release(pic);
}

namespace {

// A decoder closed for a new picture size that cannot be opened again is
// not lost for the session: the next key frame tries again (a frame no
// fresh decoder could start from does not), and the stream goes on.
TEST(VideoCodec, AFailedReopenForANewSizeIsTriedAgainAtTheNextKeyFrame) {
  codec_video_t* dec = codec_video_t::create();
  ASSERT_EQ(dec->init(), 0);
  yuv_t* pic = yuv_t::create();
  auto decode = [&](const std::vector<uint8_t>& b) { return dec->decode(pic, b.data(), int(b.size())); };
  ASSERT_EQ(decode(MediaClips::cif().frames[0]), 0);
  EXPECT_EQ(pic->width(), 352);
  Sequence q;
  q.mbs_wide = 44;
  q.mbs_high = 36;
  const std::vector<uint8_t> key = handmade_stream(q, 8);
  dec->x_fail_opens(2);
  EXPECT_NE(decode(key), 0);                        // the size changes; the open fails
  EXPECT_NE(decode(handmade_skip_frame(q, 1)), 0);  // not a key frame: not tried
  EXPECT_NE(decode(key), 0);                        // tried, and fails once more
  ASSERT_EQ(decode(key), 0);
  EXPECT_EQ(pic->width(), 704);
  EXPECT_EQ(decode(handmade_skip_frame(q, 1)), 0);
  EXPECT_EQ(pic->width(), 704);
  pic->release();
  dec->release();
}

// Once the stream has declared its picture, a packet longer than any that
// codes such a picture is refused before the decoder reads it (and the
// player drops it before queueing it). The frames after it may refer to
// it: none of them gives a picture up to the next key frame, from which
// the stream goes on as libavcodec decodes it. (The decoder used to go on
// with the next frame, decoding the rest of the group without its
// reference.)
TEST_F(VideoDecoder, PacketsLongerThanTheStreamsPictureTakesAreRefused) {
  uint32_t bound = 0;
  ASSERT_EQ(video_decoder_max_frame(handle, &bound), 0);
  EXPECT_EQ(bound, uint32_t(codec_video_t::k_max_packet_bytes));
  EXPECT_EQ(video_decoder_max_frame(nullptr, &bound), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(video_decoder_max_frame(handle, nullptr), ZQ_E_BAD_ARGUMENT);
  const MediaClips::VideoClip& clip = MediaClips::cif();
  const std::vector<Planes> ref = reference_decode(clip);
  expect_clip_decodes(clip, ref, 0, 1);
  ASSERT_EQ(video_decoder_max_frame(handle, &bound), 0);
  EXPECT_GT(bound, 352u * 288 * 3 / 2);  // a picture's samples and more
  EXPECT_LT(bound, 512u << 10);
  // The next key frame after frame k.
  auto next_key = [&](size_t k) {
    return size_t(std::find(clip.key.begin() + long(k) + 1, clip.key.end(), true) - clip.key.begin());
  };
  // Refused: the frame after a key frame, then one in the middle of a
  // later group, each followed by the rest of its group as the camera sent it.
  size_t at = 1;
  for (const size_t into : {size_t(1), size_t(3)}) {
    size_t key = at;
    while (key < clip.frames.size() && !(clip.key[key] && next_key(key) > key + into + 2)) ++key;
    ASSERT_LT(key, clip.frames.size()) << "no group long enough to refuse frame " << into << " of it";
    const size_t refused = key + into, next = next_key(key);
    ASSERT_LT(next, clip.frames.size());
    expect_clip_decodes(clip, ref, at, refused);
    std::vector<uint8_t> padded = clip.frames[refused];
    padded.resize(bound + 1 + into, 0);
    yuv_t* pic = reinterpret_cast<yuv_t*>(1);
    EXPECT_EQ(decode(padded, &pic), ZQ_E_DECODE_FAILED) << refused;
    EXPECT_EQ(pic, nullptr);
    for (size_t i = refused + 1; i < next; ++i) {
      pic = reinterpret_cast<yuv_t*>(1);
      EXPECT_EQ(decode(clip.frames[i], &pic), ZQ_E_DECODE_FAILED) << i;
      EXPECT_EQ(pic, nullptr) << i;
    }
    at = next;
  }
  expect_clip_decodes(clip, ref, at, clip.frames.size());
}

// One decoder for a stream that switches between 352 x 288 and 1280 x 720
// every 20 frames (each switch starting with a key frame): the switches
// past the decoder's allowance are refused, and with each the frames up to
// the next key frame it takes. No picture comes out in the other stream's
// size, and each one is libavcodec's own picture of its frame.
TEST_F(VideoDecoder, SizeChangesPastTheAllowanceDropTheirGroupsWholeNeverAPictureOfTheWrongSize) {
  const MediaClips::VideoClip* clips[] = {&MediaClips::cif(), &MediaClips::hd720()};
  const std::vector<Planes> refs[] = {reference_decode(*clips[0]), reference_decode(*clips[1])};
  int pictures = 0, refused = 0, wrong = 0;
  for (int k = 0; k < 300; ++k) {
    const int which = (k / 20) % 2;
    const size_t at = size_t(k % 20);
    const auto& clip = *clips[which];
    yuv_t* pic = nullptr;
    if (decode(clip.frames[at], &pic) != 0) {
      ++refused;
      continue;
    }
    ++pictures;
    YUV_PICTURE info;
    ASSERT_EQ(yuv_picture_info(pic, &info), 0);
    if (int(info.width) != clip.width || int(info.height) != clip.height) {
      ++wrong;
    } else {
      const Planes got = copy_planes(info.width, info.height, info.ydata, info.ystripe, info.udata,
                                     info.ustripe, info.vdata, info.vstripe);
      EXPECT_EQ(got.y, refs[which][at].y) << "frame " << k;
    }
    yuv_picture_release(pic);
  }
  EXPECT_EQ(wrong, 0) << pictures << " pictures";
  EXPECT_GT(refused, 0) << "no size change was refused: nothing to check";
  EXPECT_GT(pictures, 150);
}

// A fresh start for another stream forgets the one before: its picture
// size is no change (however many came before), and its frames decode
// from its first key frame on; a frame no fresh decoder can start from
// gives nothing.
TEST_F(VideoDecoder, ARestartTakesTheNextStreamAsAFreshDecoderWould) {
  EXPECT_EQ(video_decoder_restart(nullptr), ZQ_E_BAD_ARGUMENT);
  const MediaClips::VideoClip* clips[] = {&MediaClips::cif(), &MediaClips::hd720()};
  const std::vector<Planes> refs[] = {reference_decode(*clips[0]), reference_decode(*clips[1])};
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto& clip = *clips[round % 2];
    ASSERT_EQ(video_decoder_restart(handle), 0);
    const size_t inner = size_t(std::find(clip.key.begin(), clip.key.end(), false) - clip.key.begin());
    yuv_t* pic = reinterpret_cast<yuv_t*>(1);
    EXPECT_EQ(decode(clip.frames[inner], &pic), ZQ_E_DECODE_FAILED);
    EXPECT_EQ(pic, nullptr);
    expect_clip_decodes(clip, refs[round % 2], 0, inner + 2);
  }
  proxy_obj_t empty{};
  EXPECT_EQ(video_decoder_restart(&empty), ZQ_E_EMPTY_HANDLE);
}

// The decoder's copy of its input grows to the longest packet, and gives
// the room back once the stream's packets are far shorter again.
TEST_F(VideoDecoder, TheInputCopyGivesBackWhatALongPacketTook) {
  auto* dec = static_cast<codec_video_t*>(handle->get_obj());
  // Before any parameter set the decoder takes packets up to its bound: an
  // IDR slice header with 8 MiB after it.
  std::vector<uint8_t> bulky = {0, 0, 0, 1, 0x65, 0x88, 0x84};
  bulky.resize(size_t(8) << 20, 0x55);
  yuv_t* pic = nullptr;
  if (decode(bulky, &pic) == 0) yuv_picture_release(pic);
  EXPECT_GE(dec->x_input_bytes(), int64_t(8) << 20);
  const auto& clip = MediaClips::cif();
  const std::vector<Planes> ref = reference_decode(clip);
  expect_clip_decodes(clip, ref, 0, clip.frames.size());
  EXPECT_LE(dec->x_input_bytes(), int64_t(codec_video_t::k_kept_input_bytes));
}

}  // namespace

namespace {

// What a packet's own units say of it, whatever a header in front of it
// claims (cameras type every frame 0, 1 or 2 alike): the key frames of each
// kind of clip start a group (IDR, open-GOP intra behind its sets, recovery
// point with its count, among SEI units of any number and size) and no
// other frame does; an intra picture is one whose every slice is I or SI,
// whichever form of the type says so; parameter sets in front of a P slice
// do not make it one; sets alone are told apart; the first slice counts
// wherever it begins. (A recovery point behind two other SEI units, an I
// picture typed 2 and a slice past 8 KiB used to read as pictures that
// depend: the cameras sending them were never taken up again.)
TEST(VideoPacketKind, AGroupStartsWhereADecoderCanStartWhateverComesBeforeIt) {
  using S = MediaClips::Starts;
  for (S starts : {S::idr, S::open_gop, S::intra_refresh, S::hrd_intra_refresh, S::intra_slice2, S::big_sei,
                   S::lying_recovery, S::open_gop_leading}) {
    const MediaClips::VideoClip* clip = &MediaClips::cif(1, starts);
    ASSERT_FALSE(clip->frames.empty()) << int(starts);
    for (size_t i = 0; i < clip->frames.size(); ++i) {
      const auto& f = clip->frames[i];
      const video_packet_info info = video_packet_read(f.data(), f.size());
      EXPECT_EQ(info.kind == video_packet_kind::starts_group, bool(clip->key[i]))
          << "starts " << int(starts) << " frame " << i;
      if (clip->key[i]) EXPECT_EQ(int(info.recovery), clip->said_recovery[i]) << "frame " << i;
    }
    // What the clips' key frames are made of.
    const auto key = split_nals(clip->frames[starts == S::open_gop_leading ? 10 : 0]);
    std::vector<int> types;
    for (const auto& n : key) types.push_back(nal_type(n));
    const std::map<S, std::vector<int>> made_of = {
        {S::idr, {7, 8, 6, 5}},       {S::open_gop, {7, 8, 6, 1}},         {S::intra_refresh, {7, 8, 6, 1}},
        {S::lying_recovery, {7, 8, 6, 1}}, {S::hrd_intra_refresh, {7, 8, 6, 6, 6, 6, 1}},
        {S::intra_slice2, {7, 8, 1}}, {S::big_sei, {7, 8, 6, 6, 5}}};
    if (made_of.count(starts)) EXPECT_EQ(types, made_of.at(starts)) << "starts " << int(starts);
  }
  EXPECT_EQ(MediaClips::cif(1, S::intra_refresh).recovery[0], 9);
  EXPECT_EQ(MediaClips::cif(1, S::lying_recovery).said_recovery[0], 8000);
  EXPECT_EQ(MediaClips::cif(1, S::lying_recovery).recovery[0], 15);
  using K = video_packet_kind;
  // Payloads: slice headers (first macroblock, slice type) starting the
  // picture, of type 7 (I, every slice), 5 (P), 2 (I), 4 (SI), 9 (SI every
  // slice); from macroblock 5, of type 2, 5, 7; a recovery point of count 9.
  const std::vector<uint8_t> I = {0x88, 0x84}, P = {0x9a, 0x27}, I2 = {0xb4, 0x27}, SI4 = {0x97}, SI9 = {0x8a, 0xc0},
                             later_mb = {0x48, 0x84}, I2_at5 = {0x33, 0xc0}, P_at5 = {0x31, 0xb0}, I7_at5 = {0x30, 0x8c};
  const std::vector<uint8_t> recovery9 = {0x06, 0x02, 0x14, 0x10, 0x80};
  auto unit = [](int type, std::vector<uint8_t> payload, bool four = false) {
    std::vector<uint8_t> u = four ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{0, 0, 1};
    u.push_back(uint8_t((type == 6 ? 0 : 0x60) | type));
    u.insert(u.end(), payload.begin(), payload.end());
    return u;
  };
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<uint8_t> user_data = {0x05, 0x03, 1, 2, 3, 0x80};
  std::vector<uint8_t> many_seis;
  for (int i = 0; i < 40; ++i) many_seis = cat({many_seis, unit(6, user_data)});
  // One SEI unit: user data of 600 zero bytes (sized 255 + 255 + 90, every
  // third byte an emulation prevention byte), then the recovery point.
  std::vector<uint8_t> long_message = {0x05, 0xff, 0xff, 90};
  for (int i = 0; i < 600; ++i) {
    if (i % 2 == 0 && i > 0) long_message.push_back(0x03);
    long_message.push_back(0);
  }
  long_message.insert(long_message.end(), {0x06, 0x02, 0x14, 0x10, 0x80});
  // A message whose size runs past its unit, then the recovery point.
  const std::vector<uint8_t> overlong = {0x05, 0x40, 1, 2, 0x06, 0x02, 0x14, 0x10, 0x80};
  const std::vector<uint8_t> big_user_data = [] {
    std::vector<uint8_t> m = {0x05};
    for (int i = 0; i < 35; ++i) m.push_back(0xff);
    m.push_back(75);  // 9000 bytes
    m.resize(m.size() + 9000, 0x2a);
    m.push_back(0x80);
    return m;
  }();
  const std::vector<uint8_t> sps = {0x42}, pps = {0xce};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    K kind;
    uint32_t recovery = 0;
  };
  const Case cases[] = {
      {"IDR slice", unit(5, P), K::starts_group},
      {"sets, then IDR slice (four-byte start codes)", cat({unit(7, sps, true), unit(8, pps, true), unit(5, I, true)}),
       K::starts_group},
      {"delimiter, SEI, sets, IDR slice", cat({unit(9, {0x10}), unit(6, user_data), unit(7, sps), unit(8, pps), unit(5, I)}),
       K::starts_group},
      {"sets, SEI, I slice", cat({unit(7, sps), unit(8, pps), unit(6, user_data), unit(1, I)}), K::starts_group},
      {"I slice without sets", unit(1, I), K::intra},
      {"sets, then one I slice typed 2", cat({unit(7, sps), unit(8, pps), unit(1, I2)}), K::starts_group},
      {"sets, then an SI slice typed 4, an I slice typed 2", cat({unit(7, sps), unit(8, pps), unit(1, SI4), unit(1, I2_at5)}),
       K::starts_group},
      {"sets, then an SI slice typed 9", cat({unit(7, sps), unit(8, pps), unit(1, SI9)}), K::starts_group},
      {"sets, I slice typed 2, then a P slice", cat({unit(7, sps), unit(8, pps), unit(1, I2), unit(1, P_at5)}), K::depends},
      {"sets, I slice typed 7, then a later I slice typed 7", cat({unit(7, sps), unit(8, pps), unit(1, I), unit(1, I7_at5)}),
       K::starts_group},
      {"I slice typed 2, then the next picture's P slice", cat({unit(7, sps), unit(8, pps), unit(1, I2), unit(1, P)}),
       K::starts_group},
      {"sets, then an I slice not at the picture's start", cat({unit(7, sps), unit(8, pps), unit(1, later_mb)}), K::depends},
      {"sets, recovery point, P slice", cat({unit(7, sps), unit(8, pps), unit(6, recovery9), unit(1, P)}), K::starts_group, 9},
      {"user data and a recovery point in one SEI, P slice", cat({unit(6, {0x05, 0x01, 0x07, 0x06, 0x02, 0x14, 0x10, 0x80}), unit(1, P)}),
       K::starts_group, 9},
      {"40 SEI units, a recovery point, P slice", cat({many_seis, unit(6, recovery9), unit(1, P)}), K::starts_group, 9},
      {"600 escaped bytes of user data, then the recovery point", cat({unit(6, long_message), unit(1, P)}), K::starts_group, 9},
      {"a message longer than its unit hides what follows it", cat({unit(6, overlong), unit(1, P)}), K::depends},
      {"a recovery count beyond any frame numbering", cat({unit(6, {0x06, 0x05, 0, 0, 0x88, 0xb8, 0x80, 0x80}), unit(1, P)}),
       K::depends},
      {"a recovery point after the slice", cat({unit(1, P), unit(6, recovery9)}), K::depends},
      {"P slice", unit(1, P), K::depends},
      {"sets, then P slice", cat({unit(7, sps), unit(8, pps), unit(1, P)}), K::depends},
      {"P slice, then IDR slice", cat({unit(1, P), unit(5, I)}), K::depends},
      {"sets alone", cat({unit(7, sps), unit(8, pps)}), K::parameters},
      {"sets and a long filler unit", cat({unit(7, sps), unit(8, pps), unit(12, std::vector<uint8_t>(9000, 0xff))}),
       K::parameters},
      {"SEI alone", unit(6, user_data), K::depends},
      {"no start code", {0x65, 0x88, 0x84, 0x21, 0xa0}, K::depends},
      {"01 without two zeros before it", {0, 1, 0x65, 0x88, 0, 0x01, 0x65, 0x88}, K::depends},
      {"a start code at the very end", {0x12, 0, 0, 1}, K::depends},
      {"empty", {}, K::depends},
      {"40 SEI units, then IDR slice", cat({many_seis, unit(5, I)}), K::starts_group},
      {"IDR slice after a 9000-byte SEI", cat({unit(7, sps), unit(8, pps), unit(6, big_user_data), unit(5, I)}),
       K::starts_group},
      {"recovery point after a 9000-byte SEI", cat({unit(6, big_user_data), unit(6, recovery9), unit(1, P)}),
       K::starts_group, 9},
  };
  for (const Case& c : cases) {
    const video_packet_info info = video_packet_read(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(int(info.kind), int(c.kind)) << c.what;
    EXPECT_EQ(info.recovery, c.recovery) << c.what;
  }
  // Hostile bytes of any length read as a picture that depends; units
  // packed one against the next, past the units a packet may have, too.
  std::vector<std::vector<uint8_t>> hostile;
  for (uint8_t b : {0x00, 0x01, 0x03}) hostile.emplace_back(size_t(16) << 20, b);
  for (const std::vector<uint8_t>& packed : {unit(6, {0x06, 0x01, 0x84, 0x80}), unit(7, {0x42, 0, 0x1e}), unit(1, I2)}) {
    std::vector<uint8_t> many;
    while (many.size() < (size_t(1) << 20)) many.insert(many.end(), packed.begin(), packed.end());
    many = cat({unit(7, sps), unit(8, pps), many});
    hostile.push_back(many);
  }
  for (const auto& h : hostile) {
    const video_packet_info info = video_packet_read(h.data(), h.size());
    EXPECT_EQ(int(info.kind), int(K::depends)) << int(h[0]) << " " << h.size();
  }
}

// Share of a picture's luma within a few levels of the clip's pattern
// picture `frame` (a clean picture: nearly all).
double like_pattern(const YUV_PICTURE& p, const MediaClips::VideoClip& clip, int frame) {
  if (int(p.width) != clip.width || int(p.height) != clip.height) return 0;
  const auto want = MediaClips::pattern(clip.width, clip.height, frame % int(clip.frames.size()));
  size_t hits = 0, n = 0;
  for (int y = 4; y < clip.height - 4; y += 7)
    for (int x = 4; x < clip.width - 4; x += 7, ++n)
      hits += std::abs(int(p.ydata[y * p.ystripe + x]) - int(want[size_t(y) * clip.width + x])) <= 12;
  return double(hits) / double(n);
}

// After frames were lost, and for a fresh stream, the decoder decodes
// nothing up to a frame it can start from, of whichever kind: an IDR
// picture, an open-GOP intra picture, a recovery point, whose pictures
// are decoded but not shown until they are whole. Every picture shown is
// the camera's. A frame the decoder cannot start from after the loss gives
// nothing.
TEST_F(VideoDecoder, AfterALossEachKindOfStartTakesTheStreamUpAndNoPictureIsShownBeforeItIsWhole) {
  using S = MediaClips::Starts;
  for (S starts : {S::idr, S::open_gop, S::intra_refresh, S::hrd_intra_refresh, S::intra_slice2, S::big_sei}) {
    SCOPED_TRACE("starts " + std::to_string(int(starts)));
    const auto& clip = starts == S::idr ? MediaClips::cif() : MediaClips::cif(1, starts);
    const int n = int(clip.frames.size());
    ASSERT_EQ(video_decoder_restart(handle), 0);
    int shown = 0, broken = 0;
    std::vector<int> pictures;
    auto feed = [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        yuv_t* pic = nullptr;
        if (decode(clip.frames[size_t(i % n)], &pic) != 0) continue;
        YUV_PICTURE info;
        ASSERT_EQ(yuv_picture_info(pic, &info), 0);
        ++shown;
        pictures.push_back(i);
        if (like_pattern(info, clip, i) < 0.97) ++broken;
        yuv_picture_release(pic);
      }
    };
    // Joined in the middle of a group: nothing up to the next key frame,
    // then pictures once whole.
    auto next_key = [&](int from) {
      while (!clip.key[size_t(from % n)]) ++from;
      return from;
    };
    feed(3, 30);
    const int first = next_key(3) + clip.recovery[size_t(next_key(3))];
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.front(), first);
    EXPECT_EQ(shown, 30 - first);
    // Frames lost: the decoder is told, then gets a P frame, the rest of
    // its group, and the groups after.
    pictures.clear();
    ASSERT_EQ(video_decoder_resync(handle), 0);
    feed(33, 33 + n);
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.front(), next_key(33) + clip.recovery[size_t(next_key(33) % n)]);
    EXPECT_EQ(pictures.back(), 32 + n);
    EXPECT_EQ(broken, 0);
  }
  EXPECT_EQ(video_decoder_resync(nullptr), ZQ_E_BAD_ARGUMENT);
}

// After a packet it refuses, the decoder waits for one that starts a group:
// a P slice with the parameter sets in front of it is no such packet (it
// used to count as one and was decoded against pictures it never got);
// parameter sets alone pass and the wait goes on; the key frame ends it.
TEST_F(VideoDecoder, AfterARefusalSetsInFrontOfAPSliceDoNotEndTheWait) {
  const auto& clip = MediaClips::cif();
  const std::vector<Planes> ref = reference_decode(clip);
  const size_t after = size_t(std::find(clip.key.begin(), clip.key.end(), false) - clip.key.begin());
  const size_t next = size_t(std::find(clip.key.begin() + long(after), clip.key.end(), true) - clip.key.begin());
  ASSERT_LT(next, clip.frames.size());
  std::vector<uint8_t> sets;
  for (const auto& n : split_nals(clip.frames[0]))
    if (nal_type(n) == 7 || nal_type(n) == 8) sets.insert(sets.end(), n.begin(), n.end());
  ASSERT_FALSE(sets.empty());
  expect_clip_decodes(clip, ref, 0, after);
  yuv_t* pic = reinterpret_cast<yuv_t*>(1);
  EXPECT_EQ(decode(handmade_stream(512, 512, 8), &pic), ZQ_E_DECODE_FAILED);
  for (size_t i = after; i < next; ++i) {
    std::vector<uint8_t> dressed = sets;
    dressed.insert(dressed.end(), clip.frames[i].begin(), clip.frames[i].end());
    pic = reinterpret_cast<yuv_t*>(1);
    EXPECT_EQ(decode(i % 2 ? sets : dressed, &pic), ZQ_E_DECODE_FAILED) << i;
    EXPECT_EQ(pic, nullptr) << i;
  }
  expect_clip_decodes(clip, ref, next, next + 3);
}

// A recovery point whose count runs past the stream's frame numbers (8000
// where they run modulo 16) hides pictures no longer than the numbers allow,
// and a later start with an honest count ends the wait as soon as either
// recovery completes; the pictures then shown are whole. (It used to hide
// every picture up to the next IDR one: minutes.)
TEST_F(VideoDecoder, ARecoveryCountPastTheFrameNumbersIsCappedByThemAndALaterStartEndsTheWait) {
  const auto& clip = MediaClips::cif(1, MediaClips::Starts::lying_recovery);
  ASSERT_FALSE(clip.frames.empty());
  ASSERT_EQ(clip.said_recovery[0], 8000);
  const int n = int(clip.frames.size());
  for (int round = 0; round < 2; ++round) {
    // Taken up at the lying key frame: at the stream's start, and after a loss.
    if (round == 1) ASSERT_EQ(video_decoder_resync(handle), 0);
    std::vector<int> shown;
    int broken = 0;
    for (int i = 0; i < n; ++i) {
      yuv_t* pic = nullptr;
      if (decode(clip.frames[size_t(i)], &pic) != 0) continue;
      YUV_PICTURE info;
      ASSERT_EQ(yuv_picture_info(pic, &info), 0);
      shown.push_back(i);
      if (like_pattern(info, clip, i) < 0.97) ++broken;
      yuv_picture_release(pic);
    }
    ASSERT_FALSE(shown.empty()) << "round " << round;
    // Capped at 15 frames, the honest start at frame 10 (9 frames) ends it
    // at 15 all the same; never later than the 16 frame numbers.
    EXPECT_EQ(shown.front(), 15) << "round " << round;
    EXPECT_EQ(shown.back(), n - 1);
    EXPECT_EQ(int(shown.size()), n - 15);
    EXPECT_EQ(broken, 0);
  }
  // Without the honest starts after it, the cap alone ends the wait.
  ASSERT_EQ(video_decoder_restart(handle), 0);
  std::vector<int> shown;
  for (int i = 0; i < 30; ++i) {
    std::vector<uint8_t> frame = clip.frames[size_t(i)];
    if (i > 0 && clip.key[size_t(i)]) {
      // The honest recovery point's SEI goes: the frame is a plain P picture.
      std::vector<uint8_t> plain;
      for (const auto& nal : split_nals(frame))
        if (nal_type(nal) == 1) plain.insert(plain.end(), nal.begin(), nal.end());
      frame = plain;
    }
    yuv_t* pic = nullptr;
    if (decode(frame, &pic) != 0) continue;
    shown.push_back(i);
    yuv_picture_release(pic);
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 15);
}

// Y planes of every picture libavcodec makes of the clip from its first
// frame (an IDR picture): what a clean picture of the clip may be.
std::vector<std::vector<uint8_t>> clean_pictures(const MediaClips::VideoClip& clip) {
  std::vector<std::vector<uint8_t>> out;
  for (Planes& p : reference_decode(clip)) out.push_back(std::move(p.y));
  std::sort(out.begin(), out.end());
  return out;
}

// An open-GOP camera with B pictures: after its non-IDR key frames come B
// pictures shown before them that refer to the group before (leading
// pictures). Taken up at such a key frame (mid-stream, after a loss), the
// decoder never shows a leading picture: every picture it shows is one
// libavcodec makes of the stream from its start, and from the key frame on
// every one is. (Each take-up used to show one broken leading picture.)
TEST_F(VideoDecoder, AnOpenGopTakeUpShowsNoLeadingPicture) {
  const auto& clip = MediaClips::cif(1, MediaClips::Starts::open_gop_leading);
  ASSERT_FALSE(clip.frames.empty());
  const auto clean = clean_pictures(clip);
  const int n = int(clip.frames.size());
  std::vector<int> keys;
  for (int i = 1; i < n; ++i)
    if (clip.key[size_t(i)]) keys.push_back(i);
  ASSERT_GE(keys.size(), 2u);
  // The clip has leading pictures: B frames right after a non-IDR key frame.
  int leading = 0;
  for (int k : keys) leading += k + 1 < n && (split_nals(clip.frames[size_t(k) + 1]).back()[4] & 0x60) == 0;
  ASSERT_GT(leading, 0);
  for (int from : {keys[0] - 2, keys[1] - 1}) {
    SCOPED_TRACE("joined at frame " + std::to_string(from));
    ASSERT_EQ(video_decoder_resync(handle), 0);
    int shown = 0, broken = 0;
    for (int i = from; i < n; ++i) {
      yuv_t* pic = nullptr;
      if (decode(clip.frames[size_t(i)], &pic) != 0) continue;
      YUV_PICTURE info;
      ASSERT_EQ(yuv_picture_info(pic, &info), 0);
      const Planes got = copy_planes(info.width, info.height, info.ydata, info.ystripe, info.udata, info.ustripe,
                                     info.vdata, info.vstripe);
      ++shown;
      broken += !std::binary_search(clean.begin(), clean.end(), got.y);
      yuv_picture_release(pic);
    }
    EXPECT_EQ(broken, 0);
    // Every picture from the key frame on but the leading ones and those
    // still held back for their turn.
    const int key = *std::find_if(keys.begin(), keys.end(), [&](int k) { return k >= from; });
    EXPECT_GE(shown, n - key - 2 - 3);
  }
}

}  // namespace
