// One 720p frame through the player's path (cycle buffer in and out,
// video_decoder_decode, yuv_picture_info, PaintingView::DisplayYUVdata with
// its present) against libavcodec's decode plus swscale to RGBA of the
// view's size, on the same clip. Median of interleaved repetitions.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/codec_entry.h"
#include "peers/MediaClips.h"
#include "video/NSCycleBuffer.h"
#include "video/PaintingView.h"

namespace {

constexpr int kViewW = 320, kViewH = 320;
using Clock = std::chrono::steady_clock;

const peers::MediaClips::VideoClip& clip() { return peers::MediaClips::hd720(); }

// Milliseconds per frame of one pass over the clip.
double referencePass() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    std::vector<uint8_t> rgba(kViewW * kViewH * 4);
    SwsContext* sws = nullptr;
    std::vector<std::vector<uint8_t>> padded;
    for (const auto& f : clip().frames) {
        padded.emplace_back(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(padded.back().data(), f.data(), f.size());
    }
    auto start = Clock::now();
    for (std::size_t i = 0; i < padded.size(); ++i) {
        pkt->data = padded[i].data();
        pkt->size = int(clip().frames[i].size());
        avcodec_send_packet(ctx, pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), kViewW, kViewH,
                                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[1] = {rgba.data()};
            int stride[1] = {kViewW * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        }
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / double(padded.size());
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return ms;
}

double playerPass(PaintingView& view) {
    proxy_obj_t* h = nullptr;
    video_decoder_open(1, &h);
    NSCycleBuffer ring(120, 2048);
    auto start = Clock::now();
    for (const auto& f : clip().frames) {
        ring.enqueue(f.data(), static_cast<std::int64_t>(f.size()));
        std::int64_t length = 0;
        const uint8_t* bytes = ring.dequeue(&length);
        yuv_t* pic = nullptr;
        if (video_decoder_decode(h, bytes, uint32_t(length), &pic) == 0 && pic) {
            YUV_PICTURE info{};
            yuv_picture_info(pic, &info);
            view.DisplayYUVdata(&info);
            yuv_picture_release(pic);
        }
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / double(clip().frames.size());
    video_decoder_close(h);
    proxy_obj_free(h);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    clip();
    auto view = PaintingView::create(ui::Rect(0, 65, kViewW, kViewH));
    if (!view) {
        std::printf("player_frame: no GLES 2 context\n");
        return 1;
    }
    constexpr int kRuns = 7;
    std::vector<double> ref, ours, ratios;
    for (int i = 0; i < kRuns; ++i) {
        ref.push_back(referencePass());
        ours.push_back(playerPass(*view));
        ratios.push_back(ref.back() / ours.back());
    }
    std::printf("libavcodec+swscale %.3f ms/frame, player path %.3f ms/frame\n", median(ref), median(ours));
    std::printf("ratio: player_frame %.3f (%.3f-%.3f, %d runs) goal >= %.2f\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                kRuns, 0.5);
    return 0;
}
