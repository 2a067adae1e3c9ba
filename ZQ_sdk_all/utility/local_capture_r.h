/*
 * Offers the snapshot writer as a static call that needs no object, since the table entry has no
 * self parameter.
 */
#pragma once
// Client handle of the snapshot writer ("uid.impl.utility.local_capture").
#include "bas/object_ix.h"
#include "utility/utility_error.h"
#include "codec/yuv_r.h"
#include "utility/local_capture_t.h"

struct local_capture_vtbl_m : vtbl_m {
  // Takes a yuv_r handle where local_capture_t::capture takes a yuv_t, so that function cannot be
  // stored here directly.
  int (*capture)(const char* path, yuv_r* picture, EBitmapFormat format);
};

template <class H, class Base>
class local_capture_ix : public Base {
public:
  using Base::Base;
  static int capture(const char* path, yuv_r* picture, EBitmapFormat format) {
    // LOCAL_E_STATE is an argument of x_get itself; the entry's own arguments start at path.
    return H::x_get(LOCAL_E_STATE, &local_capture_vtbl_m::capture, path, picture, format);
  }
};

class local_capture_r
    : public local_capture_ix<local_capture_r, object_ix_ex<local_capture_r, local_capture_t, local_capture_vtbl_m>> {
public:
  using local_capture_ix::local_capture_ix;
  static constexpr const char* x_uid = "uid.impl.utility.local_capture";
  static constexpr bool x_waits = true;
};

void local_capture_module_register();
