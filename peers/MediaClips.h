#pragma once
// Real media for tests and the camera peer: H.264 Annex B clips of a moving
// test pattern (libx264 through libavcodec) and Speex frames of a tone.
#include <cstdint>
#include <vector>

namespace peers {

class MediaClips {
public:
  // Where a decoder can start in a clip: IDR pictures; non-IDR intra
  // pictures behind the parameter sets and an SEI (an open-GOP camera's key
  // frames, no recovery point said); or P pictures behind the parameter sets
  // and a recovery point (periodic intra refresh), whole only some frames
  // later.
  enum class Starts { idr, open_gop, intra_refresh };

  struct VideoClip {
    int width = 0;
    int height = 0;
    int fps = 25;
    Starts starts = Starts::idr;
    std::vector<std::vector<uint8_t>> frames;  // one access unit each, Annex B
    std::vector<bool> key;                      // a decoder can start at frame i
    // Taken up at frame i (a key frame), the frames from i whose pictures
    // are not whole yet (their recovery count).
    std::vector<int> recovery;
  };

  // 352x288 and 1280x720, 25 fps, a key frame every 10 frames; made once per process.
  static const VideoClip& cif();
  static const VideoClip& hd720(Starts starts = Starts::idr);
  // The CIF clip a camera sends on a channel: channel 2 has one of its own
  // (the dim pattern), so that pictures tell the channels apart.
  static const VideoClip& cif(int channel, Starts starts = Starts::idr);
  // Frame i of the clip is picture i of the pattern. The other kinds than
  // IDR start past the encoder's first IDR picture, and have 48 frames so
  // that the frame numbers run on where the clip loops.
  static VideoClip make(int width, int height, int frames, int gop, bool dim = false, Starts starts = Starts::idr);

  // The raw I420 picture number i of the test pattern; the dim pattern has
  // the same moving box on a darker ground.
  static std::vector<uint8_t> pattern(int width, int height, int i, bool dim = false);

  // 16-bit mono PCM of a sine tone.
  static std::vector<int16_t> tone(int rate, int samples, double hz, double amplitude);
  // One Speex frame per 20 ms of pcm (8000 Hz narrowband, 16000 Hz wideband).
  static std::vector<std::vector<uint8_t>> speex(int rate, const std::vector<int16_t>& pcm);
};

}  // namespace peers
