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
  // later. And the shapes other cameras give them:
  // - hrd_intra_refresh: x264 with HRD signalling, each SEI a unit of its
  //   own: sets, buffering period, user data, recovery point, picture timing,
  //   then the P slice (every frame has its timing SEI);
  // - intra_slice2: open_gop's intra pictures with the slice type that says
  //   nothing of the other slices (2, not 7) and no SEI;
  // - big_sei: IDR pictures behind a user-data SEI of 9000 bytes;
  // - lying_recovery: intra_refresh whose first key frame's recovery point
  //   says 8000 frames (the frame numbers run modulo 16);
  // - open_gop_leading: x264's open GOP with B pictures: the non-IDR key
  //   frames are followed by B pictures shown before them that refer to the
  //   group before (leading pictures). Frame 0 is the stream's IDR picture.
  enum class Starts { idr, open_gop, intra_refresh, hrd_intra_refresh, intra_slice2, big_sei, lying_recovery,
                      open_gop_leading };
  static constexpr int kStartsKinds = 8;

  struct VideoClip {
    int width = 0;
    int height = 0;
    int fps = 25;
    Starts starts = Starts::idr;
    std::vector<std::vector<uint8_t>> frames;  // one access unit each, Annex B
    std::vector<bool> key;                      // a decoder can start at frame i
    // Taken up at frame i (a key frame), the frames from i whose pictures
    // are not whole yet (their recovery count, as far as the stream's frame
    // numbers reach).
    std::vector<int> recovery;
    // What the recovery points say, when another figure than `recovery`.
    std::vector<int> said_recovery;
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
