/*
 * Turns device audio into 16-bit PCM and back, either by widening and narrowing 8-bit samples or
 * through Speex. init builds separate narrow and wide band states, and decode and encode pick
 * between them by sample rate; encode first brings other rates down to 8000 Hz. The Speex states
 * live from one call to the next, so frames have to be passed in stream order. Decoding needs a
 * successful init even for 8-bit samples, whereas encoding to 8-bit touches no Speex state.
 */
#include "bas/bio_registry.h"
#include "codec/codec_audio_t.h"

#include <speex/speex.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/codec_error.h"

namespace {
// Samples in 20 ms: 8000 * 20 / 1000 = 160, and 320 at 16000 Hz.
constexpr int kNarrowSamples = 160;
constexpr int kWideSamples = 320;

// Speex reads a setting through an untyped pointer, so the by-value parameter gives it an address.
// The type must match the request: an int request sent through the float helper would have its
// bits misread.
void ctl_int(void* st, int request, int value) { speex_encoder_ctl(st, request, &value); }
void ctl_float(void* st, int request, float value) { speex_encoder_ctl(st, request, &value); }
void pre_int(SpeexPreprocessState* st, int request, int value) {
  speex_preprocess_ctl(st, request, &value);
}
void pre_float(SpeexPreprocessState* st, int request, float value) {
  speex_preprocess_ctl(st, request, &value);
}
// Returns null when out of memory; init tests all three results together at its end.
SpeexBits* new_bits() {
  auto* b = new (std::nothrow) SpeexBits;
  if (b) speex_bits_init(b);
  return b;
}
// Takes the pointer by reference to null it, so freeing twice does nothing. speex_bits_destroy
// releases the buffer inside, and delete the struct itself.
void free_bits(SpeexBits*& b) {
  if (!b) return;
  speex_bits_destroy(b);
  delete b;
  b = nullptr;
}
}  // namespace

codec_audio_t::codec_audio_t() = default;

codec_audio_t::~codec_audio_t() { clean(); }

void codec_audio_t::clean() {
  if (nb_enc_) speex_encoder_destroy(nb_enc_);
  if (wb_enc_) speex_encoder_destroy(wb_enc_);
  if (nb_dec_) speex_decoder_destroy(nb_dec_);
  if (wb_dec_) speex_decoder_destroy(wb_dec_);
  if (nb_pre_) speex_preprocess_state_destroy(nb_pre_);
  if (wb_pre_) speex_preprocess_state_destroy(wb_pre_);
  // With the pointers nulled, clean can run again from init or the destructor without a double
  // free.
  nb_enc_ = wb_enc_ = nb_dec_ = wb_dec_ = nullptr;
  nb_pre_ = wb_pre_ = nullptr;
  free_bits(dec_bits_);
  free_bits(nb_bits_);
  free_bits(wb_bits_);
}

// Starts from clean, so calling it again replaces the old states instead of leaking them. A
// failure may leave some states built; the next clean or the destructor frees those.
int codec_audio_t::init() {
  clean();
  nb_enc_ = speex_encoder_init(&speex_nb_mode);
  if (!nb_enc_) return CODEC_E_AUDIO_STATE;
  ctl_int(nb_enc_, SPEEX_SET_VBR, 1);
  ctl_float(nb_enc_, SPEEX_SET_VBR_QUALITY, 8.0f);
  ctl_int(nb_enc_, SPEEX_SET_COMPLEXITY, 3);
  ctl_int(nb_enc_, SPEEX_SET_QUALITY, 3);
  ctl_int(nb_enc_, SPEEX_SET_VAD, 1);
  ctl_int(nb_enc_, SPEEX_SET_DTX, 1);
  ctl_int(nb_enc_, SPEEX_SET_HIGHPASS, 1);
  nb_bits_ = new_bits();

  nb_pre_ = speex_preprocess_state_init(kNarrowSamples, 16000);
  // Preprocessing is optional: if its state cannot be made, init still succeeds and encode skips
  // that step.
  if (nb_pre_) {
    pre_int(nb_pre_, SPEEX_PREPROCESS_SET_DENOISE, 1);
    pre_int(nb_pre_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, -25);
    pre_int(nb_pre_, SPEEX_PREPROCESS_SET_AGC, 0);
    pre_float(nb_pre_, SPEEX_PREPROCESS_SET_AGC_LEVEL, 24000.0f);
    pre_int(nb_pre_, SPEEX_PREPROCESS_SET_VAD, 0);
    pre_int(nb_pre_, SPEEX_PREPROCESS_SET_PROB_START, 80);
    pre_int(nb_pre_, SPEEX_PREPROCESS_SET_PROB_CONTINUE, 65);
  }

  wb_enc_ = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
  if (!wb_enc_) return CODEC_E_AUDIO_STATE;
  ctl_int(wb_enc_, SPEEX_SET_VBR, 0);
  ctl_float(wb_enc_, SPEEX_SET_VBR_QUALITY, 8.0f);
  ctl_int(wb_enc_, SPEEX_SET_QUALITY, 0);
  wb_bits_ = new_bits();

  wb_pre_ = speex_preprocess_state_init(kWideSamples, 16000);
  if (wb_pre_) {
    pre_int(wb_pre_, SPEEX_PREPROCESS_SET_DENOISE, 1);
    pre_int(wb_pre_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, -25);
    pre_int(wb_pre_, SPEEX_PREPROCESS_SET_AGC, 1);
    pre_float(wb_pre_, SPEEX_PREPROCESS_SET_AGC_LEVEL, 24000.0f);
    pre_int(wb_pre_, SPEEX_PREPROCESS_SET_VAD, 1);
    pre_int(wb_pre_, SPEEX_PREPROCESS_SET_PROB_START, 80);
    pre_int(wb_pre_, SPEEX_PREPROCESS_SET_PROB_CONTINUE, 65);
  }

  dec_bits_ = new_bits();
  nb_dec_ = speex_decoder_init(&speex_nb_mode);
  wb_dec_ = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
  if (!nb_dec_ || !wb_dec_ || !dec_bits_ || !nb_bits_ || !wb_bits_) return CODEC_E_AUDIO_STATE;
  for (void* d : {nb_dec_, wb_dec_}) {
    int on = 1;
    speex_decoder_ctl(d, SPEEX_SET_HIGHPASS, &on);
    on = 1;
    speex_decoder_ctl(d, SPEEX_SET_ENH, &on);
  }
  return ZQ_OK;
}

int codec_audio_t::decode(uint8_t* out, int* count, const uint8_t* data, int length, int rate) {
  if (!out || !count || !data || length <= 0) return CODEC_E_AUDIO_ARGUMENT;
  // Rates other than 8000 and 16000 find no decoder and end in CODEC_E_AUDIO_STATE, because decode
  // does not resample.
  void* dec = rate == 8000 ? nb_dec_ : rate == 16000 ? wb_dec_ : nullptr;
  if (!dec || !dec_bits_) return CODEC_E_AUDIO_STATE;
  // Bytes of one 20 ms frame of 16-bit PCM: 320 at 8000 Hz, 640 at 16000 Hz.
  const int needed = rate * 20 / 1000 * 2;
  // 8-bit samples give two output bytes each; a long frame needs more room.
  int64_t produced = needed;
  // At 8000 Hz, 400 input bytes need 800 output bytes, while 100 still yield a full frame of 320.
  if (code_type_ == AUDIO_CODE_PCM8 && length != needed)
    produced = std::max<int64_t>(needed, int64_t(length) * 2);
  if (*count < produced) {
    *count = int(std::min<int64_t>(produced, 0x7fffffff));
    return CODEC_E_AUDIO_CAPACITY;
  }
  if (code_type_ != AUDIO_CODE_PCM8 && code_type_ != AUDIO_CODE_SPEEX)
    return CODEC_E_AUDIO_DECODE_TYPE;
  // Clears the caller's whole capacity, so a short 8-bit input is followed by silence up to the
  // frame's end.
  std::memset(out, 0, size_t(*count));
  if (code_type_ == AUDIO_CODE_PCM8) {
    // Input already as long as a PCM frame is taken as 16-bit samples and copied unchanged.
    if (length == needed) {
      std::memcpy(out, data, size_t(needed));
    } else {
      auto* samples = reinterpret_cast<int16_t*>(out);
      for (int i = 0; i < length; ++i) {
        // The byte becomes the sample's high half: 0x12 gives 0x1200, and 0x80 gives -32768.
        const int16_t s = int16_t(uint16_t(data[i]) << 8);
        std::memcpy(samples + i, &s, 2);
      }
    }
  } else {
    // Replaces what dec_bits_ held, so no bits of an earlier frame are left over.
    speex_bits_read_from(dec_bits_, reinterpret_cast<const char*>(data), length);
    int16_t pcm[kWideSamples];
    // A frame the decoder refuses leaves pcm as it was: nothing of it is
    // handed out, and the output stays silent.
    if (speex_decode_int(dec, dec_bits_, pcm) != 0) {
      *count = 0;
      return CODEC_E_AUDIO_FRAME;
    }
    std::memcpy(out, pcm, size_t(needed));
  }
  *count = int(produced);
  return ZQ_OK;
}

int codec_audio_t::encode(uint8_t* out, int* count, const uint8_t* pcm, int length, int rate) {
  if (!out || !count || !pcm || length <= 0) return CODEC_E_AUDIO_ARGUMENT;
  // Asks for 320 bytes whatever the code type, before any work is done, and reports that size for
  // a retry.
  if (*count < 320) {
    *count = 320;
    return CODEC_E_AUDIO_CAPACITY;
  }
  // Zeroed because resampling may yield less than a frame; Speex then encodes the rest as silence.
  int16_t frame[kWideSamples] = {};
  const uint8_t* in = pcm;
  bool resampled = false;
  if (rate != 8000 && rate != 16000) {
    int err = 0;
    if (rate <= 0) return CODEC_E_RESAMPLER;
    SpeexResamplerState* rs = speex_resampler_init(1, spx_uint32_t(rate), 8000, 3, &err);
    if (!rs) return CODEC_E_RESAMPLER;
    // The input may be unaligned: resample from an aligned copy, a frame at most.
    const spx_uint32_t have = spx_uint32_t(length / 2);
    // Both lengths are capacities on entry and samples used and written on return. At 44100 Hz,
    // 882 input samples make the 160 of one narrow frame.
    spx_uint32_t in_len = have, out_len = kNarrowSamples;
    int16_t* src = new (std::nothrow) int16_t[have ? have : 1];
    if (!src) {
      speex_resampler_destroy(rs);
      return CODEC_E_RESAMPLER;
    }
    std::memcpy(src, pcm, size_t(have) * 2);
    err = speex_resampler_process_int(rs, 0, src, &in_len, frame, &out_len);
    delete[] src;
    speex_resampler_destroy(rs);
    if (err != RESAMPLER_ERR_SUCCESS) return CODEC_E_RESAMPLER;
    in = reinterpret_cast<const uint8_t*>(frame);
    length = int(out_len) * 2;
    rate = 8000;
    resampled = true;
  }

  if (code_type_ == AUDIO_CODE_PCM8) {
    if (rate == 16000) return ZQ_OK;  // no 8-bit output at 16000 Hz
    // Two PCM bytes make one output byte, so 320 in gives 160 out.
    const int bytes = length / 2;
    if (*count < bytes) {
      *count = bytes;
      return CODEC_E_AUDIO_CAPACITY;
    }
    for (int i = 0; i < bytes; ++i) {
      int16_t s;
      std::memcpy(&s, in + 2 * i, 2);
      // Keeps the high byte, the reverse of the shift in decode: 0x1234 becomes 0x12.
      out[i] = uint8_t(s >> 8);
    }
    *count = bytes;
    return ZQ_OK;
  }
  if (code_type_ != AUDIO_CODE_SPEEX) return CODEC_E_AUDIO_ENCODE_TYPE;

  const bool wide = rate == 16000;
  const int samples = wide ? kWideSamples : kNarrowSamples;
  void* enc = wide ? wb_enc_ : nb_enc_;
  SpeexBits* bits = wide ? wb_bits_ : nb_bits_;
  SpeexPreprocessState* pre = wide ? wb_pre_ : nb_pre_;
  if (!enc || !bits) return CODEC_E_AUDIO_STATE;
  // One whole frame is encoded; a shorter input cannot make one.
  if (!resampled) {
    // Resampled input skips this check because it already sits in the zero-padded frame.
    if (length < samples * 2) return CODEC_E_AUDIO_ARGUMENT;
    std::memcpy(frame, in, size_t(samples) * 2);
  }
  if (pre) speex_preprocess_run(pre, frame);
  // Without the reset, this frame's bits would be appended to those of the previous one.
  speex_bits_reset(bits);
  speex_encode_int(enc, frame, bits);
  const int cap = std::min(*count, wide ? 640 : 320);
  *count = speex_bits_write(bits, reinterpret_cast<char*>(out), cap);
  return ZQ_OK;
}

// Registered with this file, so that a program using the module links its tables.
void codec_module_register();
namespace {
int g_codec_module_register_linked_audio = _autorun_help_get_result_(codec_module_register);
}
