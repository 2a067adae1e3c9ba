/*
 * Drives the audio codec through its C entry points, and in places through the codec object
 * itself, checking return codes, byte counts, buffer bounds and sound. A fixture holds one codec
 * per test and closes it afterwards. Decoding takes a payload behind a 16-byte header, while
 * encoding takes bare PCM. In both directions the count argument carries the capacity in and a
 * byte count out, so it is set again before each call that depends on it. Speex is lossy, so its
 * output is judged by level and pitch instead of by bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codec/codec_audio_t.h"
#include "codec/codec_entry.h"
#include "codec/codec_error.h"
#include "peers/MediaClips.h"

using peers::MediaClips;

namespace {

// The header is sixteen zero bytes, so these tests rely on the payload alone; an empty payload
// still gives a 16-byte frame.
std::vector<uint8_t> device_frame(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(16, 0);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// Samples are squared as doubles, so loud ones cannot overflow. n must be above zero, or the
// division gives NaN.
double rms(const int16_t* s, size_t n) {
  double acc = 0;
  for (size_t i = 0; i < n; ++i) acc += double(s[i]) * s[i];
  return std::sqrt(acc / double(n));
}

// Strength of one frequency (Goertzel), normalised to the signal's RMS.
double tone_share(const int16_t* s, size_t n, double hz, int rate) {
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = s[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Squared magnitude of the signal at hz, taken from the last two filter states. Rounding can
  // push it slightly below zero, hence the max before the root.
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  const double amp = 2 * std::sqrt(std::max(power, 0.0)) / double(n);
  // A sine of amplitude 8000 has an RMS of about 5657, and 5657 times the root of 2 is 8000 again,
  // so a pure tone scores about 1. Silence scores 0 instead of dividing by zero.
  const double r = rms(s, n);
  return r > 0 ? amp / (r * std::sqrt(2.0)) : 0;
}

class AudioCodec : public ::testing::Test {
protected:
  void open(int type) { ASSERT_EQ(audio_codec_open(type, &codec), 0); }
  // Runs after a failed assertion too, so the codec is closed on every path; codec is still null
  // if opening failed.
  void TearDown() override {
    if (codec) audio_codec_close(codec);
  }
  codec_audio_t* codec = nullptr;
};

TEST_F(AudioCodec, SizesAndCodes) {
  open(AUDIO_CODE_PCM8);
  struct Case {
    const char* what;
    bool encode;
    int type;
    int payload;  // bytes after the frame header (decode) or PCM bytes (encode)
    int capacity;
    int rate;
    int code;
    // When the capacity is too small, this is the room needed: 400 8-bit bytes widen to 800, 1400
    // PCM bytes narrow to 700, and at least one 20 ms frame is asked for, 320 bytes at 8 kHz or
    // 640 at 16 kHz. After any other error in the table it is still the capacity passed in.
    int count;  // count after the call
  } cases[] = {
      {"16-bit frame copied", false, 0, 320, 640, 8000, 0, 320},
      {"8-bit frame widened", false, 0, 160, 640, 8000, 0, 320},
      {"capacity too small 8k", false, 0, 320, 100, 8000, CODEC_E_AUDIO_CAPACITY, 320},
      {"capacity too small 16k", false, 0, 320, 100, 16000, CODEC_E_AUDIO_CAPACITY, 640},
      {"unknown rate", false, 0, 320, 640, 11025, CODEC_E_AUDIO_STATE, 640},
      {"long 8-bit frame needs room", false, 0, 400, 640, 8000, CODEC_E_AUDIO_CAPACITY, 800},
      {"odd frame needs room", false, 0, 321, 640, 8000, CODEC_E_AUDIO_CAPACITY, 642},
      {"long 8-bit frame fits", false, 0, 400, 800, 8000, 0, 800},
      {"empty payload", false, 0, 0, 640, 8000, CODEC_E_AUDIO_ARGUMENT, 640},
      {"unknown type decode", false, 7, 320, 640, 8000, CODEC_E_AUDIO_DECODE_TYPE, 640},
      {"encode 8k to 8-bit", true, 0, 320, 640, 8000, 0, 160},
      {"encode 16k 8-bit writes nothing", true, 0, 640, 640, 16000, 0, 640},
      {"encode capacity below a frame", true, 0, 320, 100, 8000, CODEC_E_AUDIO_CAPACITY, 320},
      {"encode long 8-bit input needs room", true, 0, 1400, 640, 8000, CODEC_E_AUDIO_CAPACITY,
       700},
      {"encode resamples 11025", true, 0, 882, 640, 11025, 0, 160},
      {"encode speex short input", true, 2, 100, 640, 8000, CODEC_E_AUDIO_ARGUMENT, 640},
      {"encode speex short input 16k", true, 2, 320, 640, 16000, CODEC_E_AUDIO_ARGUMENT, 640},
      {"encode bad rate", true, 0, 320, 640, -5, CODEC_E_RESAMPLER, 640},
      {"unknown type encode", true, 7, 320, 640, 8000, CODEC_E_AUDIO_ENCODE_TYPE, 640},
  };
  for (const Case& c : cases) {
    // All rows share one codec, so the type is set for each row and never carried over from the
    // one before.
    codec->set_code_type(EAudioCodeType(c.type));
    std::vector<uint8_t> payload(size_t(c.payload));
    // Neighbouring bytes differ, so a shifted or repeated copy would not pass the comparison
    // below.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7 + 1);
    // Guard bytes behind the capacity catch any overrun.
    std::vector<uint8_t> out(size_t(c.capacity) + 64, 0xEE);
    int count = c.capacity;
    int rc;
    if (c.encode) {
      rc = audio_codec_encode(codec, out.data(), &count, payload.data(), int(payload.size()),
                              c.rate);
    } else {
      const auto frame = device_frame(payload);
      rc = audio_codec_decode(codec, out.data(), &count, frame.data(), int(frame.size()), c.rate);
    }
    EXPECT_EQ(rc, c.code) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    for (size_t i = size_t(c.capacity); i < out.size(); ++i)
      ASSERT_EQ(out[i], 0xEE) << c.what << ": wrote past the capacity at " << i;
    // The std::string makes this compare text; two plain char pointers would compare addresses.
    if (c.what == std::string("16-bit frame copied")) {
      EXPECT_EQ(std::memcmp(out.data(), payload.data(), 320), 0);
    }
    // Each byte becomes the high half of a little-endian sample: payload[1] is 8, so out[2] is 0
    // and out[3] is 8, which reads as 2048.
    if (c.what == std::string("8-bit frame widened")) {
      for (int i = 0; i < 160; ++i) {
        EXPECT_EQ(out[2 * i], 0) << i;
        EXPECT_EQ(out[2 * i + 1], payload[size_t(i)]) << i;
      }
    }
    // The call returns 0 and leaves the count at 640, so only the untouched fill byte shows that
    // nothing was written.
    if (c.what == std::string("encode 16k 8-bit writes nothing")) {
      EXPECT_EQ(out[0], 0xEE);
    }
  }
}

TEST_F(AudioCodec, EntryPointCodes) {
  // Starts as a non-null dummy, so the null check below proves that a failed open clears the
  // caller's pointer.
  codec_audio_t* c = reinterpret_cast<codec_audio_t*>(1);
  EXPECT_EQ(audio_codec_open(1, &c), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(audio_codec_open(0, nullptr), ZQ_E_BAD_ARGUMENT);
  open(AUDIO_CODE_SPEEX);
  uint8_t buf[640];
  int count = 640;
  EXPECT_EQ(audio_codec_decode(nullptr, buf, &count, buf, 100, 8000), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(audio_codec_decode(codec, buf, &count, buf, 0, 8000), ZQ_E_BAD_ARGUMENT);
  // Sixteen bytes are a header with no payload: this gets the codec's own argument code, whereas a
  // length of 0 gets the general one.
  EXPECT_EQ(audio_codec_decode(codec, buf, &count, buf, 16, 8000), CODEC_E_AUDIO_ARGUMENT);
  EXPECT_EQ(audio_codec_encode(codec, nullptr, &count, buf, 320, 8000), ZQ_E_BAD_ARGUMENT);
  EXPECT_EQ(audio_codec_close(nullptr), ZQ_E_BAD_ARGUMENT);
}

TEST_F(AudioCodec, SpeexFramesOfAToneDecodeWithLevelAndPitch) {
  open(AUDIO_CODE_SPEEX);
  for (int rate : {8000, 16000}) {
    // Samples in 20 ms: 160 at 8 kHz, 320 at 16 kHz. Fifty such frames make one second, and the
    // byte count is twice per.
    const int per = rate / 50;
    const auto pcm = MediaClips::tone(rate, per * 50, 440.0, 8000.0);
    const auto frames = MediaClips::speex(rate, pcm);
    ASSERT_EQ(frames.size(), 50u);
    std::vector<int16_t> decoded;
    for (const auto& f : frames) {
      std::vector<int16_t> out(static_cast<size_t>(per));
      int count = per * 2;
      const auto df = device_frame(f);
      ASSERT_EQ(audio_codec_decode(codec, reinterpret_cast<uint8_t*>(out.data()), &count,
                                   df.data(), int(df.size()), rate),
                0);
      ASSERT_EQ(count, per * 2);
      decoded.insert(decoded.end(), out.begin(), out.end());
    }
    // Skip the first frames while the decoder settles.
    const int16_t* tail = decoded.data() + per * 10;
    const size_t n = size_t(per) * 40;
    EXPECT_NEAR(rms(tail, n), rms(pcm.data(), pcm.size()), 0.25 * rms(pcm.data(), pcm.size()))
        << rate;
    // The octave is checked as well, so a decode that doubles the pitch fails even if its level is
    // right.
    EXPECT_GT(tone_share(tail, n, 440.0, rate), 0.8) << rate;
    EXPECT_LT(tone_share(tail, n, 880.0, rate), 0.2) << rate;
  }
}

TEST_F(AudioCodec, SpeexRoundTripKeepsLevelAndPitch) {
  open(AUDIO_CODE_SPEEX);
  const auto pcm = MediaClips::tone(8000, 160 * 50, 500.0, 6000.0);
  std::vector<int16_t> decoded;
  for (int i = 0; i < 50; ++i) {
    uint8_t bits[320];
    int n = 320;
    ASSERT_EQ(audio_codec_encode(codec, bits, &n,
                                 reinterpret_cast<const uint8_t*>(pcm.data() + 160 * i), 320,
                                 8000),
              0);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, 320);
    // Only the n bytes the encoder reported are wrapped; the rest of bits is not part of the
    // frame.
    const auto df = device_frame(std::vector<uint8_t>(bits, bits + n));
    std::vector<int16_t> out(160);
    int count = 320;
    ASSERT_EQ(audio_codec_decode(codec, reinterpret_cast<uint8_t*>(out.data()), &count,
                                 df.data(), int(df.size()), 8000),
              0);
    decoded.insert(decoded.end(), out.begin(), out.end());
  }
  const int16_t* tail = decoded.data() + 160 * 10;
  const size_t n = 160 * 40;
  const double level = rms(pcm.data(), pcm.size());
  // The level bounds are wider than in the decode-only test, since the codec's own encoder adds
  // its loss here; the pitch bound stays at 0.8.
  EXPECT_GT(rms(tail, n), 0.3 * level);
  EXPECT_LT(rms(tail, n), 1.5 * level);
  EXPECT_GT(tone_share(tail, n, 500.0, 8000), 0.8);
}

TEST_F(AudioCodec, CleanFreesTheStatesAndInitMakesThemAgain) {
  open(AUDIO_CODE_SPEEX);
  codec->clean();
  uint8_t out[640];
  int count = 640;
  // The same frame is refused now and accepted after init, so the difference can only come from
  // the states. The codec type is not set again in between.
  const auto df = device_frame(MediaClips::speex(8000, MediaClips::tone(8000, 160, 440.0, 8000.0)).at(0));
  EXPECT_EQ(audio_codec_decode(codec, out, &count, df.data(), int(df.size()), 8000),
            CODEC_E_AUDIO_STATE);
  std::vector<int16_t> pcm(160, 100);
  count = 640;
  EXPECT_EQ(codec->encode(out, &count, reinterpret_cast<const uint8_t*>(pcm.data()), 320, 8000),
            CODEC_E_AUDIO_STATE);
  ASSERT_EQ(codec->init(), 0);
  count = 640;
  EXPECT_EQ(audio_codec_decode(codec, out, &count, df.data(), int(df.size()), 8000), 0);
}

// Frames the Speex decoder refuses (a mode no encoder writes, a terminator)
// fail with their own code, produce nothing and leave the output silent; the
// stream's good frames decode before and after them.
TEST_F(AudioCodec, UnreadableSpeexFramesFailSilently) {
  open(AUDIO_CODE_SPEEX);
  const auto good = MediaClips::speex(8000, MediaClips::tone(8000, 160 * 4, 440.0, 8000.0));
  ASSERT_GE(good.size(), 2u);
  struct Case {
    const char* what;
    // The first payload byte selects the case: a 0 bit for narrowband, then four mode bits. 0x5a
    // starts 0 1011, mode 11; 0x4c starts 0 1001, mode 9; 0x78 starts 0 1111, the terminator.
    std::vector<uint8_t> payload;
    int rate;
  } const cases[] = {
      {"narrowband mode 11", std::vector<uint8_t>(38, 0x5a), 8000},
      {"narrowband mode 11, wideband decoder", std::vector<uint8_t>(38, 0x5a), 16000},
      {"terminator", {0x78, 0x00}, 8000},
      {"narrowband mode 9", {0x4c, 0x00, 0x00, 0x00}, 8000},
  };
  std::vector<uint8_t> out(640 + 64);
  int count = 640;
  auto df = device_frame(good[0]);
  ASSERT_EQ(audio_codec_decode(codec, out.data(), &count, df.data(), int(df.size()), 8000), 0);
  for (const Case& c : cases) {
    // Refilled for each case, so the zeros checked below must have been written by the failing
    // call itself.
    std::fill(out.begin(), out.end(), uint8_t(0xEE));
    count = 640;
    df = device_frame(c.payload);
    EXPECT_EQ(audio_codec_decode(codec, out.data(), &count, df.data(), int(df.size()), c.rate),
              CODEC_E_AUDIO_FRAME)
        << c.what;
    EXPECT_EQ(count, 0) << c.what;
    // The whole capacity of 640 is silenced, even at 8 kHz where a good frame fills only 320, and
    // the 64 bytes behind it stay untouched.
    for (size_t i = 0; i < 640; ++i) ASSERT_EQ(out[i], 0) << c.what << " at " << i;
    for (size_t i = 640; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.what << " at " << i;
  }
  count = 640;
  df = device_frame(good[1]);
  EXPECT_EQ(audio_codec_decode(codec, out.data(), &count, df.data(), int(df.size()), 8000), 0);
  EXPECT_EQ(count, 320);
}

}  // namespace
