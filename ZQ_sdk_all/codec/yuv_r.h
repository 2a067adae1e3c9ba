/*
 * Lets callers use a YUV picture through a table of functions instead of linking to its methods.
 * The table gives the signatures, yuv_ix wraps each entry in a method that passes the object's
 * pointer first, and yuv_r joins the two with the module's identifier. Calls go through x_run when
 * they return nothing and through x_get when they return a value.
 */
#pragma once
// Client handle of the YUV picture module ("uid.impl.bitmap.yuv").
#include "bas/object_ix.h"
#include "codec/yuv_t.h"

// The entries lie in memory in this order after those of vtbl_m, so both sides of the table must
// be built with the same order and signatures.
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
  // x_self comes from the template parameter Base, so the name is only found with this-> in front.
  void clear() { H::x_run(&yuv_vtbl_m::clear, this->x_self()); }
  int width() { return H::x_get(0, &yuv_vtbl_m::width, this->x_self()); }
  int height() { return H::x_get(0, &yuv_vtbl_m::height, this->x_self()); }
  int ystripe() { return H::x_get(0, &yuv_vtbl_m::ystripe, this->x_self()); }
  int ustripe() { return H::x_get(0, &yuv_vtbl_m::ustripe, this->x_self()); }
  int vstripe() { return H::x_get(0, &yuv_vtbl_m::vstripe, this->x_self()); }
  uint8_t* ydata() { return H::x_get(nullptr, &yuv_vtbl_m::ydata, this->x_self()); }
  uint8_t* udata() { return H::x_get(nullptr, &yuv_vtbl_m::udata, this->x_self()); }
  uint8_t* vdata() { return H::x_get(nullptr, &yuv_vtbl_m::vdata, this->x_self()); }
  // The one chroma stride cs serves both the U and the V plane.
  int alloc_pic(int w, int h, int ys, int cs) { return H::x_get(0, &yuv_vtbl_m::alloc_pic, this->x_self(), w, h, ys, cs); }
  void refer_data(int w, int h, int ys, int us, int vs, uint8_t* y, uint8_t* u, uint8_t* v) {
    H::x_run(&yuv_vtbl_m::refer_data, this->x_self(), w, h, ys, us, vs, y, u, v);
  }
  void refer_image(H other) { H::x_run(&yuv_vtbl_m::refer_image, this->x_self(), other.x_self()); }
  void refer_sub_image(H other, int x, int y, int w, int h) {
    H::x_run(&yuv_vtbl_m::refer_sub_image, this->x_self(), other.x_self(), x, y, w, h);
  }
  // Copies from other into this picture, not the other way round.
  int clone(H other) { return H::x_get(0, &yuv_vtbl_m::clone, this->x_self(), other.x_self()); }
  void yuv2rgb(uint8_t* dst, int stride, EBitmapFormat f, bool updown) {
    H::x_run(&yuv_vtbl_m::yuv2rgb, this->x_self(), dst, stride, f, updown);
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
