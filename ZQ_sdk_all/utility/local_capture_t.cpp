/*
 * Saves a picture as an uncompressed bitmap by building the header in memory, converting the
 * pixels into a zeroed buffer and writing the two in turn. The C function local_capture_to_file
 * checks its arguments, wraps the picture in a handle and goes through the client class instead of
 * calling the writer directly.
 */
#include "bas/bio_registry.h"
#include "utility/local_capture_t.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/codec_error.h"
#include "utility/CFileWriter.h"
#include "utility/local_capture_r.h"
#include "utility/utility_error.h"

namespace {
// memcpy copes with unaligned places such as head + 2 and keeps the host's byte order, which is
// the bitmap's own on little-endian machines.
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void put32_at(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

int local_capture_t::capture(const char* path, const yuv_t* picture, EBitmapFormat format) {
  if (!path || !picture || format < BITMAP_FORMAT_RGB32 || format > BITMAP_FORMAT_RGB565)
    return LOCAL_E_ARGUMENT;
  const int width = picture->width(), height = picture->height();
  if (width < 0 || height < 0) return LOCAL_E_ARGUMENT;
  const bool rgb565 = format == BITMAP_FORMAT_RGB565;
  // Bitmap rows are padded to four bytes: a width of 3 in RGB565 takes (6 + 3) / 4 * 4 = 8 bytes.
  const uint64_t row = rgb565 ? (uint64_t(width) * 2 + 3) / 4 * 4 : uint64_t(width) * 4;
  const uint64_t image = row * uint64_t(height);
  // File header 14 and info header 40 make 54; the three RGB565 colour masks add 12.
  const uint32_t offset = rgb565 ? 66 : 54;
  // The header's size field has 32 bits, so the sum is checked in 64 bits before it is narrowed.
  if (image + offset > 0xFFFFFFFFu) return LOCAL_E_ARGUMENT;

  uint8_t head[66] = {};
  head[0] = 'B';
  head[1] = 'M';
  put32_at(head + 2, uint32_t(image) + offset);
  put32_at(head + 10, offset);
  put32_at(head + 14, 40);
  put32_at(head + 18, uint32_t(width));
  put32_at(head + 22, uint32_t(-height));  // rows stored top first
  put16(head + 26, 1);
  put16(head + 28, rgb565 ? 16 : 32);
  put32_at(head + 30, rgb565 ? 3 : 0);
  put32_at(head + 34, uint32_t(image));
  if (rgb565) {
    put32_at(head + 54, 0xF800);
    put32_at(head + 58, 0x07E0);
    put32_at(head + 62, 0x001F);
  }

  // At least one byte is requested, so an empty picture is not mistaken for a lack of memory.
  auto* pixels = static_cast<uint8_t*>(std::calloc(image ? image : 1, 1));
  if (!pixels) return LOCAL_E_ARGUMENT;
  picture->yuv2rgb(pixels, height ? int(image / uint64_t(height)) : 0, format, false);

  utility::CFileWriter file;
  if (!file.open(path)) {
    std::free(pixels);
    return LOCAL_E_FILE;
  }
  bool ok = file.write(head, offset) && file.write(pixels, image);
  ok = file.close() && ok;
  std::free(pixels);
  if (!ok) {
    // A short file (a full disk) is no snapshot: take it away.
    std::remove(path);
    return LOCAL_E_FILE;
  }
  return 0;
}

int local_capture_to_file(const char* path, yuv_t* picture, int format) {
  if (!path || !picture || format < BITMAP_FORMAT_RGB32 || format > BITMAP_FORMAT_RGB565)
    return ZQ_E_BAD_ARGUMENT;
  yuv_r handle(picture);
  // Clears the top four bits: 0x40B0000B is returned as 0x00B0000B, and 0 stays 0.
  return local_capture_r::capture(path, &handle, EBitmapFormat(format)) & 0x0FFFFFFF;
}

// Registered with this file, so that a program using the module links its tables.
void local_capture_module_register();
namespace {
int g_local_capture_module_register_linked = _autorun_help_get_result_(local_capture_module_register);
}
