#pragma once
// Client handle of the YUV picture module ("uid.impl.bitmap.yuv").
#include "bas/object_ix.h"
#include "codec/yuv_t.h"

struct yuv_vtbl_m : vtbl_m {
  void (*clear)(yuv_t*);
  int (*width)(yuv_t*);
  int (*height)(yuv_t*);
  int (*ystripe)(yuv_t*);
  int (*ustripe)(yuv_t*);
  int (*vstripe)(yuv_t*);
  uint8_t* (*ydata)(yuv_t*);
  uint8_t* (*udata)(yuv_t*);
  uint8_t* (*vdata)(yuv_t*);
  int (*alloc_pic)(yuv_t*, int, int, int, int);
  void (*refer_data)(yuv_t*, int, int, int, int, int, uint8_t*, uint8_t*, uint8_t*);
  void (*refer_image)(yuv_t*, yuv_t*);
  void (*refer_sub_image)(yuv_t*, yuv_t*, int, int, int, int);
  int (*clone)(yuv_t*, yuv_t*);
  void (*yuv2rgb)(yuv_t*, uint8_t*, int, EBitmapFormat, bool);
};

template <class H, class Base>
class yuv_ix : public Base {
public:
  using Base::Base;
  void clear() { H::vtbl()->clear(this->x_self()); }
  int width() { return H::vtbl()->width(this->x_self()); }
  int height() { return H::vtbl()->height(this->x_self()); }
  int ystripe() { return H::vtbl()->ystripe(this->x_self()); }
  int ustripe() { return H::vtbl()->ustripe(this->x_self()); }
  int vstripe() { return H::vtbl()->vstripe(this->x_self()); }
  uint8_t* ydata() { return H::vtbl()->ydata(this->x_self()); }
  uint8_t* udata() { return H::vtbl()->udata(this->x_self()); }
  uint8_t* vdata() { return H::vtbl()->vdata(this->x_self()); }
  int alloc_pic(int w, int h, int ys, int cs) { return H::vtbl()->alloc_pic(this->x_self(), w, h, ys, cs); }
  void refer_data(int w, int h, int ys, int us, int vs, uint8_t* y, uint8_t* u, uint8_t* v) {
    H::vtbl()->refer_data(this->x_self(), w, h, ys, us, vs, y, u, v);
  }
  void refer_image(H other) { H::vtbl()->refer_image(this->x_self(), other.x_self()); }
  void refer_sub_image(H other, int x, int y, int w, int h) {
    H::vtbl()->refer_sub_image(this->x_self(), other.x_self(), x, y, w, h);
  }
  int clone(H other) { return H::vtbl()->clone(this->x_self(), other.x_self()); }
  void yuv2rgb(uint8_t* dst, int stride, EBitmapFormat f, bool updown) {
    H::vtbl()->yuv2rgb(this->x_self(), dst, stride, f, updown);
  }
};

class yuv_r : public yuv_ix<yuv_r, object_ix_ex<yuv_r, yuv_t, yuv_vtbl_m>> {
public:
  using yuv_ix::yuv_ix;
  static constexpr const char* x_uid = "uid.impl.bitmap.yuv";
  static constexpr bool x_waits = true;
};

// Registers "uid.impl.bitmap.rgb" and "uid.impl.bitmap.yuv".
void bitmap_module_register();
