#pragma once
// YUV 4:2:0 renderer on OpenGL ES 2.0: draws the stored picture into the
// bound framebuffer, converting in a fragment shader.
//
// Setting a picture copies its three planes into buffers the renderer keeps
// while the picture's size and strides stay (the caller may free its picture
// at once) and makes no GL call, so it needs no current context. The other
// calls need the GL context the renderer was initialised in current on the
// calling thread: the draw loads the planes last set into the textures (in
// place while their size stays) and draws. The program is linked once.
//
// Each GL context that draws pictures gets a renderer of its own
// (yuv_gl_renderer_new), made and used with that context, so drawings opened
// and closed side by side never share textures or GL names. The functions
// without a renderer argument work on one process-wide renderer.
#include <cstdint>

extern "C" {
typedef struct yuv_gl_renderer yuv_gl_renderer;

// The program's two shader sources.
extern const char yuv_gl_vertex_source[];
extern const char yuv_gl_fragment_source[];

// A renderer with no program and no picture yet; nothing when out of memory.
yuv_gl_renderer* yuv_gl_renderer_new(void);
// Frees the renderer and its planes. Its GL names (and the texels they hold)
// belong to the context it was initialised in and go with that context.
void yuv_gl_renderer_free(yuv_gl_renderer* r);

void yuv_gl_renderer_init(yuv_gl_renderer* r);
void yuv_gl_renderer_viewport(yuv_gl_renderer* r, int width, int height);
// Copies the three planes; no GL call. A missing plane (or a picture with
// no size) leaves the picture unavailable.
void yuv_gl_renderer_set_picture(yuv_gl_renderer* r, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                 int y_stride, int u_stride, int v_stride, int width, int height);
// Draws the picture last set; 0 (and "YUV data unavailable.") when there is
// none to draw, the framebuffer then left as it was.
int yuv_gl_renderer_draw(yuv_gl_renderer* r);
// Frees the planes; the sizes stay.
void yuv_gl_renderer_release(yuv_gl_renderer* r);

// The same on the process-wide renderer.
void yuv_gl_init();
void yuv_gl_viewport(int width, int height);
void yuv_gl_set_picture(const uint8_t* y, const uint8_t* u, const uint8_t* v, int y_stride,
                        int u_stride, int v_stride, int width, int height);
void yuv_gl_draw();
void yuv_gl_release();
}
