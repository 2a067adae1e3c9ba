/*
 * Lets callers use a bitmap_t through a table of function pointers instead of calling the class
 * directly. Each method of bitmap_ix names a slot of bitmap_vtbl_m by member pointer and passes
 * it, with x_self() and the arguments, to x_get when there is a result or x_run when there is
 * none. bitmap_r ties the pieces together and supplies the uid under which the table is
 * registered.
 */
#pragma once
// Client handle of the RGB bitmap module ("uid.impl.bitmap.rgb").
#include "bas/object_ix.h"
#include "codec/bitmap_t.h"

// The order of the slots is the layout of the table, so code built with another order would call
// the wrong function. A new slot also needs its lambda in bitmap_module_register.
struct bitmap_vtbl_m : vtbl_m {
  int (*init)(bitmap_t*, int, int, EBitmapFormat, bool);
  void (*clear)(bitmap_t*);
  void (*clone)(bitmap_t*, bitmap_t*);
  int (*valid)(bitmap_t*);
  int (*width)(bitmap_t*);
  int (*height)(bitmap_t*);
  EBitmapFormat (*format)(bitmap_t*);
  int (*scanline_width)(bitmap_t*);
  int (*is_updown_bitmap)(bitmap_t*);
  uint8_t* (*file_image_data)(bitmap_t*, uint32_t*);
  uint8_t* (*image_data)(bitmap_t*, uint32_t*);
  const ZQ_BITMAPINFOHEADER_EX* (*info_header)(bitmap_t*);
  uint8_t* (*scanline_data)(bitmap_t*, int);
  void (*decode_from)(bitmap_t*, const ZQ_BITMAPINFOHEADER_EX*, const uint8_t*, uint32_t);
};

// H is the final handle class, whose static x_get and x_run are used; this-> is needed because
// x_self comes from a base that depends on a template parameter.
template <class H, class Base>
class bitmap_ix : public Base {
public:
  using Base::Base;
  int init(int w, int h, EBitmapFormat f, bool updown) { return H::x_get(-1, &bitmap_vtbl_m::init, this->x_self(), w, h, f, updown); }
  void clear() { H::x_run(&bitmap_vtbl_m::clear, this->x_self()); }
  void clone(H other) { H::x_run(&bitmap_vtbl_m::clone, this->x_self(), other.x_self()); }
  int valid() { return H::x_get(0, &bitmap_vtbl_m::valid, this->x_self()); }
  // The first argument equals what an empty bitmap_t returns: -1 here, null for the pointer
  // getters.
  int width() { return H::x_get(-1, &bitmap_vtbl_m::width, this->x_self()); }
  int height() { return H::x_get(-1, &bitmap_vtbl_m::height, this->x_self()); }
  EBitmapFormat format() { return H::x_get(BITMAP_FORMAT_NONE, &bitmap_vtbl_m::format, this->x_self()); }
  int scanline_width() { return H::x_get(-1, &bitmap_vtbl_m::scanline_width, this->x_self()); }
  int is_updown_bitmap() { return H::x_get(0, &bitmap_vtbl_m::is_updown_bitmap, this->x_self()); }
  uint8_t* file_image_data(uint32_t* n) { return H::x_get(nullptr, &bitmap_vtbl_m::file_image_data, this->x_self(), n); }
  // The pointer leads into the bitmap's own block, so it dies with the next clear, clone or
  // decode_from.
  uint8_t* image_data(uint32_t* n) { return H::x_get(nullptr, &bitmap_vtbl_m::image_data, this->x_self(), n); }
  const ZQ_BITMAPINFOHEADER_EX* info_header() { return H::x_get(nullptr, &bitmap_vtbl_m::info_header, this->x_self()); }
  uint8_t* scanline_data(int row) { return H::x_get(nullptr, &bitmap_vtbl_m::scanline_data, this->x_self(), row); }
  void decode_from(const ZQ_BITMAPINFOHEADER_EX* h, const uint8_t* px, uint32_t n) {
    H::x_run(&bitmap_vtbl_m::decode_from, this->x_self(), h, px, n);
  }
};

class bitmap_r : public bitmap_ix<bitmap_r, object_ix_ex<bitmap_r, bitmap_t, bitmap_vtbl_m>> {
public:
  using bitmap_ix::bitmap_ix;
  static constexpr const char* x_uid = "uid.impl.bitmap.rgb";
  static constexpr bool x_waits = true;
};
