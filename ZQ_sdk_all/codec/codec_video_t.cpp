#include "bas/bio_registry.h"
#include "codec/codec_video_t.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Reads the bits of one NAL unit's payload as the decoder's readers do:
// with its emulation prevention bytes taken out (the decoder's first
// reading) or as they are (the reading it falls back on). A read past the
// end marks an overread; an Exp-Golomb code of more than 12 leading zeros,
// which the decoder's readers take in ways of their own, marks the reading
// uncertain. Either way the reading stops there.
class nal_bits {
 public:
  nal_bits(const uint8_t* p, size_t n, bool escapes) : p_(p), n_(n), escapes_(escapes) {}
  bool ok() const { return !overread_ && !uncertain_; }
  bool overread() const { return overread_; }
  uint32_t u(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) v = (v << 1) | bit();
    return v;
  }
  uint32_t ue() {
    int zeros = 0;
    while (ok() && bit() == 0)
      if (++zeros > 12) uncertain_ = true;
    if (!ok()) return 0;
    return uint32_t((uint64_t(1) << zeros) - 1 + u(zeros));
  }
  int32_t se() {
    const uint32_t k = ue();
    return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }
  // The decoder's short reader for fields whose values stay below 31: a
  // code of five leading zeros and three zero bits after its one reads 31,
  // any other longer code 32.
  uint32_t ue31() {
    const uint32_t v = ue();
    if (v < 31) return v;
    return v <= 34 ? 31 : 32;
  }

 private:
  uint32_t bit() {
    if (!ok()) return 0;
    if (bit_ == 0) {
      // 00 00 03: the 03 is not part of the payload.
      if (escapes_ && zeros_ >= 2 && at_ < n_ && p_[at_] == 3) {
        ++at_;
        zeros_ = 0;
      }
      if (at_ >= n_) {
        overread_ = true;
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
  bool escapes_;
  size_t at_ = 0;
  int zeros_ = 0;
  uint8_t byte_ = 0;
  int bit_ = 0;
  bool overread_ = false;
  bool uncertain_ = false;
};

// What a sequence parameter set declares that the decoder pays for.
struct sequence_shape {
  uint32_t mbs_wide = 0, mbs_high = 0;  // macroblocks; the height counts both fields
  uint32_t chroma = 1;                  // chroma format: 0 none, 1 4:2:0, 2 4:2:2, 3 4:4:4
  uint32_t bit_depth = 8;
  uint32_t refs = 0;                    // reference frames
  uint32_t log2_frame_num = 4;          // frame numbers run modulo 2 to this
  bool operator==(const sequence_shape& o) const {
    return mbs_wide == o.mbs_wide && mbs_high == o.mbs_high && chroma == o.chroma && bit_depth == o.bit_depth;
  }
};

enum class sequence_read { shape, refused, unreadable };

// A sequence parameter set (the payload after its NAL header byte) read
// field by field as the decoder reads it, for every profile, up to the
// picture size: `refused` where the decoder refuses the set itself,
// `unreadable` where the reading overran or is uncertain (b tells which).
sequence_read read_sequence(nal_bits& b, sequence_shape& out) {
  const uint32_t profile = b.u(8);
  b.u(16);  // constraint flags, level
  if (b.ue31() >= 32) return b.ok() ? sequence_read::refused : sequence_read::unreadable;  // id
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83:
    case 86: case 118: case 128: case 138: case 144: {
      out.chroma = b.ue31();
      if (out.chroma > 3) break;
      if (out.chroma == 3 && b.u(1)) return b.ok() ? sequence_read::refused : sequence_read::unreadable;
      const uint32_t luma = b.ue() + 8, chroma = b.ue() + 8;
      if (!b.ok()) break;
      if (luma != chroma || luma < 8 || luma > 14) return sequence_read::refused;
      out.bit_depth = luma;
      b.u(1);        // transform bypass
      if (b.u(1)) {  // scaling matrices: six 4x4 lists, then two 8x8 ones (six for 4:4:4)
        for (int i = 0; i < (out.chroma != 3 ? 8 : 12) && b.ok(); ++i) {
          if (!b.u(1)) continue;
          int last = 8, next = 8;
          for (int j = 0; j < (i < 6 ? 16 : 64) && b.ok(); ++j) {
            if (next != 0) next = (last + b.se()) & 0xff;
            if (j == 0 && next == 0) break;
            last = next == 0 ? last : next;
          }
        }
      }
      break;
    }
    default: break;
  }
  if (!b.ok()) return sequence_read::unreadable;
  if (out.chroma > 3) return sequence_read::refused;
  out.log2_frame_num = b.ue() + 4;
  if (out.log2_frame_num > 16) return b.ok() ? sequence_read::refused : sequence_read::unreadable;
  const uint32_t poc = b.ue31();
  if (poc == 0) {
    if (b.ue() > 12) return b.ok() ? sequence_read::refused : sequence_read::unreadable;
  } else if (poc == 1) {
    b.u(1);
    b.se();
    b.se();
    const uint32_t cycle = b.ue();
    if (b.ok() && cycle >= 256) return sequence_read::refused;
    for (uint32_t i = 0; i < cycle && b.ok(); ++i) b.se();
  } else if (poc != 2) {
    return b.ok() ? sequence_read::refused : sequence_read::unreadable;
  }
  out.refs = b.ue31();
  if (b.ok() && out.refs > 16) return sequence_read::refused;
  b.u(1);  // gaps allowed
  out.mbs_wide = b.ue() + 1;
  out.mbs_high = b.ue() + 1;
  if (!b.u(1)) out.mbs_high *= 2;  // fields: the height counts both
  if (!b.ok()) return sequence_read::unreadable;
  return sequence_read::shape;
}

// A picture the decoder can make and the app can show, at a cost within the
// bounds: each side, the picture, and the pictures it keeps for reference.
bool shape_fits(const sequence_shape& s) {
  if (s.chroma == 0 || s.bit_depth != 8) return false;  // no picture of three 8-bit planes
  const int64_t wide = int64_t(s.mbs_wide) * 16, high = int64_t(s.mbs_high) * 16;
  if (wide > codec_video_t::k_max_decode_side || high > codec_video_t::k_max_decode_side ||
      wide * high > codec_video_t::k_max_decode_pixels)
    return false;
  // Samples of a picture in quarters of its pixels: 4:2:0 6, 4:2:2 8, 4:4:4 12.
  const int64_t quarters = s.chroma == 1 ? 6 : s.chroma == 2 ? 8 : 12;
  return wide * high * quarters / 4 * (int64_t(s.refs) + 1) <= codec_video_t::k_max_decode_samples;
}

// The longest packet that codes a picture of the shape.
int64_t shape_packet_bytes(const sequence_shape& s) {
  const int64_t quarters = s.chroma == 1 ? 6 : s.chroma == 2 ? 8 : s.chroma == 3 ? 12 : 4;
  return video_packet_bytes(int64_t(s.mbs_wide) * s.mbs_high, quarters);
}

}  // namespace

namespace {
// The places of a three-byte pattern 00 00 `Third` in d[0, end), in order,
// as the positions of its third byte: sixteen places a step whatever the
// bytes, and patterns packed one against the next cost a bit of a mask.
// 00 00 01 begins a unit; 00 00 03 is an emulation prevention byte.
template <uint8_t Third>
class byte_triples {
 public:
  byte_triples(const uint8_t* d, size_t end) : d_(d), end_(end) {}
  // The next one, or `end` when there is none.
  size_t next() {
    for (;;) {
      if (mask_) {
        const size_t k = size_t(__builtin_ctz(mask_));
        mask_ &= mask_ - 1;
        return block_ + k + 2;
      }
#if defined(__SSE2__)
      if (at_ + 18 <= end_) {
        const __m128i zero = _mm_setzero_si128(), third = _mm_set1_epi8(char(Third));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d_ + at_));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d_ + at_ + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d_ + at_ + 2));
        mask_ = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)), _mm_cmpeq_epi8(c, third))));
        block_ = at_;
        at_ += 16;
        continue;
      }
#endif
      for (; at_ + 2 < end_; ++at_)
        if (d_[at_ + 2] == Third && d_[at_ + 1] == 0 && d_[at_] == 0) return at_++ + 2;
      return end_;
    }
  }

 private:
  const uint8_t* d_;
  size_t end_;
  size_t at_ = 0;     // where the next block's first 00 may be
  size_t block_ = 0;  // the block mask_ is of
  unsigned mask_ = 0;
};
using start_codes = byte_triples<1>;

// The payload bytes of a unit without its emulation prevention bytes, read
// one by one or stepped over many at a time.
class payload_bytes {
 public:
  payload_bytes(const uint8_t* p, size_t n) : p_(p), n_(n), escapes_(p, n), escape_(escapes_.next()) {}
  bool byte(uint8_t& out) {
    if (at_ == escape_) drop_escape();
    if (at_ >= n_) return false;
    out = p_[at_++];
    return true;
  }
  bool skip(size_t k) {
    while (k > 0) {
      if (at_ == escape_) drop_escape();
      if (at_ >= n_) return false;
      const size_t room = escape_ - at_;
      if (k <= room) {
        at_ += k;
        return true;
      }
      at_ = escape_;
      k -= room;
    }
    return true;
  }

 private:
  void drop_escape() {
    ++at_;
    escape_ = escapes_.next();
  }
  const uint8_t* p_;
  size_t n_;
  byte_triples<3> escapes_;
  size_t escape_;
  size_t at_ = 0;
};

// Bytes read of a slice's payload for its first header fields.
constexpr size_t k_header_bytes = 64;

// The recovery count of the first recovery point among an SEI unit's
// messages (the payload after the unit's header byte), each stepped over
// by the size it declares; -1 when there is none, or the messages cannot
// be read up to one. `budget` counts the messages read of the packet.
int64_t recovery_of(const uint8_t* p, size_t n, uint32_t& budget) {
  payload_bytes in(p, n);
  while (budget > 0) {
    --budget;
    uint32_t type = 0, size = 0;
    uint8_t byte = 0;
    do {
      if (!in.byte(byte) || type > (uint32_t(1) << 24)) return -1;
      type += byte;
    } while (byte == 0xff);
    do {
      if (!in.byte(byte) || size > (uint32_t(1) << 24)) return -1;
      size += byte;
    } while (byte == 0xff);
    if (type == 6) {
      // recovery_frame_cnt, within the message: a count beyond any frame
      // numbering is no recovery point.
      uint8_t head[8] = {};
      size_t got = 0;
      while (got < std::min<size_t>(size, sizeof head) && in.byte(head[got])) ++got;
      nal_bits b(head, got, false);
      const uint32_t count = b.ue();
      return b.ok() && count < (uint32_t(1) << 16) ? int64_t(count) : -1;
    }
    if (!in.skip(size)) return -1;
  }
  return -1;
}

// What a packet's sequence parameter sets declare, added to as each is read.
struct sequences_seen {
  video_packet_info::sets state = video_packet_info::sets::none;
  sequence_shape shape;
  size_t count = 0;
  void add(const sequence_shape& s) {
    if (state == video_packet_info::sets::refused) return;
    if (!shape_fits(s) || (state == video_packet_info::sets::shape && !(s == shape))) {
      state = video_packet_info::sets::refused;  // one shape to a packet
      return;
    }
    if (state == video_packet_info::sets::none) shape = s;
    state = video_packet_info::sets::shape;
  }
  // One set: its payload (after the header byte) up to the packet's end.
  void read(const uint8_t* unit, size_t left) {
    if (++count > k_max_sequences) state = video_packet_info::sets::refused;
    if (state == video_packet_info::sets::refused) return;
    // The unit ends where 00 00 00, 00 00 01 or 00 00 02 begins, or at the
    // packet's end; no more than k_sequence_bytes are looked at.
    const size_t window = std::min(left, k_sequence_bytes);
    size_t size = window;
    bool escaped = false;
    for (size_t i = 0; i + 2 < window; ++i)
      if (unit[i] == 0 && unit[i + 1] == 0) {
        if (unit[i + 2] < 3) {
          size = i;
          break;
        }
        escaped = escaped || unit[i + 2] == 3;
      }
    // The decoder reads the payload; where that reading fails it reads the
    // bytes as they are, escapes and all. A reading that runs past the
    // bytes looked at cannot be followed.
    nal_bits payload(unit, size, true);
    sequence_shape s;
    switch (read_sequence(payload, s)) {
      case sequence_read::shape: add(s); break;
      case sequence_read::unreadable: state = video_packet_info::sets::refused; return;
      case sequence_read::refused: break;
    }
    if (!escaped) return;
    nal_bits raw(unit, size, false);
    sequence_shape as_is;
    switch (read_sequence(raw, as_is)) {
      case sequence_read::shape: add(as_is); break;
      case sequence_read::unreadable:
        // An overrun of the whole unit fails the decoder's reading too.
        if (!raw.overread() || size == window) state = video_packet_info::sets::refused;
        break;
      case sequence_read::refused: break;
    }
  }
};
}  // namespace

video_packet_info video_packet_read(const uint8_t* data, size_t n) {
  video_packet_info info;
  if (!data) return info;
  bool sets = false;        // parameter sets before the first slice
  bool slice = false;       // the first slice was read
  bool picture_done = false;  // its picture's slices end here
  bool all_intra = false;
  bool whole_start = false;  // the first slice begins its picture
  int64_t recovery = -1;
  uint32_t messages = k_max_sei_messages;
  sequences_seen sequences;
  start_codes codes(data, n);
  size_t at = codes.next();
  for (size_t units = 0; at + 1 < n; ++units) {
    if (units == k_max_units) {
      info = video_packet_info{};
      info.sequences = video_packet_info::sets::refused;
      return info;
    }
    const size_t next = codes.next();
    // The unit's payload runs to the next start code (its 00 00).
    const uint8_t header = data[at + 1];
    const uint8_t* payload = data + at + 2;
    // (A start code may begin on the header byte itself: an empty payload.)
    const size_t size = std::max(next < n ? next - 2 : n, at + 2) - (at + 2);
    at = next;
    const int type = header & 0x1f;
    if (type == 7) sequences.read(payload, size_t(data + n - payload));
    if (picture_done) continue;
    if (!slice) {
      switch (type) {
        case 1: case 2: case 5: {
          // The first slice: its first macroblock (the picture's first) and
          // its type.
          nal_bits b(payload, std::min(size, k_header_bytes), true);
          const uint32_t first_mb = b.ue(), slice_type = b.ue();
          info.reference = (header & 0x60) != 0;
          info.idr = type == 5;
          slice = true;
          if (!b.ok() || first_mb != 0 || slice_type > 9) {
            picture_done = true;
            break;
          }
          whole_start = true;
          all_intra = slice_type % 5 == 2 || slice_type % 5 == 4;
          // Of an IDR picture or one behind a recovery point no more is
          // needed; of an intra one every slice's type.
          picture_done = info.idr || recovery >= 0 || !all_intra;
          break;
        }
        case 3: case 4: picture_done = true; break;  // a partition without its slice header
        case 6:
          // A recovery point stands among the SEI before the first slice.
          if (recovery < 0) recovery = recovery_of(payload, size, messages);
          break;
        case 7: case 8: sets = true; break;
        default: break;  // delimiters and the like come before the slice
      }
      continue;
    }
    // The first slice's picture goes on while slices of its kind follow,
    // each from a later macroblock; anything else ends it.
    if (type != 1 && type != 2) {
      picture_done = true;
      all_intra = all_intra && type != 5;
      continue;
    }
    nal_bits b(payload, std::min(size, k_header_bytes), true);
    const uint32_t first_mb = b.ue(), slice_type = b.ue();
    if (b.ok() && first_mb == 0) {
      picture_done = true;  // the next picture's first slice
      continue;
    }
    if (!b.ok() || slice_type > 9 || (slice_type % 5 != 2 && slice_type % 5 != 4)) {
      all_intra = false;
      picture_done = true;
    }
  }
  info.sequences = sequences.state;
  if (sequences.state == video_packet_info::sets::shape) {
    const sequence_shape& s = sequences.shape;
    info.shape_key = uint64_t(1) << 48 | uint64_t(s.bit_depth) << 40 | uint64_t(s.chroma) << 32 |
                     uint64_t(s.mbs_high) << 16 | s.mbs_wide;
    info.shape_bytes = uint32_t(std::min(shape_packet_bytes(s), codec_video_t::k_max_packet_bytes));
    info.max_frame_num = uint32_t(1) << s.log2_frame_num;
  }
  if (!slice) {
    if (sets) info.kind = video_packet_kind::parameters;
    return info;
  }
  if (!whole_start) return info;
  if (info.idr) {
    info.kind = video_packet_kind::starts_group;
  } else if (recovery >= 0) {
    // A recovery point's count holds even for an intra picture: the
    // pictures after it may refer past it until then.
    info.kind = video_packet_kind::starts_group;
    info.recovery = uint32_t(recovery);
  } else if (all_intra) {
    info.kind = sets ? video_packet_kind::starts_group : video_packet_kind::intra;
  }
  return info;
}

namespace {
// The pictures a decoder holds at once (those it keeps for reference and
// those it holds back for their turn to be shown) come to at most
// k_max_held_bytes: a picture past that is not made.
struct held_picture {
  std::atomic<int64_t>* held;
  int64_t bytes;
  AVBufferRef* inner;
};

void let_go(void* opaque, uint8_t*) {
  auto* h = static_cast<held_picture*>(opaque);
  h->held->fetch_sub(h->bytes);
  av_buffer_unref(&h->inner);
  delete h;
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
  dec_ctx_->opaque = this;
  // Which pictures are whole this decoder tells itself (it takes a stream
  // up only where a decoder can start, and holds back the pictures before
  // a recovery point): libavcodec hands over every picture it makes.
  dec_ctx_->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
  dec_ctx_->get_buffer2 = &codec_video_t::x_get_buffer;
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // x_get_buffer may run on the frame threads: it holds atomics and the default allocator.
  dec_ctx_->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
  if (!avcodec_is_open(dec_ctx_) &&
      ((fail_opens_ > 0 && fail_opens_--) || avcodec_open2(dec_ctx_, decoder_, nullptr) < 0)) {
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
  recent_longest_ = 0;
  std::free(out_buf_);
  out_buf_ = nullptr;
  out_size_ = out_cap_ = 0;
  forget_stream();
  reopen_ = false;
}

void codec_video_t::forget_stream() {
  shape_key_ = 0;
  size_changes_ = 0;
  packets_since_change_ = 0;
  // A new stream is taken up where a decoder can start.
  skip_to_key_ = true;
  sets_before_ = false;
  hidden_refs_ = 0;
  whole_from_ = 0;
  leading_before_ = -1;
  max_frame_num_ = uint32_t(1) << 16;
  packet_bound_ = uint32_t(k_max_packet_bytes);
}

void codec_video_t::restart() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!dec_ctx_ && !reopen_) return;  // not initialised
  avcodec_free_context(&dec_ctx_);
  if (dec_frame_) av_frame_unref(dec_frame_);
  forget_stream();
  reopen_ = true;
}

void codec_video_t::resync() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  skip_to_key_ = true;
  sets_before_ = false;
}

int64_t codec_video_t::x_input_bytes() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return int64_t(in_cap_);
}

int codec_video_t::x_get_buffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
  auto* self = static_cast<codec_video_t*>(ctx->opaque);
  const int rc = avcodec_default_get_buffer2(ctx, frame, flags);
  if (rc < 0 || !self || !frame->buf[0]) return rc;
  int64_t bytes = 0;
  for (AVBufferRef* b : frame->buf)
    if (b) bytes += int64_t(b->size);
  // Reserved in one step (the frame threads allocate at once), given back
  // when the picture cannot be held.
  const bool room = self->held_bytes_.fetch_add(bytes) + bytes <= k_max_held_bytes;
  auto* h = room ? new (std::nothrow) held_picture{&self->held_bytes_, bytes, frame->buf[0]} : nullptr;
  AVBufferRef* outer = h ? av_buffer_create(frame->buf[0]->data, frame->buf[0]->size, &let_go, h, 0) : nullptr;
  if (!outer) {
    self->held_bytes_.fetch_sub(bytes);
    delete h;
    av_frame_unref(frame);
    return AVERROR(ENOMEM);
  }
  // The picture's first buffer goes with all of it: while it is held, so
  // are the others.
  frame->buf[0] = outer;
  return 0;
}

bool codec_video_t::i_admit(const video_packet_info& info, size_t n) {
  if (info.sequences == video_packet_info::sets::refused) return false;
  if (info.sequences == video_packet_info::sets::none) return int64_t(n) <= int64_t(packet_bound_.load());
  // The packet codes a picture of the shape its own sets declare.
  if (int64_t(n) > int64_t(info.shape_bytes)) return false;
  const bool change = info.shape_key != shape_key_ && shape_key_ != 0;
  // A new picture size costs the decoder its tables and pictures again:
  // paid for now and then, not for every packet a stream sends.
  if (change && size_changes_ >= k_size_changes) return false;
  shape_key_ = info.shape_key;
  packet_bound_ = info.shape_bytes;
  max_frame_num_ = info.max_frame_num;
  if (!change) return true;
  ++size_changes_;
  // A fresh decoder: no parameter set of the old size is left for a later
  // packet to switch back to. It is opened with this packet (see decode).
  avcodec_free_context(&dec_ctx_);
  av_frame_unref(dec_frame_);
  reopen_ = true;
  return true;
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
  if (!decoder_ || (!dec_ctx_ && !reopen_) || !dec_frame_ || !packet_) return empty(CODEC_E_ARGUMENT);
  // Every k_packets_per_size_change packets give back one size change.
  if (++packets_since_change_ >= k_packets_per_size_change) {
    packets_since_change_ = 0;
    if (size_changes_ > 0) --size_changes_;
  }
  // The bound is checked before any byte is read: what a packet reads as
  // is then read once, in one pass over it, and its sets from that.
  if (int64_t(length) > k_max_packet_bytes) {
    skip_to_key_ = true;
    return empty(CODEC_E_NO_PICTURE);
  }
  const video_packet_info info = video_packet_read(data, size_t(length));
  // Parameter sets alone refer to nothing: they pass, and a wait goes on.
  const bool sets = info.kind == video_packet_kind::parameters;
  const bool key = video_packet_starts(info.kind, sets_before_);
  sets_before_ = sets;
  if (skip_to_key_ && !key && !sets) return empty(CODEC_E_NO_PICTURE);
  // A frame refused takes the rest of its group with it: the frames after
  // it were coded against it (or against what it changed), not against the
  // pictures the decoder holds. Nothing more is decoded up to the next
  // packet that starts a group.
  auto refuse = [&] {
    skip_to_key_ = true;
    return empty(CODEC_E_NO_PICTURE);
  };
  // Refused before the decoder sees it: its parameters stay as they were.
  if (!i_admit(info, size_t(length))) return refuse();
  bool waiting = skip_to_key_;
  if (reopen_) {
    // Closed for a new picture size (or a new stream): opened again with
    // the packet that declared it, or failing that with a later key frame.
    if ((!key && !sets) || init() != ZQ_OK) return refuse();
    reopen_ = false;
    waiting = true;
  }
  if (!dec_ctx_ || !dec_frame_ || !packet_) return refuse();
  skip_to_key_ = waiting && !key;
  const int64_t number = ++sequence_;
  // A recovery count runs in frame numbers: never past the stream's range.
  const uint32_t recovery = std::min(info.recovery, max_frame_num_ - 1);
  if (key && waiting) {
    // Taken up at a start: its pictures show once whole; at a non-IDR one
    // the pictures before it in output that come after it (they may refer
    // to what was lost) never show.
    hidden_refs_ = recovery;
    whole_from_ = recovery == 0 ? number : INT64_MAX;
    leading_before_ = info.idr ? -1 : number;
    // Taken up after a loss: what the decoder held of the stream before
    // (its output order, its references) goes, as at a stream's start. Else
    // a picture numbered below the last one shown across the frame numbers'
    // wrap is held back as out of order, and every one after it.
    avcodec_flush_buffers(dec_ctx_);
  } else if (key && recovery < hidden_refs_) {
    // A later start ends a wait: whichever recovery completes first.
    hidden_refs_ = recovery;
  }
  if (!sets) {
    if (hidden_refs_ == 0 && whole_from_ == INT64_MAX) whole_from_ = number;
    if (hidden_refs_ > 0 && info.reference) --hidden_refs_;
  }
  // A start's own picture comes out within the pictures a decoder may
  // hold back; past that, nothing more is taken for leading.
  if (leading_before_ >= 0 && number - leading_before_ > 34) leading_before_ = -1;

  // The bitstream reader may look past the end: hand it a padded copy.
  const size_t need = size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE;
  // The copy's room follows the longest packets of late: what grew for a
  // few long ones goes back once the stream's packets are far shorter.
  recent_longest_ = std::max(need, recent_longest_ - recent_longest_ / 16);
  const bool shrink = in_cap_ > k_kept_input_bytes && in_cap_ > 2 * recent_longest_;
  if (need > in_cap_ || shrink) {
    const size_t room = shrink ? recent_longest_ : need;
    auto* moved = static_cast<uint8_t*>(std::realloc(in_buf_, room));
    if (!moved) return refuse();
    in_buf_ = moved;
    in_cap_ = room;
  }
  std::memcpy(in_buf_, data, size_t(length));
  std::memset(in_buf_ + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);

  busy_ = true;
  av_packet_unref(packet_);
  packet_->data = in_buf_;
  packet_->size = length;
  packet_->pts = number;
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

  bool hidden = false;
  if (got == 0) {
    // The packet the picture came of.
    const int64_t of = dec_frame_->pts == AV_NOPTS_VALUE ? number : dec_frame_->pts;
    hidden = of < whole_from_;
    if (leading_before_ >= 0 && of >= leading_before_) {
      hidden = hidden || of != leading_before_;
      if (of == leading_before_) leading_before_ = -1;
    }
  }
  if (got != 0 || hidden || !usable_format(dec_frame_->format) || dec_frame_->width <= 0 ||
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
