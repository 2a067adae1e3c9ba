/*
 * Declares an in-memory bitmap and the packed info header, with three trailing masks, that
 * describes its pixels. Whether a bitmap counts as valid depends on image_ alone, while the format
 * and header accessors return their members unchecked. On a new object info_header is therefore
 * null, and a caller has to test for that before reading a field.
 */
#pragma once
// An RGB bitmap held as a complete BMP file image in memory.
#include <cstdint>

#include "bas/bio_base_t.h"
#include "codec/yuv_t.h"

#pragma pack(push, 1)
struct ZQ_BITMAPINFOHEADER_EX {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
  uint32_t masks[3];
};
#pragma pack(pop)
// The fields up to biClrImportant take 40 bytes and the three masks 12 more.
static_assert(sizeof(ZQ_BITMAPINFOHEADER_EX) == 52);

class bitmap_t : public bio_base_t<bitmap_t> {
public:
  ~bitmap_t();

  int init(int width, int height, EBitmapFormat format, bool updown) { return 0; }
  void clear();
  void clone(const bitmap_t* other);
  int valid() const { return image_ ? 1 : 0; }
  int width() const;
  int height() const;
  EBitmapFormat format() const { return format_; }
  int scanline_width() const;
  int is_updown_bitmap() const;
  uint8_t* file_image_data(uint32_t* size) const;
  uint8_t* image_data(uint32_t* size) const;
  const ZQ_BITMAPINFOHEADER_EX* info_header() const { return info_; }
  uint8_t* scanline_data(int row) const;
  void decode_from(const ZQ_BITMAPINFOHEADER_EX* header, const uint8_t* pixels, uint32_t length);

private:
  void bind();

  uint32_t file_size_ = 0;
  uint32_t image_size_ = 0;
  uint8_t* image_ = nullptr;
  uint8_t* pixels_ = nullptr;
  EBitmapFormat format_ = BITMAP_FORMAT_NONE;
  uint8_t* file_header_ = nullptr;
  ZQ_BITMAPINFOHEADER_EX* info_ = nullptr;
};
