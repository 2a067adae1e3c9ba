/*
 * Holds one picture that either owns its planes or only points at those of someone else. The owned
 * pointer tells the two apart: alloc_pic and clone set it to their single buffer, the refer
 * methods leave it null, and clear frees just that. Each way of setting a picture clears the
 * former one first. A referred picture is valid only as long as the memory it points at.
 */
#include "bas/bio_registry.h"
#include "codec/yuv_t.h"

#include <cstdlib>
#include <cstring>

#include "codec/CYUVTable.h"

namespace {
// Plane sizes as this module computes them: chroma planes have height / 2 rows.
size_t chroma_bytes(uint32_t stride, uint32_t height) { return (size_t(stride) * height) / 2; }

// One zero-filled buffer holding all three planes, each by its own stride.
uint8_t* alloc_planes(yuv_t::picture_t* p, uint32_t w, uint32_t h, uint32_t ys, uint32_t us,
                      uint32_t vs) {
  // With strides 640, 320 and 320 and height 480, Y takes 307200 bytes, U starts there, V starts
  // at 384000, and the total is 460800.
  const size_t ybytes = size_t(ys) * h;
  const size_t total = ybytes + chroma_bytes(us, h) + chroma_bytes(vs, h);
  auto* buf = static_cast<uint8_t*>(std::calloc(total ? total : 1, 1));
  if (!buf) return nullptr;
  p->width = w;
  p->height = h;
  p->ystride = ys;
  p->ustride = us;
  p->vstride = vs;
  p->y = buf;
  p->u = buf + ybytes;
  p->v = buf + ybytes + chroma_bytes(us, h);
  p->owned = buf;
  return buf;
}
}  // namespace

// The allocation may fail and leave pic_ null, which is why the methods below test it before use.
yuv_t::yuv_t() : pic_(static_cast<picture_t*>(std::calloc(1, sizeof(picture_t)))) {}

yuv_t::~yuv_t() {
  clear();
  std::free(pic_);
}

void yuv_t::clear() {
  if (!pic_) return;
  // Null for a referred picture, and freeing null does nothing. The zeroed record then makes a
  // second clear harmless.
  std::free(pic_->owned);
  std::memset(pic_, 0, sizeof(*pic_));
}

int yuv_t::alloc_pic(int width, int height, int ystride, int cstride) {
  // Bad sizes are refused before the clear, so the former picture stays; when the allocation
  // itself fails, the picture is left empty.
  if (!pic_ || width < 0 || height < 0 || ystride < 0 || cstride < 0) return 0;
  clear();
  return alloc_planes(pic_, width, height, ystride, cstride, cstride) ? 1 : 0;
}

void yuv_t::refer_data(int width, int height, int ystride, int ustride, int vstride, uint8_t* y,
                       uint8_t* u, uint8_t* v) {
  if (!pic_) return;
  clear();
  *pic_ = picture_t{uint32_t(width), uint32_t(height), uint32_t(ystride), uint32_t(ustride),
                    uint32_t(vstride), y, u, v, nullptr};
}

void yuv_t::refer_image(const yuv_t* other) {
  // Referring to itself must stop here, since the clear would wipe the planes about to be referred
  // to.
  if (!pic_ || other == this) return;
  clear();
  if (!other || !other->pic_) return;
  *pic_ = *other->pic_;
  pic_->owned = nullptr;
}

// Fits the rectangle into the source and makes x and w even, as one chroma sample spans two
// columns. From a 640 x 480 source, x 101, y 50, w 600, h 500 become 100, 50, 540, 430; U and V
// then start 25 rows down and 50 samples in.
void yuv_t::refer_sub_image(const yuv_t* other, int x, int y, int w, int h) {
  if (!pic_ || other == this) return;
  clear();
  if (!other || !other->pic_) return;
  const picture_t& o = *other->pic_;
  const int W = int(o.width), H = int(o.height);
  if (x >= W) x = W - 1;
  if (y >= H) y = H - 1;
  if (x & 1) x -= 1;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x + w > W) w = W - x;
  if (y + h > H) h = H - y;
  if (w & 1) w -= 1;
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  *pic_ = picture_t{uint32_t(w), uint32_t(h), o.ystride, o.ustride, o.vstride,
                    o.y ? o.y + size_t(y) * o.ystride + x : nullptr,
                    o.u ? o.u + size_t(y / 2) * o.ustride + x / 2 : nullptr,
                    o.v ? o.v + size_t(y / 2) * o.vstride + x / 2 : nullptr, nullptr};
}

int yuv_t::clone(const yuv_t* other) {
  if (!pic_ || !other || !other->pic_ || other == this) return 0;
  const picture_t o = *other->pic_;
  clear();
  // The strides are kept, and a plane the source lacks stays zero-filled.
  if (!alloc_planes(pic_, o.width, o.height, o.ystride, o.ustride, o.vstride)) return 0;
  if (o.y) std::memcpy(pic_->y, o.y, size_t(o.ystride) * o.height);
  if (o.u) std::memcpy(pic_->u, o.u, chroma_bytes(o.ustride, o.height));
  if (o.v) std::memcpy(pic_->v, o.v, chroma_bytes(o.vstride, o.height));
  return 1;
}

void yuv_t::yuv2rgb(uint8_t* dst, int dst_stride, EBitmapFormat format, bool /*updown*/) const {
  if (!pic_ || !dst) return;
  // The three 32-bit formats share one table; an unlisted format returns with dst untouched.
  const CYUVTable* table = nullptr;
  switch (format) {
    case BITMAP_FORMAT_RGB32:
    case BITMAP_FORMAT_XRGB32:
    case BITMAP_FORMAT_ARGB32: table = &yuv_table_rgb32(); break;
    case BITMAP_FORMAT_RGB565: table = &yuv_table_rgb565(); break;
    default: return;
  }
  // Rows are written top to bottom whatever the updown flag says.
  yuv_table_convert(table, dst, pic_->y, pic_->u, pic_->v, int(pic_->width), int(pic_->height),
                    int(pic_->ystride), int(pic_->ustride), int(pic_->vstride), dst_stride);
}

// Registered with this file, so that a program using the module links its tables.
void bitmap_module_register();
namespace {
// The initialiser runs during static initialisation, so no caller has to start the registration.
int g_bitmap_module_register_linked_yuv = _autorun_help_get_result_(bitmap_module_register);
}
