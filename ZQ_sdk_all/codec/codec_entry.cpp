#include "bas/bio_registry.h"
#include "codec/codec_entry.h"

#include <cstring>
#include <new>

#include "bas/mem.h"

#include "codec/codec_audio_t.h"
#include "codec/codec_error.h"
#include "codec/codec_video_r.h"

namespace {
// The picture object last made on this thread, kept for the next decode: a
// player that decodes and releases one picture at a time reuses one object
// instead of making one a frame. Its plane pointers are stale while it
// waits; a decode sets them again before it is handed out.
struct spare_picture {
  yuv_t* picture = nullptr;
  ~spare_picture() {
    if (picture) picture->release();
  }
  // A picture for the caller (one reference its own), or null.
  yuv_t* take() {
    if (picture && picture->x_count() == 1) {
      picture->retain();
      return picture;
    }
    yuv_r made;
    if (!made.x_new_instance()) return nullptr;
    if (picture) picture->release();
    picture = made.x_self();
    picture->retain();
    return picture;
  }
};
thread_local spare_picture t_spare;
}  // namespace

proxy_obj_t* proxy_obj_new() { return mem_create_object<proxy_obj_t>(); }
void proxy_obj_free(proxy_obj_t* handle) { mem_delete_object(handle); }

int video_decoder_open(int32_t type, proxy_obj_t** handle) {
  if (!handle) return ZQ_E_BAD_ARGUMENT;
  *handle = nullptr;
  if (type != 1 && type != 2) return ZQ_E_BAD_ARGUMENT;
  codec_video_r dec;
  if (!dec.x_new_instance()) return ZQ_E_BAD_ARGUMENT;
  if (int rc = dec->init(); rc != ZQ_OK) {
    dec.release();
    return rc & 0x0fffffff;
  }
  proxy_obj_t* h = proxy_obj_new();
  if (!h) {
    dec.release();
    return ZQ_E_CREATE_FAILED;
  }
  h->set_obj(dec.x_self());
  *handle = h;
  return ZQ_OK;
}

int video_decoder_decode(proxy_obj_t* handle, const uint8_t* data, uint32_t length,
                         yuv_t** picture) {
  if (!handle || !data || length == 0 || !picture) return ZQ_E_BAD_ARGUMENT;
  *picture = nullptr;
  // An empty handle is refused before anything is made.
  codec_video_r dec(static_cast<codec_video_t*>(handle->get_obj()));
  if (!dec) return ZQ_E_EMPTY_HANDLE;
  if (length > 0x7fffffffu) return ZQ_E_DECODE_FAILED;
  yuv_r pic(t_spare.take());
  if (!pic) return ZQ_E_CREATE_FAILED;
  if (dec->decode(pic, data, int(length)) != ZQ_OK) {
    pic.release();
    return ZQ_E_DECODE_FAILED;
  }
  *picture = pic.x_self();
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
  codec_video_r dec(static_cast<codec_video_t*>(handle->get_obj()));
  if (!dec) return ZQ_E_EMPTY_HANDLE;
  handle->reset_obj();
  dec.release();
  return ZQ_OK;
}

int video_decoder_max_frame(proxy_obj_t* handle, uint32_t* bytes) {
  if (!handle || !bytes) return ZQ_E_BAD_ARGUMENT;
  auto* dec = static_cast<codec_video_t*>(handle->get_obj());
  if (!dec) return ZQ_E_EMPTY_HANDLE;
  *bytes = dec->max_packet_bytes();
  return ZQ_OK;
}

int video_decoder_restart(proxy_obj_t* handle) {
  if (!handle) return ZQ_E_BAD_ARGUMENT;
  auto* dec = static_cast<codec_video_t*>(handle->get_obj());
  if (!dec) return ZQ_E_EMPTY_HANDLE;
  dec->restart();
  return ZQ_OK;
}

int video_decoder_resync(proxy_obj_t* handle) {
  if (!handle) return ZQ_E_BAD_ARGUMENT;
  auto* dec = static_cast<codec_video_t*>(handle->get_obj());
  if (!dec) return ZQ_E_EMPTY_HANDLE;
  dec->resync();
  return ZQ_OK;
}

int audio_codec_open(int32_t type, codec_audio_t** codec) {
  if (!codec) return ZQ_E_BAD_ARGUMENT;
  *codec = nullptr;
  if (type != AUDIO_CODE_PCM8 && type != AUDIO_CODE_SPEEX) return ZQ_E_BAD_ARGUMENT;
  codec_audio_r c;
  if (!c.x_new_instance()) return ZQ_E_BAD_ARGUMENT;
  c->set_code_type(EAudioCodeType(type));
  if (int rc = c->init(); rc != ZQ_OK) {
    c.release();
    return rc & 0x0fffffff;
  }
  *codec = c.x_self();
  return ZQ_OK;
}

int audio_codec_decode(codec_audio_t* codec, uint8_t* pcm, int* count, const uint8_t* frame,
                       int length, int rate) {
  if (!codec || !pcm || !count || !frame || length <= 0) return ZQ_E_BAD_ARGUMENT;
  // The device frame starts with its 16-byte frame header.
  codec_audio_r c(codec);
  if (length <= 16) return c->decode(pcm, count, frame, 0, rate);
  return c->decode(pcm, count, frame + 16, length - 16, rate);
}

int audio_codec_encode(codec_audio_t* codec, uint8_t* out, int* count, const uint8_t* pcm,
                       int length, int rate) {
  if (!codec || !out || !count || !pcm || length <= 0) return ZQ_E_BAD_ARGUMENT;
  codec_audio_r c(codec);
  return c->encode(out, count, pcm, length, rate);
}

int audio_codec_close(codec_audio_t* codec) {
  if (!codec) return ZQ_E_BAD_ARGUMENT;
  codec_audio_r c(codec);
  c->clean();
  c.release();
  return ZQ_OK;
}

// Registered with this file, so that a program using the module links its tables.
void codec_module_register();
namespace {
int g_codec_module_register_linked = _autorun_help_get_result_(codec_module_register);
}

// Registered with this file, so that a program using the module links its tables.
void bitmap_module_register();
namespace {
int g_bitmap_module_register_linked = _autorun_help_get_result_(bitmap_module_register);
}
