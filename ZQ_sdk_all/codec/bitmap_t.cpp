/*
 * Keeps one RGB picture as a complete BMP file in a single heap block: a 14-byte file header, the
 * info header, then the pixels. decode_from and clone build that block and set format_ and the
 * sizes, then bind() derives the inner pointers that the getters read. An empty object has null
 * pointers, and its getters answer -1, 0 or null.
 */
#include "bas/bio_registry.h"
#include "codec/bitmap_t.h"

#include <cstdlib>
#include <cstring>

namespace {
// A result of 0 marks a format that cannot be stored; bind and decode_from both refuse it. The
// range test depends on the enum order from RGB32 to ARGB32.
uint32_t info_length(EBitmapFormat f) {
  if (f == BITMAP_FORMAT_RGB565) return 52;
  if (f >= BITMAP_FORMAT_RGB32 && f <= BITMAP_FORMAT_ARGB32) return 40;
  return 0;
}
// Copied bytewise because the offsets used, 2 and 10, are not multiples of 4.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

bitmap_t::~bitmap_t() { clear(); }

void bitmap_t::clear() {
  // Only image_ is owned; the other pointers lead into the same block and must be dropped with it.
  std::free(image_);
  image_ = pixels_ = file_header_ = nullptr;
  info_ = nullptr;
  file_size_ = image_size_ = 0;
  format_ = BITMAP_FORMAT_NONE;
}

// Needs image_ and format_ set first. For RGB565 the pixels start at 14 + 52 = 66, for the 32-bit
// formats at 14 + 40 = 54.
void bitmap_t::bind() {
  if (!image_ || info_length(format_) == 0) {
    file_header_ = pixels_ = nullptr;
    info_ = nullptr;
    return;
  }
  file_header_ = image_;
  info_ = reinterpret_cast<ZQ_BITMAPINFOHEADER_EX*>(image_ + 14);
  pixels_ = image_ + 14 + info_length(format_);
}

int bitmap_t::width() const { return info_ ? info_->biWidth : -1; }

// The sign of biHeight only tells the row order, so it is removed here and reported by
// is_updown_bitmap.
int bitmap_t::height() const {
  if (!info_) return -1;
  const int64_t h = info_->biHeight;
  return int(h < 0 ? -h : h);
}

int bitmap_t::scanline_width() const {
  if (!info_) return -1;
  const int h = height();
  // Derived from the stored size, so row padding is included: 1228800 bytes over 480 rows give
  // 2560.
  return h == 0 ? 0 : int(image_size_ / uint32_t(h));
}

int bitmap_t::is_updown_bitmap() const { return info_ && info_->biHeight < 0 ? 1 : 0; }

uint8_t* bitmap_t::file_image_data(uint32_t* size) const {
  if (size) *size = file_size_;
  return image_;
}

uint8_t* bitmap_t::image_data(uint32_t* size) const {
  if (size) *size = image_size_;
  return pixels_;
}

uint8_t* bitmap_t::scanline_data(int row) const {
  const int h = height();
  if (!pixels_ || row < 0 || row >= h) return nullptr;
  // A positive biHeight means the bottom row is stored first: with 4 rows, row 0 is found at
  // stored row 3.
  const int stored = info_->biHeight > 0 ? h - 1 - row : row;
  return pixels_ + size_t(stored) * scanline_width();
}

// The old picture is dropped before anything is checked, so a refused input leaves the object
// empty. The inputs must not point into this bitmap's own block.
void bitmap_t::decode_from(const ZQ_BITMAPINFOHEADER_EX* header, const uint8_t* pixels,
                           uint32_t length) {
  clear();
  if (!header || !pixels) return;
  const EBitmapFormat f = header->biBitCount == 32   ? BITMAP_FORMAT_RGB32
                          : header->biBitCount == 16 ? BITMAP_FORMAT_RGB565
                                                     : BITMAP_FORMAT_NONE;
  const uint32_t ilen = info_length(f);
  // Keeps the 32-bit total from wrapping; with a 40-byte header the largest length accepted is
  // 4294967241.
  if (ilen == 0 || length > 0xFFFFFFFFu - 14 - ilen) return;
  const uint32_t total = length + 14 + ilen;
  auto* img = static_cast<uint8_t*>(std::calloc(total, 1));
  if (!img) return;
  img[0] = 'B';
  img[1] = 'M';
  put32(img + 2, total);
  put32(img + 10, 14 + ilen);
  // Reads ilen bytes from header, so a 16-bit picture needs 52 readable bytes there.
  std::memcpy(img + 14, header, ilen);
  std::memcpy(img + 14 + ilen, pixels, length);
  image_ = img;
  format_ = f;
  file_size_ = total;
  image_size_ = length;
  bind();
}

void bitmap_t::clone(const bitmap_t* other) {
  // Without this test clear() would free the source before it is copied.
  if (other == this) return;
  clear();
  if (!other || !other->image_) return;
  image_ = static_cast<uint8_t*>(std::malloc(other->file_size_));
  if (!image_) return;
  std::memcpy(image_, other->image_, other->file_size_);
  format_ = other->format_;
  file_size_ = other->file_size_;
  image_size_ = other->image_size_;
  bind();
}

// Registered with this file, so that a program using the module links its tables.
void bitmap_module_register();
namespace {
int g_bitmap_module_register_linked_bitmap = _autorun_help_get_result_(bitmap_module_register);
}
