// Arbitrary bytes into the audio codec: the first byte picks the code type,
// the rate and the output capacity; the rest is a device frame to decode and
// PCM to encode. A frame the decoder refuses leaves the output silent.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "codec/codec_audio_t.h"
#include "codec/codec_entry.h"
#include "codec/codec_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static codec_audio_t* codecs[2] = {};
  const uint8_t control = data[0];
  const int which = control & 1;
  if (!codecs[which] && audio_codec_open(which ? 2 : 0, &codecs[which]) != 0) return 0;
  static const int rates[] = {8000, 16000, 11025, 44100};
  const int rate = rates[(control >> 1) & 3];
  static const int capacities[] = {640, 320, 100, 2048};
  const int capacity = capacities[(control >> 3) & 3];
  std::vector<uint8_t> out(static_cast<size_t>(capacity));
  int count = capacity;
  std::fill(out.begin(), out.end(), uint8_t(0xEE));
  if (audio_codec_decode(codecs[which], out.data(), &count, data + 1, int(size - 1), rate) ==
      CODEC_E_AUDIO_FRAME) {
    for (uint8_t b : out)
      if (b != 0) std::abort();
  }
  count = capacity;
  audio_codec_encode(codecs[which], out.data(), &count, data + 1, int(size - 1), rate);
  return 0;
}
