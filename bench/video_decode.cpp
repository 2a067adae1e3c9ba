// 720p H.264 through video_decoder_decode + yuv_picture_info against a bare
// libavcodec send/receive loop on the same clip. Goal: ratio >= 0.95.
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "codec/codec_entry.h"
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

BENCHMARK(BM_LibavcodecSendReceive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoDecoderDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  clip();  // make the clip before timing
  RatioReporter reporter;
  reporter.run(argc, argv);
  // libavcodec's time over ours: the module's decode speed.
  reporter.print("video_decode_vs_libavcodec", "BM_LibavcodecSendReceive", "BM_VideoDecoderDecode", ">=", 0.95);
  return reporter.finish();
}
