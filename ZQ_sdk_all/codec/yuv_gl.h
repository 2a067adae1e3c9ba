#pragma once
// YUV 4:2:0 renderer on OpenGL ES 2.0: draws the stored picture into the
// bound framebuffer, converting in a fragment shader. One renderer per
// process; every call comes from the thread whose GL context is current.
#include <cstdint>

extern "C" {
void yuv_gl_init();
void yuv_gl_viewport(int width, int height);
// Copies the three planes; the caller may free its picture afterwards.
void yuv_gl_set_picture(const uint8_t* y, const uint8_t* u, const uint8_t* v, int y_stride,
                        int u_stride, int v_stride, int width, int height);
void yuv_gl_draw();
void yuv_gl_release();
}
