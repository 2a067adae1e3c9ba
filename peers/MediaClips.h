#pragma once
// Real media for tests and the camera peer: H.264 Annex B clips of a moving
// test pattern (libx264 through libavcodec) and Speex frames of a tone.
#include <cstdint>
#include <vector>

namespace peers {

class MediaClips {
public:
  struct VideoClip {
    int width = 0;
    int height = 0;
    int fps = 25;
    std::vector<std::vector<uint8_t>> frames;  // one access unit each, Annex B
    std::vector<bool> key;                      // frame i is an IDR picture
  };

  // 352x288 and 1280x720, 25 fps, a key frame every 10 frames; made once per process.
  static const VideoClip& cif();
  static const VideoClip& hd720();
  // The CIF clip a camera sends on a channel: channel 2 has one of its own
  // (the dim pattern), so that pictures tell the channels apart.
  static const VideoClip& cif(int channel);
  static VideoClip make(int width, int height, int frames, int gop, bool dim = false);

  // The raw I420 picture number i of the test pattern; the dim pattern has
  // the same moving box on a darker ground.
  static std::vector<uint8_t> pattern(int width, int height, int i, bool dim = false);

  // 16-bit mono PCM of a sine tone.
  static std::vector<int16_t> tone(int rate, int samples, double hz, double amplitude);
  // One Speex frame per 20 ms of pcm (8000 Hz narrowband, 16000 Hz wideband).
  static std::vector<std::vector<uint8_t>> speex(int rate, const std::vector<int16_t>& pcm);
};

}  // namespace peers
