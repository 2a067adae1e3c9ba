// 720p H.264 through video_decoder_decode + yuv_picture_info against a bare
// libavcodec send/receive loop on the same clip. Goal: ratio >= 0.95.
// And what telling a frame's kind costs on the library's thread: 16 MiB of
// hostile bytes against a plain key frame of the CIF clip. Goal: <= 1.5.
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
// A plain key frame whose units before its slice fill the bytes the reading
// looks at: a user-data SEI of 8 KiB in front of the clip's key frame.
const std::vector<uint8_t>& key_frame_with_sei() {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f = {0, 0, 0, 1, 0x06, 0x05, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    f.resize(k_kind_scan_bytes - 64, 0x2a);
    f.push_back(0x80);
    const auto& key = peers::MediaClips::cif().frames[10];
    f.insert(f.end(), key.begin(), key.end());
    return f;
  }();
  return frame;
}
void BM_ClassifyKeyFrameWithSei(benchmark::State& state) { classify(state, key_frame_with_sei()); }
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

BENCHMARK(BM_ClassifyKeyFrame);
BENCHMARK(BM_ClassifyKeyFrameWithSei);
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
  key_frame_with_sei();
  RatioReporter reporter;
  reporter.run(argc, argv);
  // libavcodec's time over ours: the module's decode speed.
  reporter.print("video_decode_vs_libavcodec", "BM_LibavcodecSendReceive", "BM_VideoDecoderDecode", ">=", 0.95);
  // Hostile bytes over a plain key frame whose units before its slice take
  // all the bytes the reading looks at: the kind of any frame is read from
  // those bytes only.
  reporter.print("classify_16mib_hostile_vs_key_frame", "BM_ClassifyHostileOnes", "BM_ClassifyKeyFrameWithSei", "<=",
                 1.5);
  reporter.print("classify_16mib_zeros_vs_key_frame", "BM_ClassifyHostileZeros", "BM_ClassifyKeyFrameWithSei", "<=",
                 1.5);
  reporter.print("classify_16mib_pairs_vs_key_frame", "BM_ClassifyHostilePairs", "BM_ClassifyKeyFrameWithSei", "<=",
                 1.5);
  // Figures: units packed one against the next, and the hostile bytes over
  // a key frame with no SEI (its slice in its first 30 bytes).
  reporter.print("classify_16mib_seis_vs_key_frame", "BM_ClassifyHostileSeis", "BM_ClassifyKeyFrameWithSei", nullptr, 0);
  reporter.print("classify_16mib_hostile_vs_bare_key_frame", "BM_ClassifyHostileOnes", "BM_ClassifyKeyFrame", nullptr,
                 0);
  return reporter.finish();
}
