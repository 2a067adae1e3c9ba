/*
 * Keeps a copy of the last picture in memory and draws it as one textured rectangle, one luminance
 * texture per plane. Setting a picture only fills the buffers and clears the uploaded flag; the
 * next draw sees the flag, loads the textures and sets it, so drawing the same picture again skips
 * the load. Initialising makes the program and textures and clears the flag too, which lets a
 * stored picture survive a move to a new context. Errors are printed and the calls go on.
 */
#include "codec/yuv_gl.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

const char yuv_gl_vertex_source[] =
    "attribute vec4 vPosition;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 tc;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = vPosition;\n"
    "    tc = a_texCoord;\n"
    "}\n";

// GLSL fills a mat3 column by column, so each line of three numbers is what one of Y, U and V adds
// to red, green and blue: red is Y + 1.13983 V. Chroma is stored around the middle of the byte
// range, hence the 0.5 taken off. ES has no default float precision in fragment shaders, so each
// variable names its own.
const char yuv_gl_fragment_source[] =
    "varying lowp vec2 tc;\n"
    "uniform sampler2D SamplerY;\n"
    "uniform sampler2D SamplerU;\n"
    "uniform sampler2D SamplerV;\n"
    "void main(void)\n"
    "{\n"
    "    mediump vec3 yuv;\n"
    "    lowp vec3 rgb;\n"
    "    yuv.x = texture2D(SamplerY, tc).r;\n"
    "    yuv.y = texture2D(SamplerU, tc).r - 0.5;\n"
    "    yuv.z = texture2D(SamplerV, tc).r - 0.5;\n"
    "    rgb = mat3(1, 1, 1,\n"
    "               0, -0.39465, 2.03211,\n"
    "               1.13983, -0.58060, 0) * yuv;\n"
    "    gl_FragColor = vec4(rgb, 1);\n"
    "}\n";

struct yuv_gl_renderer {
  GLuint program = 0;
  GLuint tex[3] = {};
  GLint sampler[3] = {-1, -1, -1};
  // Tells the draw which attribute array holds the positions: location 1 when true, location 0
  // when false.
  bool position_not_at_0 = false;
  // The picture as last given: its size and strides, and its planes copied
  // into buffers kept while those five values stay.
  int width = 0, height = 0;
  // In bytes, which is also the texture width, as a luminance texel is one byte.
  int stride[3] = {};
  uint8_t* plane[3] = {};
  // Whether the buffer holds a plane of the last picture. A buffer can exist without this, when
  // the plane was given as null.
  bool stored[3] = {};
  // The textures' sizes in texels (0 before the first upload in this
  // context), and whether they hold the stored picture.
  int tex_width[3] = {}, tex_height[3] = {};
  bool uploaded = false;
};

namespace {

const GLfloat kSquare[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
const GLfloat kCoords[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};


void check_gl(const char* op) {
  // GL may hold several error flags and each call returns and clears one, so read until none is
  // left.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
    std::printf("error::after %s() glError (0x%x)\n", op, e);
}

GLuint load_shader(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  check_gl("glCreateShader");
  if (!shader) return 0;
  glShaderSource(shader, 1, &source, nullptr);
  check_gl("glShaderSource");
  glCompileShader(shader);
  check_gl("glCompileShader");
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  GLint len = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
  if (len > 0) {
    char* log = static_cast<char*>(std::malloc(size_t(len)));
    if (log) {
      glGetShaderInfoLog(shader, len, nullptr, log);
      std::printf("error::Could not compile shader %d:\n%s\n", int(type), log);
      std::free(log);
    }
    glDeleteShader(shader);
    shader = 0;
  }
  return shader;
}

// Linked once: the attribute locations are bound before the link (texture
// coordinates at 0, positions at 1), so no draw needs to link again.
GLuint create_program() {
  const GLuint vs = load_shader(GL_VERTEX_SHADER, yuv_gl_vertex_source);
  const GLuint fs = load_shader(GL_FRAGMENT_SHADER, yuv_gl_fragment_source);
  GLuint program = glCreateProgram();
  check_gl("glCreateProgram");
  if (!program) return 0;
  glAttachShader(program, vs);
  check_gl("glAttachShader");
  glAttachShader(program, fs);
  check_gl("glAttachShader");
  glBindAttribLocation(program, 1, "vPosition");
  check_gl("glBindAttribLocation");
  glBindAttribLocation(program, 0, "a_texCoord");
  check_gl("glBindAttribLocation");
  glLinkProgram(program);
  check_gl("glLinkProgram");
  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  // A shader that failed to compile shows up here as well, since the link then fails; the caller
  // gets 0.
  if (status != GL_TRUE) {
    GLint len = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
    if (len > 0) {
      char* log = static_cast<char*>(std::malloc(size_t(len)));
      if (log) {
        glGetProgramInfoLog(program, len, nullptr, log);
        std::printf("error::Could not link program:\n%s\n", log);
        std::free(log);
      }
    }
    glDeleteProgram(program);
    program = 0;
  }
  return program;
}

// Chroma rows round down: a height of 5 gives 2 rows. Needs the size and strides to be set first.
size_t plane_bytes(const yuv_gl_renderer& g, int i) {
  const int rows = i == 0 ? g.height : g.height / 2;
  return size_t(rows) * size_t(g.stride[i]);
}

// Leaves the size, strides and texture sizes alone. The null pointers make a second call harmless
// and tell the next set_picture to allocate again.
void free_planes(yuv_gl_renderer& g) {
  for (int i = 0; i < 3; ++i) {
    std::free(g.plane[i]);
    g.plane[i] = nullptr;
    g.stored[i] = false;
  }
  g.uploaded = false;
}

// Loads one plane into its texture: its storage is made again only when its
// size changes, else the texels are replaced in place.
void upload(yuv_gl_renderer& g, int i, int rows) {
  glBindTexture(GL_TEXTURE_2D, g.tex[i]);
  check_gl("glBindTexture");
  // The texture is as wide as the stride, padding included, because ES 2.0 cannot skip bytes at
  // the end of a row while loading. The draw keeps the padding out of view.
  if (g.stride[i] != g.tex_width[i] || rows != g.tex_height[i]) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, g.stride[i], rows, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 g.plane[i]);
    check_gl("glTexImage2D");
    g.tex_width[i] = g.stride[i];
    g.tex_height[i] = rows;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g.stride[i], rows, GL_LUMINANCE, GL_UNSIGNED_BYTE, g.plane[i]);
    check_gl("glTexSubImage2D");
  }
}

// The renderer of the functions without a renderer argument.
yuv_gl_renderer& process_renderer() {
  static yuv_gl_renderer r;
  return r;
}

}  // namespace

yuv_gl_renderer* yuv_gl_renderer_new(void) { return new (std::nothrow) yuv_gl_renderer(); }

void yuv_gl_renderer_free(yuv_gl_renderer* r) {
  if (!r) return;
  free_planes(*r);
  delete r;
}

void yuv_gl_renderer_init(yuv_gl_renderer* r) {
  if (!r) return;
  yuv_gl_renderer& g = *r;
  g.program = create_program();
  // glUniform1i below writes to the program in use, so this has to come first.
  glUseProgram(g.program);
  check_gl("glUseProgram");
  g.position_not_at_0 = glGetAttribLocation(g.program, "vPosition") != 0;
  check_gl("glGetAttribLocation");
  const char* samplers[3] = {"SamplerY", "SamplerU", "SamplerV"};
  for (int i = 0; i < 3; ++i) {
    g.sampler[i] = glGetUniformLocation(g.program, samplers[i]);
    check_gl("glGetUniformLocation");
    // Plane i is read from texture unit i, the unit the draw binds it to.
    glUniform1i(g.sampler[i], i);
    check_gl("glUniform1i");
  }
  glGenTextures(3, g.tex);
  check_gl("glGenTextures");
  // New textures in this context: the stored picture is loaded at the next draw.
  g.uploaded = false;
  for (int i = 0; i < 3; ++i) {
    // A new texture name has no storage, and glTexSubImage2D would fail on it. Size 0 matches no
    // picture, so the first upload takes the glTexImage2D path.
    g.tex_width[i] = g.tex_height[i] = 0;
    glBindTexture(GL_TEXTURE_2D, g.tex[i]);
    check_gl("glBindTexture");
    // A filter without mipmaps and clamping on both axes are what ES 2.0 demands of textures whose
    // sizes are not powers of two; otherwise they sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    check_gl("glTexParameteri");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    check_gl("glTexParameteri");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    check_gl("glTexParameteri");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    check_gl("glTexParameteri");
  }
}

void yuv_gl_renderer_viewport(yuv_gl_renderer*, int width, int height) {
  glViewport(0, 0, width, height);
  check_gl("glViewport");
}

void yuv_gl_renderer_set_picture(yuv_gl_renderer* r, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                 int y_stride, int u_stride, int v_stride, int width, int height) {
  if (!r) return;
  yuv_gl_renderer& g = *r;
  // The buffers were sized from the old values, so any change drops them; with the same values
  // they are written over.
  if (width != g.width || height != g.height || y_stride != g.stride[0] ||
      u_stride != g.stride[1] || v_stride != g.stride[2]) {
    g.width = width;
    g.height = height;
    g.stride[0] = y_stride;
    g.stride[1] = u_stride;
    g.stride[2] = v_stride;
    free_planes(g);
  }
  g.uploaded = false;
  // Nothing sensible to keep of a picture with a negative size, or rows
  // shorter than its width.
  if (width <= 0 || height <= 0 || y_stride < width || u_stride <= 0 || v_stride <= 0) {
    free_planes(g);
    return;
  }
  const uint8_t* src[3] = {y, u, v};
  for (int i = 0; i < 3; ++i) {
    const size_t n = plane_bytes(g, i);
    // A picture one row high has chroma planes of 0 bytes. malloc(0) may return null, which would
    // look like a failed allocation, so 1 byte is asked for.
    if (!g.plane[i]) g.plane[i] = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    // One missing plane or failed allocation is enough for the draw to refuse the whole picture.
    g.stored[i] = g.plane[i] && src[i];
    if (g.stored[i]) std::memcpy(g.plane[i], src[i], n);
  }
}

int yuv_gl_renderer_draw(yuv_gl_renderer* r) {
  if (!r) return 0;
  yuv_gl_renderer& g = *r;
  if (g.width == 0 || g.height == 0 || !g.stored[0] || !g.stored[1] || !g.stored[2]) {
    std::printf("YUV data unavailable.");
    return 0;
  }
  if (!g.uploaded) {
    // Rows are as long as their strides, whatever their alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    check_gl("glPixelStorei");
    upload(g, 0, g.height);
    upload(g, 1, g.height / 2);
    upload(g, 2, g.height / 2);
    g.uploaded = true;
  }
  // Two ways to hide the padding, one for each attribute layout. With width 640 and stride 704,
  // tex_x is about 0.909 and stops the texture at the last real column, while pos_x is 1.21 and
  // pushes the padding past the right edge, where it is clipped.
  const GLfloat tex_x = GLfloat(g.width) / GLfloat(g.stride[0]);
  const GLfloat pos_x = 2.0f * GLfloat(g.stride[0]) / GLfloat(g.width) - 1.0f + 0.01f;

  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  check_gl("glClearColor");
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  check_gl("glClear");

  glUseProgram(g.program);
  check_gl("glUseProgram");
  // The upload binds textures to whichever unit is active, so each plane is bound to its own unit
  // again before drawing.
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GL_TEXTURE0 + GLenum(i));
    check_gl("glActiveTexture");
    glBindTexture(GL_TEXTURE_2D, g.tex[i]);
    check_gl("glBindTexture");
  }

  GLfloat positions[8], coords[8];
  const GLfloat *attr0, *attr1;
  // In both layouts the top corners get texture row 0, so the first row of the picture appears at
  // the top.
  if (g.position_not_at_0) {
    const GLfloat p[] = {-1.0f, 1.0f, pos_x, 1.0f, -1.0f, -1.0f, pos_x, -1.0f};
    std::memcpy(positions, p, sizeof(p));
    attr0 = kCoords;
    attr1 = positions;
  } else {
    const GLfloat t[] = {0.0f, 1.0f, tex_x, 1.0f, 0.0f, 0.0f, tex_x, 0.0f};
    std::memcpy(coords, t, sizeof(t));
    attr0 = kSquare;
    attr1 = coords;
  }
  // These are plain memory pointers, read when glDrawArrays runs: the local arrays must live until
  // then, and no buffer may be bound to GL_ARRAY_BUFFER, or they would be taken as offsets.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, attr0);
  check_gl("glVertexAttribPointer");
  glEnableVertexAttribArray(0);
  check_gl("glEnableVertexAttribArray");
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, attr1);
  check_gl("glVertexAttribPointer");
  glEnableVertexAttribArray(1);
  check_gl("glEnableVertexAttribArray");

  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  check_gl("glDrawArrays");
  // Waits until GL has completed the drawing, so the framebuffer is ready when this returns.
  glFinish();
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  return 1;
}

// Draws are refused from here until another picture is set; the program and textures stay usable.
void yuv_gl_renderer_release(yuv_gl_renderer* r) {
  if (r) free_planes(*r);
}

// Another init overwrites the program and texture names, so the shared renderer serves the context
// initialised last.
void yuv_gl_init() { yuv_gl_renderer_init(&process_renderer()); }
void yuv_gl_viewport(int width, int height) { yuv_gl_renderer_viewport(&process_renderer(), width, height); }
void yuv_gl_set_picture(const uint8_t* y, const uint8_t* u, const uint8_t* v, int y_stride,
                        int u_stride, int v_stride, int width, int height) {
  yuv_gl_renderer_set_picture(&process_renderer(), y, u, v, y_stride, u_stride, v_stride, width, height);
}
// The result is dropped: with no picture, the printed line is the only sign.
void yuv_gl_draw() { yuv_gl_renderer_draw(&process_renderer()); }
void yuv_gl_release() { yuv_gl_renderer_release(&process_renderer()); }
