#pragma once
// Device audio <-> 16-bit PCM: 8-bit samples (type 0) or Speex (type 2),
// 20 ms frames at 8000 or 16000 Hz.
#include <cstdint>

#include "bas/bio_base_t.h"

enum EAudioCodeType : int32_t { AUDIO_CODE_PCM8 = 0, AUDIO_CODE_SPEEX = 2 };

struct SpeexBits;
struct SpeexPreprocessState_;

class codec_audio_t : public bio_base_t<codec_audio_t> {
public:
  codec_audio_t();
  ~codec_audio_t();

  int init();
  // Frees every Speex state; init makes them again.
  void clean();
  // count: output capacity on entry, bytes produced (or needed) on return.
  int decode(uint8_t* out, int* count, const uint8_t* data, int length, int rate);
  int encode(uint8_t* out, int* count, const uint8_t* pcm, int length, int rate);
  void set_code_type(EAudioCodeType type) { code_type_ = type; }
  EAudioCodeType code_type() const { return code_type_; }

private:
  EAudioCodeType code_type_ = AUDIO_CODE_PCM8;
  SpeexBits* dec_bits_ = nullptr;
  void* nb_dec_ = nullptr;
  void* wb_dec_ = nullptr;
  void* nb_enc_ = nullptr;
  void* wb_enc_ = nullptr;
  SpeexBits* nb_bits_ = nullptr;
  SpeexBits* wb_bits_ = nullptr;
  SpeexPreprocessState_* nb_pre_ = nullptr;
  SpeexPreprocessState_* wb_pre_ = nullptr;
};
