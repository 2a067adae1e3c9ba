#include "codec/codec_entry.h"

#include <cstring>
#include <new>

#include "codec/codec_audio_t.h"
#include "codec/codec_error.h"
#include "codec/codec_video_t.h"

proxy_obj_t* proxy_obj_new() { return new (std::nothrow) proxy_obj_t(); }
void proxy_obj_free(proxy_obj_t* handle) { delete handle; }

int video_decoder_open(int32_t type, proxy_obj_t** handle) {
  if (!handle) return ZQ_E_BAD_ARGUMENT;
  *handle = nullptr;
  if (type != 1 && type != 2) return ZQ_E_BAD_ARGUMENT;
  codec_video_t* dec = codec_video_t::create();
  if (!dec) return ZQ_E_BAD_ARGUMENT;
  if (int rc = dec->init(); rc != ZQ_OK) {
    dec->release();
    return rc & 0x0fffffff;
  }
  proxy_obj_t* h = proxy_obj_new();
  if (!h) {
    dec->release();
    return ZQ_E_CREATE_FAILED;
  }
  h->set_obj(dec);
  *handle = h;
  return ZQ_OK;
}

int video_decoder_decode(proxy_obj_t* handle, const uint8_t* data, uint32_t length,
                         yuv_t** picture) {
  if (!handle || !data || length == 0 || !picture) return ZQ_E_BAD_ARGUMENT;
  *picture = nullptr;
  // An empty handle is refused before anything is made.
  auto* dec = static_cast<codec_video_t*>(handle->get_obj());
  if (!dec) return ZQ_E_EMPTY_HANDLE;
  if (length > 0x7fffffffu) return ZQ_E_DECODE_FAILED;
  yuv_t* pic = yuv_t::create();
  if (!pic) return ZQ_E_CREATE_FAILED;
  if (dec->decode(pic, data, int(length)) != ZQ_OK) {
    pic->release();
    return ZQ_E_DECODE_FAILED;
  }
  *picture = pic;
  return ZQ_OK;
}

int yuv_picture_info(yuv_t* picture, YUV_PICTURE* info) {
  if (!picture || !info) return ZQ_E_BAD_ARGUMENT;
  std::memset(info, 0, sizeof(*info));
  info->height = uint32_t(picture->height());
  info->width = uint32_t(picture->width());
  info->ystripe = uint32_t(picture->ystripe());
  info->ustripe = uint32_t(picture->ustripe());
  info->vstripe = uint32_t(picture->vstripe());
  info->ydata = picture->ydata();
  info->udata = picture->udata();
  info->vdata = picture->vdata();
  return ZQ_OK;
}

int yuv_picture_release(yuv_t* picture) {
  if (!picture) return ZQ_E_BAD_ARGUMENT;
  picture->release();
  return ZQ_OK;
}

int video_decoder_close(proxy_obj_t* handle) {
  if (!handle) return ZQ_E_BAD_ARGUMENT;
  auto* dec = static_cast<codec_video_t*>(handle->get_obj());
  if (!dec) return ZQ_E_EMPTY_HANDLE;
  handle->reset_obj();
  dec->release();
  return ZQ_OK;
}

int audio_codec_open(int32_t type, codec_audio_t** codec) {
  if (!codec) return ZQ_E_BAD_ARGUMENT;
  *codec = nullptr;
  if (type != AUDIO_CODE_PCM8 && type != AUDIO_CODE_SPEEX) return ZQ_E_BAD_ARGUMENT;
  codec_audio_t* c = codec_audio_t::create();
  if (!c) return ZQ_E_BAD_ARGUMENT;
  c->set_code_type(EAudioCodeType(type));
  if (int rc = c->init(); rc != ZQ_OK) {
    c->release();
    return rc & 0x0fffffff;
  }
  *codec = c;
  return ZQ_OK;
}

int audio_codec_decode(codec_audio_t* codec, uint8_t* pcm, int* count, const uint8_t* frame,
                       int length, int rate) {
  if (!codec || !pcm || !count || !frame || length <= 0) return ZQ_E_BAD_ARGUMENT;
  // The device frame starts with its 16-byte frame header.
  if (length <= 16) return codec->decode(pcm, count, frame, 0, rate);
  return codec->decode(pcm, count, frame + 16, length - 16, rate);
}

int audio_codec_encode(codec_audio_t* codec, uint8_t* out, int* count, const uint8_t* pcm,
                       int length, int rate) {
  if (!codec || !out || !count || !pcm || length <= 0) return ZQ_E_BAD_ARGUMENT;
  return codec->encode(out, count, pcm, length, rate);
}

int audio_codec_close(codec_audio_t* codec) {
  if (!codec) return ZQ_E_BAD_ARGUMENT;
  codec->clean();
  codec->release();
  return ZQ_OK;
}
