#include "peers/MediaClips.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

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

namespace {

// The payload of a NAL unit without its emulation prevention bytes, and back.
std::vector<uint8_t> unescape(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (zeros >= 2 && p[i] == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(p[i]);
    zeros = p[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}
void escape(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>& out) {
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
}

struct Bits {
  const std::vector<uint8_t>& b;
  size_t at = 0;  // in bits
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at) v = v << 1 | (at / 8 < b.size() ? (b[at / 8] >> (7 - at % 8)) & 1 : 0);
    return v;
  }
  uint32_t ue() {
    int z = 0;
    while (u(1) == 0 && z < 31) ++z;
    return (uint32_t(1) << z) - 1 + u(z);
  }
  int32_t se() {
    const uint32_t k = ue();
    return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }
};
struct BitOut {
  std::vector<uint8_t> b;
  size_t n = 0;
  void u(uint32_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i, ++n) {
      if (n % 8 == 0) b.push_back(0);
      if ((v >> i) & 1) b.back() |= uint8_t(0x80 >> (n % 8));
    }
  }
  void ue(uint32_t v) {
    const uint64_t x = uint64_t(v) + 1;
    int z = 0;
    while ((x >> (z + 1)) != 0) ++z;
    u(0, z);
    u(uint32_t(x), z + 1);
  }
  void se(int32_t v) { ue(v <= 0 ? uint32_t(-2 * int64_t(v)) : uint32_t(2 * int64_t(v) - 1)); }
};

// NAL units of an Annex B access unit: start of the payload (past the
// header byte) and its end.
struct Unit {
  size_t start_code, header, end;
};
std::vector<Unit> units_of(const std::vector<uint8_t>& au) {
  std::vector<Unit> out;
  for (size_t i = 0; i + 3 < au.size(); ++i)
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      if (!out.empty()) out.back().end = i > 0 && au[i - 1] == 0 ? i - 1 : i;
      out.push_back({i > 0 && au[i - 1] == 0 ? i - 1 : i, i + 3, au.size()});
      i += 2;
    }
  return out;
}

// What the open-GOP rewriting reads of x264's parameter sets.
struct Params {
  int log2_frame_num = 0, poc_type = -1;
  bool cabac = false, deblocking_control = false, redundant = false;
};

// Reads a sequence parameter set up to its frame numbers' range and returns
// their log2 (x264's sets: no scaling lists), or 0 for one with scaling lists.
int clip_sps_log2_frame_num(Bits& b) {
  const uint32_t profile = b.u(8);
  b.u(16);
  b.ue();
  if (profile == 100 || profile == 110 || profile == 122 || profile == 244) {
    if (b.ue() == 3) b.u(1);
    b.ue();
    b.ue();
    b.u(1);
    if (b.u(1)) return 0;  // scaling lists
  }
  return int(b.ue()) + 4;
}

// x264's IDR key frames made non-IDR intra pictures of one long stream:
// frame_num runs on from the stream's first picture, the IDR slice's
// header loses its IDR fields, and a user-data SEI stands before the slice
// as an open-GOP camera's does. False when the stream is not of the form
// this rewriting knows (frame pictures, picture order from frame_num).
bool rewrite_open_gop(std::vector<uint8_t>& au, uint32_t frame_num, Params& ps, bool slice2 = false) {
  std::vector<uint8_t> out;
  for (const Unit& u : units_of(au)) {
    const uint8_t header = au[u.header];
    const int type = header & 0x1f;
    std::vector<uint8_t> rbsp = unescape(au.data() + u.header + 1, u.end - u.header - 1);
    if (type == 7) {
      Bits b{rbsp};
      ps.log2_frame_num = clip_sps_log2_frame_num(b);
      if (ps.log2_frame_num == 0) return false;
      ps.poc_type = int(b.ue());
      if (ps.poc_type != 2) return false;
      b.ue();  // reference frames
      b.u(1);
      b.ue();
      b.ue();
      if (!b.u(1)) return false;  // fields
    } else if (type == 8) {
      Bits b{rbsp};
      b.ue();
      b.ue();
      ps.cabac = b.u(1);
      b.u(1);
      if (b.ue() != 0) return false;  // slice groups
      b.ue();
      b.ue();
      b.u(1);
      b.u(2);
      b.se();
      b.se();
      b.se();
      ps.deblocking_control = b.u(1);
      b.u(1);
      ps.redundant = b.u(1);
    }
    if (type != 1 && type != 5) {
      out.insert(out.end(), au.begin() + long(u.start_code), au.begin() + long(u.end));
      continue;
    }
    if (ps.log2_frame_num == 0) return false;
    Bits b{rbsp};
    BitOut w;
    w.ue(b.ue());                  // first macroblock
    const uint32_t slice_type = b.ue();
    // Typed for this slice only: I (2) rather than I of every slice (7).
    w.ue(slice2 && type == 5 ? slice_type % 5 : slice_type);
    w.ue(b.ue());                  // picture parameter set
    b.u(ps.log2_frame_num);
    w.u(frame_num & ((1u << ps.log2_frame_num) - 1), ps.log2_frame_num);
    if (type == 5) {
      if (slice_type % 5 != 2 || ps.redundant) return false;
      b.ue();  // idr_pic_id
      if (header & 0x60) {
        b.u(2);     // no_output_of_prior_pics, long_term_reference
        w.u(0, 1);  // sliding window
      }
      w.se(b.se());  // slice_qp_delta
      if (ps.deblocking_control) {
        const uint32_t idc = b.ue();
        w.ue(idc);
        if (idc != 1) {
          w.se(b.se());
          w.se(b.se());
        }
      }
      if (ps.cabac) {
        while (b.at % 8) b.at++;
        while (w.n % 8) w.u(1, 1);
      }
      // A user-data SEI (unregistered, 16 bytes of id and two of text).
      static const uint8_t sei[] = {0, 0, 0, 1, 0x06, 0x05, 0x12, 'z', 'q', 'o', 'p', 'e', 'n', 'g', 'o',
                                    'p', 'c', 'a', 'm', 'e', 'r', 'a', '!', 'o', 'k', 0x80};
      if (!slice2) out.insert(out.end(), std::begin(sei), std::end(sei));
    }
    // The rest of the slice, bit for bit.
    while (b.at < rbsp.size() * 8) {
      const size_t bits = std::min<size_t>(8 - w.n % 8, rbsp.size() * 8 - b.at);
      w.u(b.u(int(bits)), int(bits));
    }
    out.insert(out.end(), {0, 0, 0, 1, uint8_t(type == 5 ? (header & 0xe0) | 1 : header)});
    escape(w.b, out);
  }
  au = std::move(out);
  return true;
}

// The recovery count of a recovery point SEI in the access unit, or -1.
int recovery_in(const std::vector<uint8_t>& au) {
  for (const Unit& u : units_of(au)) {
    if ((au[u.header] & 0x1f) != 6) continue;
    const std::vector<uint8_t> rbsp = unescape(au.data() + u.header + 1, u.end - u.header - 1);
    Bits b{rbsp};
    uint32_t type = 0, size = 0, v;
    while ((v = b.u(8)) == 0xff) type += 255;
    type += v;
    while ((v = b.u(8)) == 0xff) size += 255;
    size += v;
    if (type == 6) return int(b.ue());
  }
  return -1;
}

// A user-data SEI unit (unregistered) of `bytes` payload bytes.
std::vector<uint8_t> user_data_sei(size_t bytes) {
  std::vector<uint8_t> rbsp;
  size_t size = bytes;
  rbsp.push_back(5);
  for (; size >= 255; size -= 255) rbsp.push_back(0xff);
  rbsp.push_back(uint8_t(size));
  static const char id[] = "zq-camera-notes!";  // 16 bytes of id
  for (size_t i = 0; i < bytes; ++i) rbsp.push_back(i < 16 ? uint8_t(id[i]) : uint8_t(i * 7 % 251));
  rbsp.push_back(0x80);
  std::vector<uint8_t> out = {0, 0, 0, 1, 0x06};
  escape(rbsp, out);
  return out;
}

// The unit `before` (its start code) of the access unit: `add` goes in front
// of the first unit of type `type`, or of the first slice when -1.
void insert_before(std::vector<uint8_t>& au, int type, const std::vector<uint8_t>& add) {
  for (const Unit& u : units_of(au)) {
    const int t = au[u.header] & 0x1f;
    if (type >= 0 ? t == type : (t == 1 || t == 5)) {
      au.insert(au.begin() + long(u.start_code), add.begin(), add.end());
      return;
    }
  }
}

// The recovery point SEI unit of the access unit made to say `count`.
void rewrite_recovery(std::vector<uint8_t>& au, uint32_t count) {
  for (const Unit& u : units_of(au)) {
    if ((au[u.header] & 0x1f) != 6) continue;
    const std::vector<uint8_t> rbsp = unescape(au.data() + u.header + 1, u.end - u.header - 1);
    if (rbsp.size() < 3 || rbsp[0] != 6) continue;
    Bits b{rbsp};
    b.u(16);
    b.ue();
    const uint32_t flags = b.u(4);  // exact match, broken link, slice group change
    BitOut w;
    w.ue(count);
    w.u(flags, 4);
    w.u(1, 1);
    while (w.n % 8) w.u(0, 1);
    std::vector<uint8_t> body = {6, uint8_t(w.b.size())};
    body.insert(body.end(), w.b.begin(), w.b.end());
    body.push_back(0x80);
    std::vector<uint8_t> unit = {0, 0, 0, 1, au[u.header]};
    escape(body, unit);
    au.erase(au.begin() + long(u.start_code), au.begin() + long(u.end));
    au.insert(au.begin() + long(u.start_code), unit.begin(), unit.end());
    return;
  }
}

// log2 of the frame numbers' range the access unit's sequence parameter
// set declares (x264's sets: no scaling lists), or 0.
int log2_frame_num_of(const std::vector<uint8_t>& au) {
  for (const Unit& u : units_of(au)) {
    if ((au[u.header] & 0x1f) != 7) continue;
    const std::vector<uint8_t> rbsp = unescape(au.data() + u.header + 1, u.end - u.header - 1);
    Bits b{rbsp};
    return clip_sps_log2_frame_num(b);
  }
  return 0;
}

}  // namespace

MediaClips::VideoClip MediaClips::make(int width, int height, int count, int gop, bool dim, Starts starts) {
  VideoClip clip;
  clip.width = width;
  clip.height = height;
  clip.starts = starts;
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
  ctx->max_b_frames = starts == Starts::open_gop_leading ? 2 : 0;
  ctx->bit_rate = int64_t(width) * height * 3;
  ctx->thread_count = 1;
  av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
  if (starts != Starts::open_gop_leading) av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
  // Key frames where the group says, not at the pattern's own jumps.
  const bool refresh = starts == Starts::intra_refresh || starts == Starts::hrd_intra_refresh ||
                       starts == Starts::lying_recovery;
  const bool open_gop = starts == Starts::open_gop || starts == Starts::intra_slice2;
  const std::string kbits = std::to_string(ctx->bit_rate / 1000 * 2);
  const std::string params = starts == Starts::hrd_intra_refresh
                                 ? "intra-refresh=1:scenecut=0:nal-hrd=vbr:vbv-maxrate=" + kbits + ":vbv-bufsize=" + kbits
                             : refresh                               ? std::string("intra-refresh=1:scenecut=0")
                             : open_gop                              ? std::string("scenecut=0")
                             : starts == Starts::open_gop_leading ? std::string("open-gop=1:scenecut=0:b-pyramid=0")
                                                                     : std::string();
  if (!params.empty()) av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return clip;
  }
  // Past the first group: the clip starts at a key frame of its kind, and
  // the picture before its first frame is that before its last.
  const int skip = starts == Starts::idr || starts == Starts::big_sei || starts == Starts::open_gop_leading ? 0 : gop;
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  av_frame_get_buffer(frame, 0);
  AVPacket* pkt = av_packet_alloc();
  std::vector<std::vector<uint8_t>> made;
  std::vector<bool> keys;
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      made.emplace_back(pkt->data, pkt->data + pkt->size);
      keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
      av_packet_unref(pkt);
    }
  };
  for (int i = 0; i < count + skip; ++i) {
    av_frame_make_writable(frame);
    const std::vector<uint8_t> img = pattern(width, height, (i - skip + count) % count, dim);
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
  Params ps;
  const int log2_frame_num = made.empty() ? 0 : log2_frame_num_of(made[0]);
  for (size_t i = 0; i < made.size(); ++i) {
    if (open_gop && !rewrite_open_gop(made[i], uint32_t(i), ps, starts == Starts::intra_slice2)) return VideoClip{};
    if (int(i) < skip) continue;
    if (keys[i] && starts == Starts::big_sei) insert_before(made[i], -1, user_data_sei(9000));
    if (keys[i] && starts == Starts::hrd_intra_refresh) {
      // x264 says who made the stream only at its start: the camera's own
      // user data stands between the buffering period and the recovery point.
      const int before = recovery_in(made[i]);
      std::vector<uint8_t> recovery_unit;
      for (const Unit& u : units_of(made[i])) {
        if ((made[i][u.header] & 0x1f) != 6 || made[i][u.header + 1] != 6) continue;
        recovery_unit.assign(made[i].begin() + long(u.start_code), made[i].begin() + long(u.end));
        made[i].erase(made[i].begin() + long(u.start_code), made[i].begin() + long(u.end));
        break;
      }
      if (before < 0 || recovery_unit.empty()) return VideoClip{};
      std::vector<uint8_t> seis = user_data_sei(24);
      seis.insert(seis.end(), recovery_unit.begin(), recovery_unit.end());
      // After the buffering period (payload type 0), before the timing.
      bool placed = false;
      for (const Unit& u : units_of(made[i]))
        if ((made[i][u.header] & 0x1f) == 6 && made[i][u.header + 1] == 0) {
          made[i].insert(made[i].begin() + long(u.end), seis.begin(), seis.end());
          placed = true;
          break;
        }
      if (!placed) return VideoClip{};
    }
    if (starts == Starts::lying_recovery && int(i) == skip) rewrite_recovery(made[i], 8000);
    const int recovery = refresh && keys[i] ? std::max(recovery_in(made[i]), 0) : 0;
    clip.frames.push_back(std::move(made[i]));
    clip.key.push_back(keys[i]);
    clip.said_recovery.push_back(recovery);
    clip.recovery.push_back(log2_frame_num > 0 ? std::min(recovery, (1 << log2_frame_num) - 1) : recovery);
  }
  return clip;
}

const MediaClips::VideoClip& MediaClips::cif() {
  static const VideoClip clip = make(352, 288, 50, 10);
  return clip;
}

const MediaClips::VideoClip& MediaClips::cif(int channel, Starts starts) {
  if (starts == Starts::idr) {
    if (channel != 2) return cif();
    static const VideoClip clip = make(352, 288, 50, 10, true);
    return clip;
  }
  // Made at first use, once per process, whichever thread asks.
  static std::mutex lock;
  static std::unique_ptr<VideoClip> clips[kStartsKinds][2];
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<VideoClip>& clip = clips[int(starts)][channel == 2];
  if (!clip) clip = std::make_unique<VideoClip>(make(352, 288, 48, 10, channel == 2, starts));
  return *clip;
}

const MediaClips::VideoClip& MediaClips::hd720(Starts starts) {
  if (starts == Starts::idr) {
    static const VideoClip clip = make(1280, 720, 50, 10);
    return clip;
  }
  static std::mutex lock;
  static std::unique_ptr<VideoClip> clips[kStartsKinds];
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<VideoClip>& clip = clips[int(starts)];
  if (!clip) clip = std::make_unique<VideoClip>(make(1280, 720, 48, 10, false, starts));
  return *clip;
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
