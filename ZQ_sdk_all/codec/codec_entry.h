#pragma once
// Plain entry points of the codec modules for the app.
#include <cstdint>

#include "codec/yuv_t.h"
#include "proxy_obj_t.h"

class codec_audio_t;

extern "C" {
int video_decoder_open(int32_t type, proxy_obj_t** handle);
int video_decoder_decode(proxy_obj_t* handle, const uint8_t* data, uint32_t length,
                         yuv_t** picture);
int yuv_picture_info(yuv_t* picture, YUV_PICTURE* info);
int yuv_picture_release(yuv_t* picture);
int video_decoder_close(proxy_obj_t* handle);
// The longest frame the decoder takes now, for its stream so far.
int video_decoder_max_frame(proxy_obj_t* handle, uint32_t* bytes);
// A fresh start for a new stream (another channel): nothing of the stream so
// far is kept, and the next size is not counted as a change.
int video_decoder_restart(proxy_obj_t* handle);
// Frames of the stream were lost before the next one: the decoder takes it
// up again where a decoder can start, and shows its pictures once whole.
int video_decoder_resync(proxy_obj_t* handle);

int audio_codec_open(int32_t type, codec_audio_t** codec);
int audio_codec_decode(codec_audio_t* codec, uint8_t* pcm, int* count, const uint8_t* frame,
                       int length, int rate);
int audio_codec_encode(codec_audio_t* codec, uint8_t* out, int* count, const uint8_t* pcm,
                       int length, int rate);
int audio_codec_close(codec_audio_t* codec);
}
