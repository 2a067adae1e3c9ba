#pragma once
// Result codes of the codec modules and the function-interface codes they share.
#include <cstdint>

constexpr int ZQ_OK = 0;
constexpr int ZQ_E_BAD_ARGUMENT = 0x1000003;
constexpr int ZQ_E_CREATE_FAILED = 0x1000002;
constexpr int ZQ_E_EMPTY_HANDLE = -1;
constexpr int ZQ_E_DECODE_FAILED = 0x300005;

constexpr int CODEC_E_NO_DECODER = 0x40300001;
constexpr int CODEC_E_NO_ENCODER = 0x40300002;
constexpr int CODEC_E_NO_CONTEXT = 0x40300003;
constexpr int CODEC_E_OPEN = 0x40300004;
constexpr int CODEC_E_NO_FRAME = 0x40300005;
constexpr int CODEC_E_BUSY = 0x40300006;
constexpr int CODEC_E_ARGUMENT = 0x40300007;
constexpr int CODEC_E_NO_PICTURE = 0x40300008;
constexpr int CODEC_E_ENCODE = 0x40300009;
constexpr int CODEC_E_SHORT_INPUT = 0x4030000a;
constexpr int CODEC_E_AUDIO_STATE = 0x4030000b;
constexpr int CODEC_E_AUDIO_ARGUMENT = 0x4030000c;
constexpr int CODEC_E_AUDIO_CAPACITY = 0x4030000d;
constexpr int CODEC_E_AUDIO_DECODE_TYPE = 0x4030000e;
constexpr int CODEC_E_AUDIO_ENCODE_TYPE = 0x4030000f;
constexpr int CODEC_E_RESAMPLER = 0x40300010;
// A Speex frame the decoder cannot read (corrupt, or no frame in it).
constexpr int CODEC_E_AUDIO_FRAME = 0x40300011;
