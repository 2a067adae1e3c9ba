#pragma once
// YUV 4:2:0 renderer on OpenGL ES 2.0: draws the stored picture into the
// bound framebuffer, converting in a fragment shader. Every call comes from
// the thread whose GL context is current (setting a picture loads it into
// the renderer's textures, so it needs the context too).
//
// A picture larger than the viewport is resampled to the viewport's size
// (bilinear, as the texture would be sampled) before it is loaded, so GL
// never holds or samples more than it draws. The program is linked once;
// textures keep their storage while the picture's size stays.
//
// Each GL context that draws pictures gets a renderer of its own
// (yuv_gl_renderer_new), made and used with that context, so drawings opened
// and closed side by side never share textures or GL names. The functions
// without a renderer argument work on one process-wide renderer.
// (The player's video view converts on the CPU instead: yuv_view_converter,
// same colours, no upload or read-back.)
#include <cstdint>

extern "C" {
typedef struct yuv_gl_renderer yuv_gl_renderer;

// A renderer with no program and no picture yet; nothing when out of memory.
yuv_gl_renderer* yuv_gl_renderer_new(void);
// Frees the renderer. Its GL names (and the texels they hold) belong to the
// context it was initialised in and go with that context.
void yuv_gl_renderer_free(yuv_gl_renderer* r);

void yuv_gl_renderer_init(yuv_gl_renderer* r);
// Sets the GL viewport; the renderer keeps its size as the size drawn at.
void yuv_gl_renderer_viewport(yuv_gl_renderer* r, int width, int height);
// Copies the three planes into the renderer's textures; the caller may free
// its picture afterwards. A missing plane leaves the picture unavailable.
void yuv_gl_renderer_set_picture(yuv_gl_renderer* r, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                 int y_stride, int u_stride, int v_stride, int width, int height);
void yuv_gl_renderer_draw(yuv_gl_renderer* r);
void yuv_gl_renderer_release(yuv_gl_renderer* r);

// The same on the process-wide renderer.
void yuv_gl_init();
void yuv_gl_viewport(int width, int height);
void yuv_gl_set_picture(const uint8_t* y, const uint8_t* u, const uint8_t* v, int y_stride,
                        int u_stride, int v_stride, int width, int height);
void yuv_gl_draw();
void yuv_gl_release();
}
