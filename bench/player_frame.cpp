// One 720p frame through the player's path (cycle buffer in and out,
// video_decoder_decode, yuv_picture_info, PaintingView::DisplayYUVdata with
// its GL draw and present) against two plain programs on the same clip:
// - libavcodec's decode, then the same GL work done directly: the three
//   planes loaded from the decoder's frame into textures, one quad through
//   the renderer's shader, the same present. Goal: ratio >= 0.9.
// - libavcodec's decode plus swscale to RGBA of the view's size (no GL).
//   Goal: what the GL path reaches on this machine's software GL, whose
//   fragment shading of the view costs about half a decode: ratio >= 0.5.
#include "RatioReporter.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/codec_entry.h"
#include "codec/yuv_gl.h"
#include "peers/MediaClips.h"
#include "ui/CAEAGLLayer.h"
#include "ui/EAGLContext.h"
#include "video/NSCycleBuffer.h"
#include "video/PaintingView.h"

namespace {

constexpr int kViewW = 320, kViewH = 320;

const peers::MediaClips::VideoClip& clip() { return peers::MediaClips::hd720(); }

std::shared_ptr<PaintingView>& view() {
    static std::shared_ptr<PaintingView> v = PaintingView::create(ui::Rect(0, 65, kViewW, kViewH));
    return v;
}

// The clip's frames with the padding libavcodec reads past their ends.
const std::vector<std::vector<uint8_t>>& padded() {
    static const std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& f : clip().frames) {
            out.emplace_back(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            std::memcpy(out.back().data(), f.data(), f.size());
        }
        return out;
    }();
    return frames;
}

// Decodes the clip with a fresh decoder (as the player's pass opens its
// own), handing each picture to `show`.
template <typename Show>
void decodeClip(const AVCodec* codec, AVPacket* pkt, AVFrame* frame, Show&& show) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    for (std::size_t i = 0; i < padded().size(); ++i) {
        pkt->data = const_cast<uint8_t*>(padded()[i].data());
        pkt->size = int(clip().frames[i].size());
        avcodec_send_packet(ctx, pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) show(*frame);
    }
    avcodec_free_context(&ctx);
}

// The plain GL drawing: a context, a framebuffer whose renderbuffer a layer
// of the view's size backs, the renderer's shader linked once, three
// luminance textures.
struct PlainGL {
    std::shared_ptr<ui::EAGLContext> ctx = ui::EAGLContext::create(ui::kEAGLRenderingAPIOpenGLES2);
    ui::CAEAGLLayer layer;
    GLuint fb = 0, rb = 0, program = 0, tex[3] = {};
    int texWidth[3] = {}, texHeight[3] = {};

    static GLuint shader(GLenum type, const char* source) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        return s;
    }
    bool setUp() {
        if (!ctx || !ui::EAGLContext::setCurrentContext(ctx)) return false;
        layer.setFrame(ui::Rect(0, 0, kViewW, kViewH));
        layer.setContentsScale(1.0);
        glGenFramebuffers(1, &fb);
        glGenRenderbuffers(1, &rb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        if (!ctx->renderbufferStorage(GL_RENDERBUFFER, &layer)) return false;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        program = glCreateProgram();
        glAttachShader(program, shader(GL_VERTEX_SHADER, yuv_gl_vertex_source));
        glAttachShader(program, shader(GL_FRAGMENT_SHADER, yuv_gl_fragment_source));
        glBindAttribLocation(program, 0, "vPosition");
        glBindAttribLocation(program, 1, "a_texCoord");
        glLinkProgram(program);
        glUseProgram(program);
        const char* samplers[3] = {"SamplerY", "SamplerU", "SamplerV"};
        glGenTextures(3, tex);
        for (int i = 0; i < 3; ++i) {
            glUniform1i(glGetUniformLocation(program, samplers[i]), i);
            glActiveTexture(GL_TEXTURE0 + GLenum(i));
            glBindTexture(GL_TEXTURE_2D, tex[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glViewport(0, 0, kViewW, kViewH);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        ui::EAGLContext::setCurrentContext(nullptr);
        return ok;
    }
    // The decoder's planes straight into the textures, the width cropped by
    // the texture coordinates, the top row at the top.
    bool draw(const AVFrame& f) {
        for (int i = 0; i < 3; ++i) {
            const int w = f.linesize[i], h = i ? f.height / 2 : f.height;
            glActiveTexture(GL_TEXTURE0 + GLenum(i));
            if (w != texWidth[i] || h != texHeight[i]) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, f.data[i]);
                texWidth[i] = w;
                texHeight[i] = h;
            } else {
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, f.data[i]);
            }
        }
        const GLfloat t = GLfloat(f.width) / GLfloat(f.linesize[0]);
        const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        const GLfloat coords[] = {0, 1, t, 1, 0, 0, t, 0};
        glClear(GL_COLOR_BUFFER_BIT);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coords);
        glEnableVertexAttribArray(1);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return ctx->presentRenderbuffer(GL_RENDERBUFFER);
    }
};

PlainGL& plainGL() {
    static PlainGL gl;
    return gl;
}

void BM_LibavcodecGL(benchmark::State& state) {
    PlainGL& gl = plainGL();
    if (!ui::EAGLContext::setCurrentContext(gl.ctx)) {
        state.SkipWithError("no GL context");
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, gl.fb);
    glBindRenderbuffer(GL_RENDERBUFFER, gl.rb);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    bool shown = true;
    for (auto _ : state) decodeClip(codec, pkt, frame, [&](const AVFrame& f) { shown = gl.draw(f) && shown; });
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(padded().size()));
    av_packet_free(&pkt);
    av_frame_free(&frame);
    ui::EAGLContext::setCurrentContext(nullptr);
    if (!shown) state.SkipWithError("a picture was not presented");
}

void BM_LibavcodecSwscale(benchmark::State& state) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    std::vector<uint8_t> rgba(kViewW * kViewH * 4);
    SwsContext* sws = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    for (auto _ : state) {
        decodeClip(codec, pkt, frame, [&](const AVFrame& f) {
            sws = sws_getCachedContext(sws, f.width, f.height, AVPixelFormat(f.format), kViewW, kViewH,
                                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[1] = {rgba.data()};
            int stride[1] = {kViewW * 4};
            sws_scale(sws, f.data, f.linesize, 0, f.height, dst, stride);
        });
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(padded().size()));
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
}

void BM_PlayerFrame(benchmark::State& state) {
    PaintingView& painting = *view();
    NSCycleBuffer ring(120, 2048);
    for (auto _ : state) {
        proxy_obj_t* h = nullptr;
        video_decoder_open(1, &h);
        for (const auto& f : clip().frames) {
            ring.enqueue(f.data(), static_cast<std::int64_t>(f.size()));
            std::int64_t length = 0;
            const uint8_t* bytes = ring.dequeue(&length);
            yuv_t* pic = nullptr;
            if (video_decoder_decode(h, bytes, uint32_t(length), &pic) == 0 && pic) {
                YUV_PICTURE info{};
                yuv_picture_info(pic, &info);
                painting.DisplayYUVdata(&info);
                yuv_picture_release(pic);
            }
        }
        video_decoder_close(h);
        proxy_obj_free(h);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(clip().frames.size()));
}

BENCHMARK(BM_LibavcodecGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibavcodecSwscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    padded();  // make the clip before timing
    if (!view() || !plainGL().setUp()) {
        std::fprintf(stderr, "player_frame: no GLES 2 context\n");
        return 1;
    }
    RatioReporter reporter;
    reporter.run(argc, argv);
    // The reference's time over the player's: the player path's speed.
    reporter.print("player_frame_vs_libavcodec_gl", "BM_LibavcodecGL", "BM_PlayerFrame", ">=", 0.9);
    reporter.print("player_frame_vs_libavcodec_swscale", "BM_LibavcodecSwscale", "BM_PlayerFrame", ">=", 0.5);
    return reporter.finish();
}
