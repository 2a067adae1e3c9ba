#include "bas/bio_registry.h"
#include "codec/codec_video_t.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "codec/codec_error.h"

namespace {
// Pixel formats whose three 8-bit planes hold at least a 4:2:0 picture.
bool usable_format(int f) {
  switch (f) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P: return true;
    default: return false;
  }
}

// Reads the bits of one NAL unit's payload, skipping emulation prevention
// bytes; a read past its end fails (and stays failed).
class nal_bits {
 public:
  nal_bits(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  uint32_t u(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) v = (v << 1) | bit();
    return v;
  }
  // Exp-Golomb; at most 32 leading zeros, as the syntax allows.
  uint32_t ue() {
    int zeros = 0;
    while (ok_ && bit() == 0)
      if (++zeros > 31) ok_ = false;
    if (!ok_) return 0;
    return uint32_t((uint64_t(1) << zeros) - 1 + u(zeros));
  }
  int32_t se() {
    const uint32_t k = ue();
    return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }

 private:
  uint32_t bit() {
    if (!ok_) return 0;
    if (bit_ == 0) {
      // 00 00 03: the 03 is not part of the payload.
      if (zeros_ >= 2 && at_ < n_ && p_[at_] == 3) {
        ++at_;
        zeros_ = 0;
      }
      if (at_ >= n_) {
        ok_ = false;
        return 0;
      }
      byte_ = p_[at_++];
      zeros_ = byte_ == 0 ? zeros_ + 1 : 0;
      bit_ = 8;
    }
    --bit_;
    return (byte_ >> bit_) & 1u;
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  int zeros_ = 0;
  uint8_t byte_ = 0;
  int bit_ = 0;
  bool ok_ = true;
};

// The picture size a sequence parameter set (the payload after its NAL
// header byte) declares, in pixels; -1 when it cannot be read that far.
int64_t sequence_pixels(const uint8_t* p, size_t n) {
  nal_bits b(p, n);
  const uint32_t profile = b.u(8);
  b.u(16);  // constraint flags, level
  b.ue();   // id
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135: {
      const uint32_t chroma = b.ue();
      if (chroma == 3) b.u(1);
      b.ue();
      b.ue();
      b.u(1);
      if (b.u(1)) {  // scaling matrices
        for (int i = 0; i < (chroma != 3 ? 8 : 12) && b.ok(); ++i) {
          if (!b.u(1)) continue;
          int last = 8, next = 8;
          for (int j = 0; j < (i < 6 ? 16 : 64) && b.ok(); ++j) {
            if (next != 0) next = (last + b.se() + 256) % 256;
            last = next == 0 ? last : next;
          }
        }
      }
      break;
    }
    default: break;
  }
  b.ue();  // log2_max_frame_num - 4
  const uint32_t poc = b.ue();
  if (poc == 0) {
    b.ue();
  } else if (poc == 1) {
    b.u(1);
    b.se();
    b.se();
    const uint32_t cycle = b.ue();
    for (uint32_t i = 0; i < cycle && b.ok(); ++i) b.se();
  }
  b.ue();  // reference frames
  b.u(1);
  const int64_t wide = int64_t(b.ue()) + 1;
  const int64_t high = int64_t(b.ue()) + 1;
  const int64_t fields = b.u(1) ? 1 : 2;
  if (!b.ok()) return -1;
  return wide * 16 * high * 16 * fields;
}

// Every sequence parameter set of an Annex B packet declares a picture
// within the bound. The decoder would size its tables for one it cannot
// make a picture of before it finds that out.
bool sequences_fit(const uint8_t* data, size_t n, int64_t max_pixels) {
  const uint8_t* end = data + n;
  const uint8_t* at = data;
  while (at + 1 < end) {
    const auto* one = static_cast<const uint8_t*>(std::memchr(at, 1, size_t(end - at)));
    if (!one || one + 1 >= end) break;
    at = one + 1;
    if (one - data < 2 || one[-1] != 0 || one[-2] != 0) continue;
    if ((one[1] & 0x1f) != 7) continue;
    // The unit ends where two zero bytes are followed by 0, 1 or 2 (its
    // payload escapes these), or at the packet's end.
    const uint8_t* unit = one + 2;
    const uint8_t* stop = unit;
    while (stop + 2 < end && !(stop[0] == 0 && stop[1] == 0 && stop[2] <= 2)) ++stop;
    if (stop + 2 >= end) stop = end;
    const int64_t pixels = sequence_pixels(unit, size_t(stop - unit));
    if (pixels < 0 || pixels > max_pixels) return false;
  }
  return true;
}

AVCodecContext* make_context(const AVCodec* codec) {
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return nullptr;
  ctx->codec_id = AV_CODEC_ID_H264;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->codec_type = AVMEDIA_TYPE_VIDEO;
  return ctx;
}
}  // namespace

codec_video_t::~codec_video_t() { clean(); }

int codec_video_t::init() {
  registered_ = true;  // codecs need no registration with this libavcodec
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (dec_ctx_ && dec_frame_ && packet_) return ZQ_OK;
  decoder_ = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!decoder_) return CODEC_E_NO_DECODER;
  if (!dec_ctx_) dec_ctx_ = make_context(decoder_);
  if (!dec_ctx_) return CODEC_E_NO_CONTEXT;
  // A few bytes of parameter sets may declare any size: bound what they cost.
  dec_ctx_->max_pixels = k_max_decode_pixels;
  if (!avcodec_is_open(dec_ctx_) && avcodec_open2(dec_ctx_, decoder_, nullptr) < 0) {
    avcodec_free_context(&dec_ctx_);
    return CODEC_E_OPEN;
  }
  if (!dec_frame_) dec_frame_ = av_frame_alloc();
  if (!packet_) packet_ = av_packet_alloc();
  if (!dec_frame_ || !packet_) return CODEC_E_NO_FRAME;
  return ZQ_OK;
}

int codec_video_t::init2(int, int) {
  registered_ = true;
  std::lock_guard<std::recursive_mutex> g(lock_);
  encoder_ = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!encoder_) return CODEC_E_NO_ENCODER;
  if (!enc_frame_) enc_frame_ = av_frame_alloc();
  if (!packet_) packet_ = av_packet_alloc();
  if (!enc_frame_ || !packet_) return CODEC_E_NO_FRAME;
  return ZQ_OK;
}

void codec_video_t::close_encoder() {
  avcodec_free_context(&enc_ctx_);
  if (enc_frame_) av_frame_unref(enc_frame_);
}

void codec_video_t::clean() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  avcodec_free_context(&dec_ctx_);
  av_frame_free(&dec_frame_);
  avcodec_free_context(&enc_ctx_);
  av_frame_free(&enc_frame_);
  av_packet_free(&packet_);
  std::free(in_buf_);
  in_buf_ = nullptr;
  in_cap_ = 0;
  std::free(out_buf_);
  out_buf_ = nullptr;
  out_size_ = out_cap_ = 0;
}

int codec_video_t::decode(yuv_t* picture, const uint8_t* data, int length) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!data || length <= 0) {
    if (picture) picture->refer_data(0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    return CODEC_E_ARGUMENT;
  }
  if (!picture) return CODEC_E_ARGUMENT;
  picture->retain();
  struct drop {
    yuv_t* p;
    ~drop() { p->release(); }
  } hold{picture};
  auto empty = [&](int code) {
    picture->refer_data(0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    return code;
  };
  if (busy_) return empty(CODEC_E_BUSY);
  if (!decoder_ || !dec_ctx_ || !dec_frame_ || !packet_) return empty(CODEC_E_ARGUMENT);
  // Refused before the decoder sees it: its parameters stay as they were.
  if (!sequences_fit(data, size_t(length), k_max_decode_pixels)) return empty(CODEC_E_NO_PICTURE);

  // The bitstream reader may look past the end: hand it a padded copy.
  const size_t need = size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE;
  if (need > in_cap_) {
    auto* grown = static_cast<uint8_t*>(std::realloc(in_buf_, need));
    if (!grown) return empty(CODEC_E_NO_PICTURE);
    in_buf_ = grown;
    in_cap_ = need;
  }
  std::memcpy(in_buf_, data, size_t(length));
  std::memset(in_buf_ + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);

  busy_ = true;
  av_packet_unref(packet_);
  packet_->data = in_buf_;
  packet_->size = length;
  int rc = avcodec_send_packet(dec_ctx_, packet_);
  if (rc == AVERROR(EAGAIN)) {
    // A picture is still waiting: take it out, then hand the packet over.
    while (avcodec_receive_frame(dec_ctx_, dec_frame_) == 0) {
    }
    rc = avcodec_send_packet(dec_ctx_, packet_);
  }
  int got = rc >= 0 ? avcodec_receive_frame(dec_ctx_, dec_frame_) : rc;
  packet_->data = nullptr;
  packet_->size = 0;
  busy_ = false;

  if (got != 0 || !usable_format(dec_frame_->format) || dec_frame_->width <= 0 ||
      dec_frame_->height <= 0 || !dec_frame_->data[0] || !dec_frame_->data[1] ||
      !dec_frame_->data[2] || dec_frame_->linesize[0] <= 0 || dec_frame_->linesize[1] <= 0 ||
      dec_frame_->linesize[2] <= 0)
    return empty(CODEC_E_NO_PICTURE);
  picture->refer_data(dec_frame_->width, dec_frame_->height, dec_frame_->linesize[0],
                      dec_frame_->linesize[1], dec_frame_->linesize[2], dec_frame_->data[0],
                      dec_frame_->data[1], dec_frame_->data[2]);
  return ZQ_OK;
}

int codec_video_t::open_encoder(int width, int height, int bit_rate) {
  if (enc_ctx_ && enc_ctx_->width == width && enc_ctx_->height == height &&
      enc_ctx_->bit_rate == bit_rate)
    return ZQ_OK;
  close_encoder();
  enc_ctx_ = make_context(encoder_);
  if (!enc_ctx_) return CODEC_E_ENCODE;
  enc_ctx_->bit_rate = bit_rate;
  enc_ctx_->width = width;
  enc_ctx_->height = height;
  enc_ctx_->time_base = AVRational{1, 25};
  enc_ctx_->framerate = AVRational{25, 1};
  enc_ctx_->gop_size = 10;
  enc_ctx_->max_b_frames = 0;
  av_opt_set(enc_ctx_->priv_data, "tune", "zerolatency", 0);
  if (avcodec_open2(enc_ctx_, encoder_, nullptr) < 0) {
    close_encoder();
    return CODEC_E_ENCODE;
  }
  enc_frame_->format = AV_PIX_FMT_YUV420P;
  enc_frame_->width = width;
  enc_frame_->height = height;
  if (av_frame_get_buffer(enc_frame_, 0) < 0) {
    close_encoder();
    return CODEC_E_ENCODE;
  }
  enc_pts_ = 0;
  return ZQ_OK;
}

int codec_video_t::encode(uint8_t** out, int* out_length, const uint8_t* yuv, int yuv_length,
                          int width, int height, int bit_rate) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!out || !out_length || !yuv || yuv_length <= 0 || width <= 0 || height <= 0 ||
      bit_rate <= 0)
    return CODEC_E_ARGUMENT;
  if (!encoder_ || !enc_frame_ || !packet_) return CODEC_E_ARGUMENT;
  width &= ~1;
  height &= ~1;
  if (width == 0 || height == 0) return CODEC_E_ARGUMENT;
  const int64_t size = int64_t(width) * height;
  if (int64_t(yuv_length) < size + 2 * (size / 4)) return CODEC_E_SHORT_INPUT;
  *out = nullptr;
  *out_length = 0;
  if (open_encoder(width, height, bit_rate) != ZQ_OK) return CODEC_E_ENCODE;
  if (av_frame_make_writable(enc_frame_) < 0) return CODEC_E_ENCODE;

  const uint8_t* src = yuv;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane ? width / 2 : width, h = plane ? height / 2 : height;
    for (int r = 0; r < h; ++r)
      std::memcpy(enc_frame_->data[plane] + size_t(r) * enc_frame_->linesize[plane],
                  src + size_t(r) * w, size_t(w));
    src += size_t(w) * h;
  }
  enc_frame_->pts = enc_pts_++;
  if (avcodec_send_frame(enc_ctx_, enc_frame_) < 0) return CODEC_E_ENCODE;
  av_packet_unref(packet_);
  if (avcodec_receive_packet(enc_ctx_, packet_) < 0) return CODEC_E_ENCODE;
  const size_t n = size_t(packet_->size);
  if (n > out_cap_) {
    auto* grown = static_cast<uint8_t*>(std::realloc(out_buf_, n));
    if (!grown) {
      av_packet_unref(packet_);
      return CODEC_E_ENCODE;
    }
    out_buf_ = grown;
    out_cap_ = n;
  }
  std::memcpy(out_buf_, packet_->data, n);
  out_size_ = n;
  av_packet_unref(packet_);
  *out = out_buf_;
  *out_length = int(n);
  return ZQ_OK;
}

// Registered with this file, so that a program using the module links its tables.
void codec_module_register();
namespace {
int g_codec_module_register_linked_video = _autorun_help_get_result_(codec_module_register);
}
