#pragma once
// H.264 decoder (and encoder) over libavcodec's send/receive API.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "bas/bio_base_t.h"
#include "codec/yuv_t.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

enum EVideoCodeType : int32_t { VIDEO_CODE_H264 = 0 };

// What an H.264 packet's own units say of it, whatever a header in front of
// it claims. A decoder can start from a packet whose first slice is an IDR
// slice; from parameter sets with a picture every slice of which is intra
// (I or SI, whichever form of the slice type says so); and from a recovery
// point (an SEI message before the first slice, among any others): its
// pictures are whole once so many reference pictures after it have been
// decoded. Parameter sets alone refer to nothing. An intra picture without
// sets in front starts a group only right after sets came alone. Anything
// else is a picture coded against earlier ones.
//
// The whole packet is read, its units wherever they begin, at the cost of
// about one pass over its bytes: SEI messages are stepped over by their
// sizes, of a slice only its header's first bytes are read, of a sequence
// parameter set at most k_sequence_bytes. A packet of more than
// k_max_units units reads as one that depends, its sets as refused.
enum class video_packet_kind { depends, parameters, intra, starts_group };
constexpr size_t k_max_units = 4096;
constexpr size_t k_max_sequences = 32;
constexpr size_t k_sequence_bytes = 4096;
constexpr uint32_t k_max_sei_messages = 65536;
struct video_packet_info {
  video_packet_kind kind = video_packet_kind::depends;
  // The recovery point's count (frames from this start, in frame numbers,
  // before its pictures are whole); 0 at once.
  uint32_t recovery = 0;
  bool reference = false;  // the first slice's picture is kept for reference
  bool idr = false;
  // The packet's sequence parameter sets as the decoder reads them: none,
  // one picture shape the decoder's bounds allow (every set alike), or
  // refused (unreadable, beyond the bounds, of two shapes, too many).
  enum class sets { none, shape, refused } sequences = sets::none;
  uint64_t shape_key = 0;      // the shape (size, chroma, depth); 0 none
  uint32_t shape_bytes = 0;    // the longest packet that codes a picture of it
  uint32_t max_frame_num = 0;  // the frame numbers' range it declares
};
video_packet_info video_packet_read(const uint8_t* data, size_t n);
inline video_packet_kind video_packet_kind_of(const uint8_t* data, size_t n) { return video_packet_read(data, n).kind; }
// Whether a packet of this kind ends a wait for a group to start, `sets`
// telling whether parameter sets came alone just before it.
constexpr bool video_packet_starts(video_packet_kind kind, bool sets) {
  return kind == video_packet_kind::starts_group || (kind == video_packet_kind::intra && sets);
}

// The longest packet that codes a picture of so many macroblocks, each of
// `quarters` quarters of its luma samples (4:2:0 is 6, 4:4:4 is 12): every
// sample as it is, one escape byte to two of them, 32 bytes of headers a
// macroblock and 64 KiB besides.
constexpr int64_t video_packet_bytes(int64_t macroblocks, int64_t quarters) {
  return macroblocks * 256 * quarters / 4 * 3 / 2 + macroblocks * 32 + (int64_t(64) << 10);
}

class codec_video_t : public bio_base_t<codec_video_t> {
public:
  codec_video_t() = default;
  ~codec_video_t();

  // The largest picture the decoder makes (4096 x 2304, at most 4096 on a
  // side): a stream that declares a larger one fails before any of its
  // picture is allocated, as one does whose pictures with those it keeps
  // for reference come to more than four such pictures' samples.
  static constexpr int64_t k_max_decode_pixels = int64_t(4096) * 2304;
  static constexpr int64_t k_max_decode_side = 4096;
  static constexpr int64_t k_max_decode_samples = 4 * k_max_decode_pixels * 3 / 2;
  // Bytes of the pictures one decoder holds at once (eight of 4096 x 2304):
  // a stream that makes it hold more back, for reference or for their turn
  // to be shown, gets no more pictures until it lets some go.
  static constexpr int64_t k_max_held_bytes = 2 * k_max_decode_samples;
  // A stream may change its picture size k_size_changes times in a row,
  // then once more for every k_packets_per_size_change packets it sends.
  static constexpr uint32_t k_size_changes = 2;
  static constexpr uint32_t k_packets_per_size_change = 50;
  // The longest packet the decoder takes for the largest picture it makes
  // (4:4:4). Once a stream has declared its picture, its packets must fit
  // the same reckoning for that picture.
  static constexpr int64_t k_max_packet_bytes = video_packet_bytes(k_max_decode_pixels / 256, 12);
  // Room for the input copy kept however short the packets of late are.
  static constexpr size_t k_kept_input_bytes = size_t(1) << 20;

  int init();
  // Sets the encoder up; it is opened by encode for the size it is given.
  int init2(int, int);
  void clean();
  void reset() { clean(); }
  // A fresh start for a new stream: the decoder forgets the stream so far
  // (its parameters, pictures and size changes) and opens again with the
  // next packet that starts a stream.
  void restart();
  // Frames were lost before the next packet: nothing more is decoded up to
  // one a decoder can start from, and its pictures are shown once whole.
  void resync();
  // The picture refers to the decoder's frame until the next decode or clean.
  int decode(yuv_t* picture, const uint8_t* data, int length);
  // out stays valid until the next encode or clean.
  int encode(uint8_t** out, int* out_length, const uint8_t* yuv, int yuv_length, int width,
             int height, int bit_rate);
  void set_code_type(EVideoCodeType type) { code_type_ = type; }
  // The longest packet decode takes now (k_max_packet_bytes before the
  // stream has declared its picture); any thread.
  uint32_t max_packet_bytes() const { return packet_bound_.load(std::memory_order_relaxed); }
  // Tests: the next n decoder opens fail as an open by libavcodec fails.
  void x_fail_opens(int n) { fail_opens_ = n; }
  // Bytes of the pictures the decoder holds now.
  int64_t x_held_bytes() const { return held_bytes_.load(); }
  // Bytes the decoder holds for the packets it is handed.
  int64_t x_input_bytes();

private:
  // The packet's parameter sets, read as the decoder reads them, declare
  // what the bounds allow (a fresh decoder is opened for a new size).
  bool i_admit(const video_packet_info& info, size_t n);
  // What the decoder knows of its stream goes (the bounds of a fresh one).
  void forget_stream();
  // The decoder's picture allocation, within k_max_held_bytes.
  static int x_get_buffer(AVCodecContext* ctx, AVFrame* frame, int flags);
  int open_encoder(int width, int height, int bit_rate);
  void close_encoder();

  EVideoCodeType code_type_ = VIDEO_CODE_H264;
  const AVCodec* decoder_ = nullptr;
  const AVCodec* encoder_ = nullptr;
  AVCodecContext* dec_ctx_ = nullptr;
  AVFrame* dec_frame_ = nullptr;
  AVCodecContext* enc_ctx_ = nullptr;
  AVFrame* enc_frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool busy_ = false;
  bool registered_ = false;
  uint8_t* in_buf_ = nullptr;  // input copy with the decoder's read padding
  size_t in_cap_ = 0;
  size_t recent_longest_ = 0;  // the longest copy of late, forgetting 1/16 a packet
  uint8_t* out_buf_ = nullptr;
  size_t out_size_ = 0;
  size_t out_cap_ = 0;
  int64_t enc_pts_ = 0;
  std::atomic<int64_t> held_bytes_{0};  // of the pictures the decoder holds
  uint64_t shape_key_ = 0;  // the size the decoder's parameter sets declare; 0 none yet
  uint32_t size_changes_ = 0;         // changes not yet given back
  uint32_t packets_since_change_ = 0; // packets since one was given back
  // The decoder was closed for a new picture size and could not be opened
  // again: the next key frame tries again.
  bool reopen_ = false;
  // A packet was refused, frames were lost, or the stream is new: the
  // frames up to the next one that starts a group are dropped.
  bool skip_to_key_ = true;
  // The last packet held parameter sets alone.
  bool sets_before_ = false;
  // Reference pictures still to decode before the pictures are whole
  // again (taken up at a recovery point): none is shown before.
  uint32_t hidden_refs_ = 0;
  // Packets handed to libavcodec, numbered (their pictures carry it).
  int64_t sequence_ = 0;
  // Pictures of packets numbered below this are not whole (a recovery
  // still under way: the largest number).
  int64_t whole_from_ = 0;
  // Taken up at a non-IDR start of this number: pictures after it in
  // decoding that come out before it (leading ones) are dropped; -1 none.
  int64_t leading_before_ = -1;
  // The frame numbers' range of the stream's sequence parameter set.
  uint32_t max_frame_num_ = uint32_t(1) << 16;
  int fail_opens_ = 0;
  std::atomic<uint32_t> packet_bound_{uint32_t(k_max_packet_bytes)};
  std::recursive_mutex lock_;
};
