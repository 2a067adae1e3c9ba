// Arbitrary bytes into what the receiving thread reads of a video frame (its
// kind, its recovery count, its parameter sets) and into the ring that reads
// it so. The reading is the same wherever the bytes lie, its results hold
// together, and what the ring is told stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/codec_video_t.h"
#include "video/VideoFrameQueue.h"

namespace {
bool same_reading(const video_packet_info& a, const video_packet_info& b) {
  return a.kind == b.kind && a.recovery == b.recovery && a.reference == b.reference && a.idr == b.idr &&
         a.sequences == b.sequences && a.shape_key == b.shape_key && a.shape_bytes == b.shape_bytes &&
         a.max_frame_num == b.max_frame_num;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const video_packet_info info = video_packet_read(data, size);
  // Read again at another offset (the wide scan's blocks fall elsewhere).
  std::vector<uint8_t> moved(size + 7);
  if (size) std::memcpy(moved.data() + 7, data, size);
  if (!same_reading(info, video_packet_read(moved.data() + 7, size))) __builtin_trap();
  if (info.recovery >= (uint32_t(1) << 16)) __builtin_trap();
  if (info.recovery != 0 && info.kind != video_packet_kind::starts_group) __builtin_trap();
  if (info.idr && info.kind != video_packet_kind::starts_group && info.kind != video_packet_kind::depends)
    __builtin_trap();
  if (info.sequences == video_packet_info::sets::shape) {
    if (info.shape_key == 0 || info.shape_bytes == 0 || int64_t(info.shape_bytes) > codec_video_t::k_max_packet_bytes)
      __builtin_trap();
    if (info.max_frame_num < 16 || info.max_frame_num > 65536 || (info.max_frame_num & (info.max_frame_num - 1)))
      __builtin_trap();
  } else if (info.shape_key != 0 || info.shape_bytes != 0) {
    __builtin_trap();
  }
  // The ring: the frame behind a device header, as the player queues it.
  VideoFrameQueue queue(4, 64);
  std::vector<uint8_t> frame(VideoFrameQueue::kHeaderBytes + size);
  if (size) std::memcpy(frame.data() + VideoFrameQueue::kHeaderBytes, data, size);
  const video_packet_info read = VideoFrameQueue::readOf(frame.data(), int64_t(frame.size()));
  if (!same_reading(read, size ? info : video_packet_info{})) __builtin_trap();
  for (int i = 0; i < 3; ++i) {
    const auto put = queue.enqueue(frame.data(), int64_t(frame.size()), read);
    if (put == VideoFrameQueue::Put::queued && read.sequences == video_packet_info::sets::shape &&
        frame.size() > read.shape_bytes)
      __builtin_trap();
  }
  int64_t length = 0;
  while (const uint8_t* out = queue.dequeue(&length))
    if (length != int64_t(frame.size()) || std::memcmp(out, frame.data(), frame.size()) != 0) __builtin_trap();
  return 0;
}
