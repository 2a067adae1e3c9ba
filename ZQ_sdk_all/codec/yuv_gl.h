#pragma once
// YUV 4:2:0 renderer on OpenGL ES 2.0: draws the stored picture into the
// bound framebuffer, converting in a fragment shader. Every call comes from
// the thread whose GL context is current.
//
// Each drawing view owns a renderer of its own (yuv_gl_renderer_new), made
// and used with that view's context, so views opened and closed side by side
// never share plane buffers or GL names. The functions without a renderer
// argument work on one process-wide renderer, for a process with one view.
#include <cstdint>

extern "C" {
typedef struct yuv_gl_renderer yuv_gl_renderer;

// A renderer with no program and no picture yet; nothing when out of memory.
yuv_gl_renderer* yuv_gl_renderer_new(void);
// Frees the planes and the renderer. Its GL names belong to the context it
// was initialised in and go with that context.
void yuv_gl_renderer_free(yuv_gl_renderer* r);

void yuv_gl_renderer_init(yuv_gl_renderer* r);
void yuv_gl_renderer_viewport(yuv_gl_renderer* r, int width, int height);
// Copies the three planes; the caller may free its picture afterwards.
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
