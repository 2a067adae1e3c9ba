#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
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
