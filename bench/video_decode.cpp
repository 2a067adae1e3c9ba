// 720p H.264 through video_decoder_decode + yuv_picture_info against a bare
// libavcodec send/receive loop on the same clip. Goal: ratio >= 0.95.
// And what telling a frame's kind costs on the library's thread: the whole
// frame is read, so 16 MiB of hostile bytes against one copy of them
// (memcpy). Goal: <= 1.5. What the decoder's admission costs for a hostile
// 16 MiB key frame in a CIF stream, against the same copy. Goal: <= 3.
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec_entry.h"
#include "codec/codec_video_t.h"
#include "peers/MediaClips.h"

namespace {

const peers::MediaClips::VideoClip& clip() { return peers::MediaClips::hd720(); }

void BM_LibavcodecSendReceive(benchmark::State& state) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_open2(ctx, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  std::vector<std::vector<uint8_t>> padded;
  for (const auto& f : clip().frames) {
    padded.emplace_back(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.back().data(), f.data(), f.size());
  }
  for (auto _ : state) {
    for (size_t i = 0; i < padded.size(); ++i) {
      pkt->data = padded[i].data();
      pkt->size = int(clip().frames[i].size());
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(padded.size()));
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
}

void BM_VideoDecoderDecode(benchmark::State& state) {
  proxy_obj_t* h = nullptr;
  video_decoder_open(1, &h);
  for (auto _ : state) {
    for (const auto& f : clip().frames) {
      yuv_t* pic = nullptr;
      if (video_decoder_decode(h, f.data(), uint32_t(f.size()), &pic) == 0) {
        YUV_PICTURE info;
        yuv_picture_info(pic, &info);
        benchmark::DoNotOptimize(info.ydata);
        yuv_picture_release(pic);
      }
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(clip().frames.size()));
  video_decoder_close(h);
  proxy_obj_free(h);
}

// What the receiving thread reads of a frame to tell whether a group starts.
void classify(benchmark::State& state, const std::vector<uint8_t>& frame) {
  for (auto _ : state) benchmark::DoNotOptimize(video_packet_read(frame.data(), frame.size()));
}
void BM_ClassifyKeyFrame(benchmark::State& state) { classify(state, peers::MediaClips::cif().frames[10]); }
// A key frame whose slice stands behind a 9000-byte SEI, and x264's intra
// refresh with HRD SEIs (the recovery point the third SEI unit).
void BM_ClassifyKeyFrameBigSei(benchmark::State& state) {
  classify(state, peers::MediaClips::cif(1, peers::MediaClips::Starts::big_sei).frames[10]);
}
void BM_ClassifyKeyFrameHrdSeis(benchmark::State& state) {
  classify(state, peers::MediaClips::cif(1, peers::MediaClips::Starts::hrd_intra_refresh).frames[10]);
}
// The bytes a hostile camera sends: 16 MiB of one byte (0x01 read as start
// codes' ends, 0x00 as their beginnings), of 00 01 pairs, or of SEI units
// packed one against the next.
const std::vector<uint8_t>& hostile(int kind) {
  static const std::array<std::vector<uint8_t>, 4> frames = [] {
    std::vector<uint8_t> ones(size_t(16) << 20, 0x01), zeros(size_t(16) << 20, 0x00), pairs(size_t(16) << 20, 0x00),
        seis(size_t(16) << 20);
    for (size_t i = 1; i < pairs.size(); i += 2) pairs[i] = 0x01;
    const uint8_t sei[] = {0, 0, 1, 0x06, 0x06, 0x01, 0x84, 0x80};
    for (size_t i = 0; i < seis.size(); ++i) seis[i] = sei[i % sizeof sei];
    return std::array<std::vector<uint8_t>, 4>{ones, zeros, pairs, seis};
  }();
  return frames[kind];
}
void BM_ClassifyHostileOnes(benchmark::State& state) { classify(state, hostile(0)); }
void BM_ClassifyHostileZeros(benchmark::State& state) { classify(state, hostile(1)); }
void BM_ClassifyHostilePairs(benchmark::State& state) { classify(state, hostile(2)); }
void BM_ClassifyHostileSeis(benchmark::State& state) { classify(state, hostile(3)); }
// One copy of the 16 MiB: what reading all of a frame is held to.
void BM_Copy16MiB(benchmark::State& state) {
  std::vector<uint8_t> to(hostile(0).size());
  for (auto _ : state) {
    std::memcpy(to.data(), hostile(0).data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
// A hostile camera's 16 MiB key frame (the CIF stream's sets, an IDR slice
// header, then bytes of 0x01) handed to a decoder in the middle of the CIF
// stream: read, and refused as longer than a CIF picture takes.
void BM_AdmitHostileKeyFrame(benchmark::State& state) {
  const auto& cif = peers::MediaClips::cif();
  std::vector<uint8_t> frame;
  for (size_t at = 0; at + 4 < cif.frames[0].size(); ++at) {
    const uint8_t* p = cif.frames[0].data() + at;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1 && (p[4] & 0x1f) == 5) break;
    frame.push_back(*p);
  }
  const uint8_t idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x84};
  frame.insert(frame.end(), std::begin(idr), std::end(idr));
  frame.resize(hostile(0).size(), 0x01);
  proxy_obj_t* h = nullptr;
  video_decoder_open(1, &h);
  for (size_t i = 0; i < 10; ++i) {
    yuv_t* pic = nullptr;
    if (video_decoder_decode(h, cif.frames[i].data(), uint32_t(cif.frames[i].size()), &pic) == 0)
      yuv_picture_release(pic);
  }
  for (auto _ : state) {
    yuv_t* pic = nullptr;
    if (video_decoder_decode(h, frame.data(), uint32_t(frame.size()), &pic) == 0) yuv_picture_release(pic);
    benchmark::DoNotOptimize(pic);
  }
  video_decoder_close(h);
  proxy_obj_free(h);
}

BENCHMARK(BM_ClassifyKeyFrame);
BENCHMARK(BM_ClassifyKeyFrameBigSei);
BENCHMARK(BM_ClassifyKeyFrameHrdSeis);
BENCHMARK(BM_Copy16MiB);
BENCHMARK(BM_AdmitHostileKeyFrame);
BENCHMARK(BM_ClassifyHostileOnes);
BENCHMARK(BM_ClassifyHostileZeros);
BENCHMARK(BM_ClassifyHostilePairs);
BENCHMARK(BM_ClassifyHostileSeis);
BENCHMARK(BM_LibavcodecSendReceive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoDecoderDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  clip();  // make the clips and the hostile bytes before timing
  peers::MediaClips::cif();
  hostile(0);
  peers::MediaClips::cif(1, peers::MediaClips::Starts::big_sei);
  peers::MediaClips::cif(1, peers::MediaClips::Starts::hrd_intra_refresh);
  RatioReporter reporter;
  reporter.run(argc, argv);
  // libavcodec's time over ours: the module's decode speed.
  reporter.print("video_decode_vs_libavcodec", "BM_LibavcodecSendReceive", "BM_VideoDecoderDecode", ">=", 0.95);
  // Hostile bytes over one copy of them: every frame is read whole, at
  // about the cost of copying it.
  reporter.print("classify_16mib_hostile_vs_copy", "BM_ClassifyHostileOnes", "BM_Copy16MiB", "<=", 1.5);
  reporter.print("classify_16mib_zeros_vs_copy", "BM_ClassifyHostileZeros", "BM_Copy16MiB", "<=", 1.5);
  reporter.print("classify_16mib_pairs_vs_copy", "BM_ClassifyHostilePairs", "BM_Copy16MiB", "<=", 1.5);
  // The decoder's admission of a hostile 16 MiB key frame: at most 3 copies.
  reporter.print("admit_16mib_hostile_key_frame_vs_copy", "BM_AdmitHostileKeyFrame", "BM_Copy16MiB", "<=", 3.0);
  // Figures: units packed one against the next (the read stops at the
  // units a packet may have), and key frames behind large or many SEI over
  // a plain one.
  reporter.print("classify_16mib_seis_vs_copy", "BM_ClassifyHostileSeis", "BM_Copy16MiB", nullptr, 0);
  reporter.print("classify_big_sei_vs_key_frame", "BM_ClassifyKeyFrameBigSei", "BM_ClassifyKeyFrame", nullptr, 0);
  reporter.print("classify_hrd_seis_vs_key_frame", "BM_ClassifyKeyFrameHrdSeis", "BM_ClassifyKeyFrame", nullptr, 0);
  return reporter.finish();
}
