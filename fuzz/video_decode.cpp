// Arbitrary bytes into the decoder entry point: a fresh decoder per input, and
// every plane the picture describes is read through the colour conversion.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/CYUVTable.h"
#include "codec/codec_entry.h"
#include "codec/codec_video_t.h"

extern "C" {
#include <libavutil/log.h>
}

// libavcodec reports every broken stream on stderr; at the fuzzer's rate that
// is most of the run's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  proxy_obj_t* handle = nullptr;
  if (video_decoder_open(1, &handle) != 0) return 0;
  // The input may hold several frames: split at a byte 0xA5 after a start code run.
  size_t at = 0;
  for (int n = 0; at < size && n < 8; ++n) {
    size_t end = size;
    for (size_t i = at + 4; i + 1 < size; ++i)
      if (data[i] == 0xA5 && data[i + 1] == 0xA5) {
        end = i;
        break;
      }
    yuv_t* pic = nullptr;
    if (video_decoder_decode(handle, data + at, uint32_t(end - at), &pic) == 0) {
      YUV_PICTURE info;
      yuv_picture_info(pic, &info);
      if (uint64_t(info.width) * info.height <= 1920ull * 1088) {
        std::vector<uint8_t> rgb(size_t(info.width) * 4 * info.height);
        yuv_table_convert(&yuv_table_rgb32(), rgb.data(), info.ydata, info.udata, info.vdata,
                          int(info.width), int(info.height), int(info.ystripe),
                          int(info.ustripe), int(info.vstripe), int(info.width) * 4);
      }
      yuv_picture_release(pic);
    }
    // The longest frame the player would queue next: within the decoder's bound.
    uint32_t longest = 0;
    if (video_decoder_max_frame(handle, &longest) != 0 || longest == 0 ||
        int64_t(longest) > codec_video_t::k_max_packet_bytes)
      __builtin_trap();
    at = end + 2;
  }
  video_decoder_close(handle);
  proxy_obj_free(handle);
  return 0;
}
