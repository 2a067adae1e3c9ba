/*
 * Fills the function tables through which bitmap_t and yuv_t objects are called, and registers
 * each under the uid its handle class declares. Every slot gets a lambda that forwards its
 * arguments to the method of the same name on the object passed first. The tables have static
 * storage, and registration is requested by the initializer of g_bitmap_registered at the end.
 */
#include "codec/bitmap_r.h"
#include "codec/yuv_r.h"

namespace {

// Defined above g_bitmap_registered because objects in one file are initialized in order of
// definition, so both sets come before that initializer.
bio_table_set_t<bitmap_vtbl_m> g_bitmap_tables;
bio_table_set_t<yuv_vtbl_m> g_yuv_tables;

}  // namespace

void bitmap_module_register() {
  // Taking the uid from bitmap_r keeps the handle and the registration on one string. The lambdas
  // capture nothing, which is what lets them convert to the plain function pointers in
  // bitmap_vtbl_m; a capture would not compile.
  bio_register_tables<bitmap_t>(g_bitmap_tables, bitmap_r::x_uid, [](bitmap_vtbl_m& m) {
    m.init = [](bitmap_t* b, int w, int h, EBitmapFormat f, bool u) { return b->init(w, h, f, u); };
    m.clear = [](bitmap_t* b) { b->clear(); };
    m.clone = [](bitmap_t* b, bitmap_t* o) { b->clone(o); };
    m.valid = [](bitmap_t* b) { return b->valid(); };
    m.width = [](bitmap_t* b) { return b->width(); };
    m.height = [](bitmap_t* b) { return b->height(); };
    m.format = [](bitmap_t* b) { return b->format(); };
    m.scanline_width = [](bitmap_t* b) { return b->scanline_width(); };
    m.is_updown_bitmap = [](bitmap_t* b) { return b->is_updown_bitmap(); };
    m.file_image_data = [](bitmap_t* b, uint32_t* n) { return b->file_image_data(n); };
    m.image_data = [](bitmap_t* b, uint32_t* n) { return b->image_data(n); };
    m.info_header = [](bitmap_t* b) { return b->info_header(); };
    m.scanline_data = [](bitmap_t* b, int row) { return b->scanline_data(row); };
    // Returns nothing, so a caller sees a refused picture only from the emptied object, for
    // example width() giving -1.
    m.decode_from = [](bitmap_t* b, const ZQ_BITMAPINFOHEADER_EX* h, const uint8_t* px,
                       uint32_t n) { b->decode_from(h, px, n); };
  });
  bio_register_tables<yuv_t>(g_yuv_tables, yuv_r::x_uid, [](yuv_vtbl_m& m) {
    m.clear = [](yuv_t* p) { p->clear(); };
    m.width = [](yuv_t* p) { return p->width(); };
    m.height = [](yuv_t* p) { return p->height(); };
    m.ystripe = [](yuv_t* p) { return p->ystripe(); };
    m.ustripe = [](yuv_t* p) { return p->ustripe(); };
    m.vstripe = [](yuv_t* p) { return p->vstripe(); };
    m.ydata = [](yuv_t* p) { return p->ydata(); };
    m.udata = [](yuv_t* p) { return p->udata(); };
    m.vdata = [](yuv_t* p) { return p->vdata(); };
    m.alloc_pic = [](yuv_t* p, int w, int h, int ys, int cs) { return p->alloc_pic(w, h, ys, cs); };
    m.refer_data = [](yuv_t* p, int w, int h, int ys, int us, int vs, uint8_t* y, uint8_t* u,
                      uint8_t* v) { p->refer_data(w, h, ys, us, vs, y, u, v); };
    m.refer_image = [](yuv_t* p, yuv_t* o) { p->refer_image(o); };
    m.refer_sub_image = [](yuv_t* p, yuv_t* o, int x, int y, int w, int h) {
      p->refer_sub_image(o, x, y, w, h);
    };
    m.clone = [](yuv_t* p, yuv_t* o) { return p->clone(o); };
    m.yuv2rgb = [](yuv_t* p, uint8_t* d, int s, EBitmapFormat f, bool u) { p->yuv2rgb(d, s, f, u); };
  });
}

namespace {
int g_bitmap_registered = _autorun_help_get_result_(bitmap_module_register);
}
