/*
 * Describes planar YUV pictures in two forms: a plain descriptor with strides and plane pointers,
 * and a class whose accessors read a picture record through a single pointer. While that pointer
 * is null, sizes and strides read as -1 and planes as null, so a caller can recognise an empty
 * picture from the accessors alone.
 */
#pragma once
// Planar YUV 4:2:0 picture: owns one buffer with its three planes, or refers
// to planes owned by someone else (a decoder frame, another picture).
#include <cstdint>

#include "bas/bio_base_t.h"

#pragma pack(push, 1)
// Byte packing puts the pointers right after five 32-bit fields, at offset 20, so they are not
// 8-byte aligned on a 64-bit build.
struct YUV_PICTURE {
  uint32_t width;
  uint32_t height;
  uint32_t ystripe;
  uint32_t ustripe;
  uint32_t vstripe;
  uint8_t* ydata;
  uint8_t* udata;
  uint8_t* vdata;
};
#pragma pack(pop)

enum EBitmapFormat : int32_t {
  BITMAP_FORMAT_NONE = 0,
  BITMAP_FORMAT_RGB32 = 1,
  BITMAP_FORMAT_XRGB32 = 2,
  BITMAP_FORMAT_ARGB32 = 3,
  BITMAP_FORMAT_RGB565 = 4,
};

class yuv_t : public bio_base_t<yuv_t> {
public:
#pragma pack(push, 1)
  // Begins with the same field layout as YUV_PICTURE; the extra pointer comes last and leaves that
  // common part unchanged.
  struct picture_t {
    uint32_t width, height, ystride, ustride, vstride;
    uint8_t *y, *u, *v;
    uint8_t* owned;
  };
#pragma pack(pop)

  yuv_t();
  ~yuv_t();

  void clear();
  int width() const { return pic_ ? int(pic_->width) : -1; }
  int height() const { return pic_ ? int(pic_->height) : -1; }
  int ystripe() const { return pic_ ? int(pic_->ystride) : -1; }
  int ustripe() const { return pic_ ? int(pic_->ustride) : -1; }
  int vstripe() const { return pic_ ? int(pic_->vstride) : -1; }
  uint8_t* ydata() const { return pic_ ? pic_->y : nullptr; }
  uint8_t* udata() const { return pic_ ? pic_->u : nullptr; }
  uint8_t* vdata() const { return pic_ ? pic_->v : nullptr; }

  int alloc_pic(int width, int height, int ystride, int cstride);
  void refer_data(int width, int height, int ystride, int ustride, int vstride, uint8_t* y,
                  uint8_t* u, uint8_t* v);
  void refer_image(const yuv_t* other);
  void refer_sub_image(const yuv_t* other, int x, int y, int w, int h);
  int clone(const yuv_t* other);
  void yuv2rgb(uint8_t* dst, int dst_stride, EBitmapFormat format, bool updown) const;

private:
  picture_t* pic_ = nullptr;
};
