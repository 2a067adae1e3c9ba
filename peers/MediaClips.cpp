#include "peers/MediaClips.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}
#include <speex/speex.h>

namespace peers {

std::vector<uint8_t> MediaClips::pattern(int w, int h, int i, bool dim) {
  std::vector<uint8_t> img(size_t(w) * h * 3 / 2);
  uint8_t* y = img.data();
  uint8_t* u = y + size_t(w) * h;
  uint8_t* v = u + size_t(w / 2) * (h / 2);
  const int bx = (i * 7) % (w - w / 6), by = (i * 5) % (h - h / 6);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const bool box = c >= bx && c < bx + w / 6 && r >= by && r < by + h / 6;
      const int ground = 16 + ((c + r + 3 * i) * 219 / (w + h)) % 220;
      y[size_t(r) * w + c] = box ? 235 : uint8_t(dim ? 16 + (ground - 16) / 4 : ground);
    }
  for (int r = 0; r < h / 2; ++r)
    for (int c = 0; c < w / 2; ++c) {
      u[size_t(r) * (w / 2) + c] = uint8_t(64 + (c * 128) / (w / 2) + (i & 15));
      v[size_t(r) * (w / 2) + c] = uint8_t(192 - (r * 128) / (h / 2));
    }
  return img;
}

MediaClips::VideoClip MediaClips::make(int width, int height, int count, int gop, bool dim) {
  VideoClip clip;
  clip.width = width;
  clip.height = height;
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return clip;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = width;
  ctx->height = height;
  ctx->time_base = AVRational{1, clip.fps};
  ctx->framerate = AVRational{clip.fps, 1};
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->gop_size = gop;
  ctx->max_b_frames = 0;
  ctx->bit_rate = int64_t(width) * height * 3;
  ctx->thread_count = 1;
  av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
  av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return clip;
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  av_frame_get_buffer(frame, 0);
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      clip.frames.emplace_back(pkt->data, pkt->data + pkt->size);
      clip.key.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
      av_packet_unref(pkt);
    }
  };
  for (int i = 0; i < count; ++i) {
    av_frame_make_writable(frame);
    const std::vector<uint8_t> img = pattern(width, height, i, dim);
    const uint8_t* src = img.data();
    for (int p = 0; p < 3; ++p) {
      const int pw = p ? width / 2 : width, ph = p ? height / 2 : height;
      for (int r = 0; r < ph; ++r)
        std::memcpy(frame->data[p] + size_t(r) * frame->linesize[p], src + size_t(r) * pw, pw);
      src += size_t(pw) * ph;
    }
    frame->pts = i;
    avcodec_send_frame(ctx, frame);
    drain();
  }
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return clip;
}

const MediaClips::VideoClip& MediaClips::cif() {
  static const VideoClip clip = make(352, 288, 50, 10);
  return clip;
}

const MediaClips::VideoClip& MediaClips::cif(int channel) {
  if (channel != 2) return cif();
  static const VideoClip clip = make(352, 288, 50, 10, true);
  return clip;
}

const MediaClips::VideoClip& MediaClips::hd720() {
  static const VideoClip clip = make(1280, 720, 50, 10);
  return clip;
}

std::vector<int16_t> MediaClips::tone(int rate, int samples, double hz, double amplitude) {
  std::vector<int16_t> pcm(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i)
    pcm[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  return pcm;
}

std::vector<std::vector<uint8_t>> MediaClips::speex(int rate, const std::vector<int16_t>& pcm) {
  const SpeexMode* mode = speex_lib_get_mode(rate == 16000 ? SPEEX_MODEID_WB : SPEEX_MODEID_NB);
  void* enc = speex_encoder_init(mode);
  int quality = 8;
  speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &quality);
  int frame_size = 0;
  speex_encoder_ctl(enc, SPEEX_GET_FRAME_SIZE, &frame_size);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<std::vector<uint8_t>> out;
  std::vector<int16_t> frame(static_cast<size_t>(frame_size));
  for (size_t at = 0; at + size_t(frame_size) <= pcm.size(); at += size_t(frame_size)) {
    std::memcpy(frame.data(), pcm.data() + at, size_t(frame_size) * 2);
    speex_bits_reset(&bits);
    speex_encode_int(enc, frame.data(), &bits);
    std::vector<uint8_t> bytes(size_t(speex_bits_nbytes(&bits)));
    speex_bits_write(&bits, reinterpret_cast<char*>(bytes.data()), int(bytes.size()));
    out.push_back(std::move(bytes));
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(enc);
  return out;
}

}  // namespace peers
