// One 720p frame through the player's path (cycle buffer in and out,
// video_decoder_decode, yuv_picture_info, PaintingView::DisplayYUVdata with
// its present) against libavcodec's decode plus swscale to RGBA of the
// view's size, on the same clip. Goal: ratio >= 0.8.
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/codec_entry.h"
#include "peers/MediaClips.h"
#include "video/NSCycleBuffer.h"
#include "video/PaintingView.h"

namespace {

constexpr int kViewW = 320, kViewH = 320;

const peers::MediaClips::VideoClip& clip() { return peers::MediaClips::hd720(); }

std::shared_ptr<PaintingView>& view() {
    static std::shared_ptr<PaintingView> v = PaintingView::create(ui::Rect(0, 65, kViewW, kViewH));
    return v;
}

void BM_LibavcodecSwscale(benchmark::State& state) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    std::vector<std::vector<uint8_t>> padded;
    for (const auto& f : clip().frames) {
        padded.emplace_back(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(padded.back().data(), f.data(), f.size());
    }
    std::vector<uint8_t> rgba(kViewW * kViewH * 4);
    SwsContext* sws = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    for (auto _ : state) {
        // A fresh decoder each pass, as the player's pass opens its own.
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_open2(ctx, codec, nullptr);
        for (std::size_t i = 0; i < padded.size(); ++i) {
            pkt->data = padded[i].data();
            pkt->size = int(clip().frames[i].size());
            avcodec_send_packet(ctx, pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) {
                sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), kViewW,
                                           kViewH, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* dst[1] = {rgba.data()};
                int stride[1] = {kViewW * 4};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            }
        }
        benchmark::DoNotOptimize(rgba.data());
        avcodec_free_context(&ctx);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(padded.size()));
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
}

void BM_PlayerFrame(benchmark::State& state) {
    PaintingView& painting = *view();
    NSCycleBuffer ring(120, 2048);
    for (auto _ : state) {
        proxy_obj_t* h = nullptr;
        video_decoder_open(1, &h);
        for (const auto& f : clip().frames) {
            ring.enqueue(f.data(), static_cast<std::int64_t>(f.size()));
            std::int64_t length = 0;
            const uint8_t* bytes = ring.dequeue(&length);
            yuv_t* pic = nullptr;
            if (video_decoder_decode(h, bytes, uint32_t(length), &pic) == 0 && pic) {
                YUV_PICTURE info{};
                yuv_picture_info(pic, &info);
                painting.DisplayYUVdata(&info);
                yuv_picture_release(pic);
            }
        }
        video_decoder_close(h);
        proxy_obj_free(h);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(clip().frames.size()));
}

BENCHMARK(BM_LibavcodecSwscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    clip();  // make the clip before timing
    if (!view()) {
        std::fprintf(stderr, "player_frame: no GLES 2 context\n");
        return 1;
    }
    RatioReporter reporter;
    reporter.run(argc, argv);
    // The reference's time over the player's: the player path's speed.
    reporter.print("player_frame_vs_libavcodec_swscale", "BM_LibavcodecSwscale", "BM_PlayerFrame", ">=", 0.8);
    return reporter.finish();
}
