// Server pictures as the viewer takes them, decoded whole: a photo as a PNG
// (2048 × 1536, RGB, made at start) through Image::imageWithData, against
// bare libpng in the same run reading the same rows to RGBA and turning them
// into the premultiplied words the screen draws; and a progressive JPEG of
// the same photo decoded whole through the toolkit, against bare libjpeg
// decoding it to the same words.
// Then hostile files against the plain picture of the same pixels, each
// through the thumbnail's path (decoded for a 152 × 152 box) and the
// viewer's (decoded when drawn: reduced for a 320 × 240 screen, then whole,
// as when zoomed in). The JPEGs are noise at the finest quality (the most
// coded bytes a block any encoder writes), 2000 × 1500, against the
// library's own progression of that noise; refused shapes cost their header.
// The PNGs are of one colour, Paeth on every row, against an 8-bit RGBA one
// of the same pixels with the same filter: a 16-bit one at the pixel bound
// (refused) and at its own (4472², whose rows inflate to what the plain
// one's do at the pixel bound), and one flushed after each row.
// Then the window while the picture view loads a 40-megapixel PNG from the
// server full screen: the longest turn of the main loop (a turn and the
// view drawn after it) from the load's start until the picture is shown.
// Then the main thread's longest turn, counted in its own CPU time from
// one wait for work to the next (the reply's bytes are received while it
// waits), while a thumbnail loads a reply of 32 MiB (the picture cap).
// Last, a list of 200 photo slots made at once (a record's photos), each a
// photo of 5.9 MB at its own address, scrolled a screen at a time as each
// screen's photos show: the most heap it holds above where it began, the
// longest turn, what the picture cache holds after it (bounded to 100 MiB),
// and the time until all 200 showed against the same photos fetched and
// decoded for their slots one after another on one thread.
// And 32 thumbnails on one screen, each a photo of 30.9 MB, from one server
// and spread over eight: the most heap held above where it began, which the
// number of servers must not raise.
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <chrono>
#include <memory>

#include <cairo.h>
#include <time.h>
#include <unistd.h>
#include <jpeglib.h>
#include <png.h>

#include "controls/CCImageCache.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/RunLoop.h"
#include "peers/PlatformServer.h"
#include "os/HttpConnection.h"
#include "testsupport/HeapInUse.h"
#include "testsupport/PictureFiles.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/ImageLoadQueue.h"
#include "ui/ScrollView.h"
#include "ui/Snapshot.h"
#include "ui/Window.h"

namespace {

constexpr int kW = 2048, kH = 1536;

// Smooth light with fine texture, as a photo of a wall or a device has.
const std::vector<std::uint8_t>& photoRgb() {
    static const std::vector<std::uint8_t> rgb = [] {
        std::vector<std::uint8_t> out(std::size_t(kW) * kH * 3);
        std::uint32_t s = 7;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                s = s * 1664525u + 1013904223u;
                int n = int((s >> 24) & 7) - 4;
                auto* p = &out[(std::size_t(y) * kW + x) * 3];
                p[0] = std::uint8_t(std::clamp(60 + 150 * x / kW + n, 0, 255));
                p[1] = std::uint8_t(std::clamp(80 + 120 * y / kH + n, 0, 255));
                p[2] = std::uint8_t(std::clamp(140 + ((x / 96 + y / 96) % 2) * 40 + n, 0, 255));
            }
        return out;
    }();
    return rgb;
}

void appendPng(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void flushNothing(png_structp) {}

const std::vector<std::uint8_t>& photoPng() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, appendPng, flushNothing);
        png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kH; ++y) png_write_row(png, photoRgb().data() + std::size_t(y) * kW * 3);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return bytes;
}

const std::vector<std::uint8_t>& photoJpeg() {
    static const std::vector<std::uint8_t> bytes = [] {
        jpeg_compress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
        unsigned char* mem = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &mem, &size);
        info.image_width = kW;
        info.image_height = kH;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_simple_progression(&info);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            auto* row = const_cast<unsigned char*>(photoRgb().data() + std::size_t(info.next_scanline) * kW * 3);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::vector<std::uint8_t> out(mem, mem + size);
        std::free(mem);
        return out;
    }();
    return bytes;
}

void BM_ImagePng(benchmark::State& state) {
    const ui::Image::Bytes& png = photoPng();
    for (auto _ : state) {
        auto picture = ui::Image::imageWithData(png);
        benchmark::DoNotOptimize(picture->surface());
    }
}
BENCHMARK(BM_ImagePng)->Unit(benchmark::kMillisecond);

struct Source {
    const std::vector<std::uint8_t>* data;
    std::size_t at;
};
void readPng(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    std::copy_n(s->data->data() + s->at, n, out);
    s->at += n;
}

// libpng alone: rows to RGBA in a surface, made premultiplied words in place (opaque here).
void BM_BareLibpng(benchmark::State& state) {
    for (auto _ : state) {
        Source src{&photoPng(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &src, readPng);
        png_read_info(png, info);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < kH; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
            png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
            const auto* p = reinterpret_cast<const std::uint8_t*>(row);
            for (int x = 0; x < kW; ++x, p += 4)
                row[x] = 0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        }
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        cairo_surface_mark_dirty(s);
        benchmark::DoNotOptimize(s);
        cairo_surface_destroy(s);
    }
}
BENCHMARK(BM_BareLibpng)->Unit(benchmark::kMillisecond);

void BM_ImageProgressiveJpeg(benchmark::State& state) {
    const ui::Image::Bytes& jpeg = photoJpeg();
    for (auto _ : state) {
        auto picture = ui::Image::imageWithData(jpeg);
        benchmark::DoNotOptimize(picture->surface());
    }
}
BENCHMARK(BM_ImageProgressiveJpeg)->Unit(benchmark::kMillisecond);

// libjpeg alone, straight to the words of a surface.
void BM_BareLibjpegProgressive(benchmark::State& state) {
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, photoJpeg().data(), photoJpeg().size());
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&info);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = data + std::size_t(info.output_scanline) * stride;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        cairo_surface_mark_dirty(s);
        benchmark::DoNotOptimize(s);
        cairo_surface_destroy(s);
    }
}
BENCHMARK(BM_BareLibjpegProgressive)->Unit(benchmark::kMillisecond);

// The plain pictures the hostile ones are measured against, and the
// hostile ones, each with its plain one; each file made once, when first run.
struct File {
    const char* name;
    std::function<std::string()> make;
};
const std::vector<File>& plainFiles() {
    static const std::vector<File> all = {
        {"noise_progressive_jpeg", [] { return testsupport::noiseJpeg(2000, 1500, true); }},
        {"rgba_paeth_png_6320", [] { return testsupport::flatPng(6320, 6320, 8, PNG_COLOR_TYPE_RGB_ALPHA, 4); }},
        {"rgba_paeth_png_4472", [] { return testsupport::flatPng(4472, 4472, 8, PNG_COLOR_TYPE_RGB_ALPHA, 4); }},
        {"halves_png_1x2000", [] { return testsupport::halvesPng(1, 2000); }},
    };
    return all;
}
struct Shape {
    const char* name;
    std::function<std::string()> make;
    const char* plain;
};
const std::vector<Shape>& shapes() {
    constexpr int w = 2000, h = 1500;
    static const std::vector<Shape> all = {
        {"jpeg_arithmetic_progressive", [] { return testsupport::noiseJpeg(w, h, true, true); }, "noise_progressive_jpeg"},
        {"jpeg_six_refined_passes", [] { return testsupport::refinedNoiseJpeg(w, h, 6); }, "noise_progressive_jpeg"},
        {"jpeg_five_refined_passes", [] { return testsupport::refinedNoiseJpeg(w, h, 5); }, "noise_progressive_jpeg"},
        {"jpeg_ac_scans_twice", [] { return testsupport::repeatedScansNoiseJpeg(w, h, 2); }, "noise_progressive_jpeg"},
        {"jpeg_ac_scans_twice_fill_bytes",
         [] { return testsupport::withFillBytes(testsupport::repeatedScansNoiseJpeg(w, h, 2)); },
         "noise_progressive_jpeg"},
        {"jpeg_ac_scans_six_times", [] { return testsupport::repeatedScansNoiseJpeg(w, h, 6); },
         "noise_progressive_jpeg"},
        {"jpeg_baseline", [] { return testsupport::noiseJpeg(w, h, false); }, "noise_progressive_jpeg"},
        {"png16_rgba_paeth_6320", [] { return testsupport::flatPng(6320, 6320, 16, PNG_COLOR_TYPE_RGB_ALPHA, 4); },
         "rgba_paeth_png_6320"},
        {"png16_rgba_paeth_4472", [] { return testsupport::flatPng(4472, 4472, 16, PNG_COLOR_TYPE_RGB_ALPHA, 4); },
         "rgba_paeth_png_4472"},
        {"png_row_flushed_1x2000", [] { return testsupport::rowFlushedPng(1, 2000); }, "halves_png_1x2000"},
    };
    return all;
}
const ui::Image::Bytes& fileOf(const std::string& name) {
    static std::map<std::string, ui::Image::Bytes> files;
    auto it = files.find(name);
    if (it != files.end()) return it->second;
    std::string bytes;
    for (const File& f : plainFiles())
        if (f.name == name) bytes = f.make();
    for (const Shape& s : shapes())
        if (s.name == name) bytes = s.make();
    return files[name] = ui::Image::Bytes(bytes.begin(), bytes.end());
}

void thumbnail(benchmark::State& state, const ui::Image::Bytes& file) {
    for (auto _ : state) {
        auto picture = ui::Image::imageWithData(file, 1.0, ui::Size{152, 152});
        if (picture) benchmark::DoNotOptimize(picture->surface());
    }
}
void viewer(benchmark::State& state, const ui::Image::Bytes& file) {
    const ui::Size screen{320, 240};
    for (auto _ : state) {
        auto picture = ui::Image::imageWithData(file);
        if (!picture) continue;
        auto ctx = ui::GraphicsContext::createBitmap(screen, 1.0);
        ctx->drawImage(*picture, ui::Rect({0, 0}, screen));
        benchmark::DoNotOptimize(picture->pixel(0, 0));  // decoded whole
    }
}

// A photo of 5.9 MB: a 1600 × 1200 JPEG, and what a camera adds after its
// picture (the decoder stops at the picture's end).
const std::string& listPhoto() {
    static const std::string bytes = [] {
        std::string out = testsupport::halvesJpeg(1600, 1200);
        out.resize(std::max(out.size(), std::size_t(5.9 * (1 << 20))), '\0');
        return out;
    }();
    return bytes;
}
constexpr int kListPhotos = 200;

// The server of the picture, started once, in a home of its own.
peers::PlatformServer& pictureServer() {
    static peers::PlatformServer* server = [] {
        char dir[] = "/tmp/picture_decode_home.XXXXXX";
        if (mkdtemp(dir)) setenv("ZQ_APP_HOME", dir, 1);
        auto* s = new peers::PlatformServer;
        s->start();
        s->route("GET", "/img/40mp.png",
                 peers::Reply::text(testsupport::flatPng(6320, 6320, 8, PNG_COLOR_TYPE_RGB_ALPHA, 4), "image/png"));
        s->route("GET", "/img/list-*.jpg", peers::Reply::text(listPhoto(), "image/jpeg"));
        // A photo and what follows it up to the picture cap.
        std::string capped = testsupport::halvesJpeg(1600, 1200);
        capped.resize(std::size_t(32) << 20, '\0');
        s->route("GET", "/img/32mib.jpg", peers::Reply::text(std::move(capped), "image/jpeg"));
        return s;
    }();
    return *server;
}

// The window the views are shown in (a view loads its picture once on screen).
ui::Window& benchWindow() {
    static auto window = [] {
        auto w = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
        w->makeKeyAndVisible();
        return w;
    }();
    return *window;
}

void BM_ViewerLongestTurnWhileA40MegapixelPictureLoads(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto& loop = os::RunLoop::main();
    const std::string url = pictureServer().baseUrl() + "img/40mp.png";
    // Drawn once before: the first drawing of a text loads its font.
    ui::Snapshot::image(*std::make_shared<CCImageView>(ui::Rect(0, 0, 320, 436), 1));
    double longest = 0;
    for (auto _ : state) {
        os::FileManager::removeItem(CCImageView::cachePathFor(url));  // fetched each time
        auto view = std::make_shared<CCImageView>(ui::Rect(0, 0, 320, 436), 1);
        benchWindow().addSubview(view);
        view->startLoadNet(url);
        while (view->isLoading()) {
            loop.waitForWork(0.01);
            const auto start = Clock::now();
            loop.runTurn();
            benchmark::DoNotOptimize(ui::Snapshot::image(*view));
            longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
        }
        view->removeFromSuperview();
        if (!view->isLoadEnded()) state.SkipWithError("the picture did not load");
    }
    state.counters["longest_turn_s"] = longest;
}
BENCHMARK(BM_ViewerLongestTurnWhileA40MegapixelPictureLoads)->Unit(benchmark::kMillisecond)->Iterations(2);

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_ThumbnailLongestTurnWhileA32MiBReplyLoads(benchmark::State& state) {
    auto& loop = os::RunLoop::main();
    const std::string url = pictureServer().baseUrl() + "img/32mib.jpg";
    ui::Snapshot::image(*std::make_shared<CCImageView>(ui::Rect(0, 0, 80, 80), 2));
    double longest = 0;
    for (auto _ : state) {
        os::FileManager::removeItem(CCImageView::cachePathFor(url));  // fetched each time
        auto view = std::make_shared<CCImageView>(ui::Rect(0, 0, 80, 80), 2);
        benchWindow().addSubview(view);
        view->startLoadNet(url);
        while (view->isLoading()) {
            const double start = threadSeconds();
            loop.waitForWork(0.01);
            loop.runTurn();
            benchmark::DoNotOptimize(ui::Snapshot::image(*view));
            longest = std::max(longest, threadSeconds() - start);
        }
        view->removeFromSuperview();
        if (!view->isLoadEnded()) state.SkipWithError("the picture did not load");
    }
    state.counters["longest_turn_cpu_s"] = longest;
}
BENCHMARK(BM_ThumbnailLongestTurnWhileA32MiBReplyLoads)->Unit(benchmark::kMillisecond)->Iterations(3);

// The bytes of the picture cache's files in the app's temporary folder.
double cacheMb() {
    std::uint64_t bytes = 0;
    const std::string tmp = os::AppHome::tmp();
    auto names = os::FileManager::contentsOfDirectory(tmp);
    if (names.ok())
        for (const auto& n : *names)
            if (CCImageCache::isCacheName(n))
                if (auto size = os::FileManager::fileSize(tmp + "/" + n); size.ok()) bytes += *size;
    return double(bytes) / (1 << 20);
}

std::string listUrl(int i) { return pictureServer().baseUrl() + "img/list-" + std::to_string(i) + ".jpg"; }

// The slots as a record's photo list lays them out, in a scroll view filling the window.
struct PhotoList {
    std::shared_ptr<ui::ScrollView> scroll = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 480));
    std::vector<std::shared_ptr<CCImagePickerViewNet>> slots;
    PhotoList() {
        for (int i = 0; i < kListPhotos; ++i) {
            auto slot = std::make_shared<CCImagePickerViewNet>(ui::Rect(5, 5 + 70.0 * i, 310, 65));
            slot->startLoadNet(listUrl(i));
            scroll->addSubview(slot);
            slots.push_back(slot);
        }
        scroll->setContentSize({320, 10 + 70.0 * kListPhotos});
    }
};

void BM_PhotoListOf200Views(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto& loop = os::RunLoop::main();
    ui::Window* window = &benchWindow();
    double longest = 0, peakMb = 0, cachedMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kListPhotos; ++i) os::FileManager::removeItem(CCImageView::cachePathFor(listUrl(i)));
        const std::size_t base = heap_in_use();
        std::size_t peak = base;
        state.ResumeTiming();
        {
            PhotoList list;
            window->addSubview(list.scroll);
            for (;;) {
                loop.waitForWork(0.01);
                const auto start = Clock::now();
                loop.runTurn();
                benchmark::DoNotOptimize(ui::Snapshot::image(*window));
                longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
                peak = std::max(peak, heap_in_use());
                // A screen whose photos all show is scrolled on to the next.
                bool shown = true, all = true;
                for (const auto& slot : list.slots) {
                    if (slot->imageView()->isLoadEnded()) continue;
                    all = false;
                    if (ui::ImageLoadQueue::isOnScreen(*slot->imageView())) shown = false;
                }
                if (all) break;
                if (shown) {
                    auto* s = list.scroll.get();
                    s->setContentOffset({0, std::min(s->contentOffset().y + 420, s->maximumContentOffset().y)});
                }
            }
            list.scroll->removeFromSuperview();
        }
        peakMb = std::max(peakMb, double(peak - std::min(peak, base)) / (1 << 20));
        state.PauseTiming();
        loop.runUntil([] { return ui::ImageDecoder::pending() == 0; }, 30);  // the last writes
        cachedMb = std::max(cachedMb, cacheMb());
        state.ResumeTiming();
    }
    state.counters["longest_turn_s"] = longest;
    state.counters["peak_heap_mb"] = peakMb;
    state.counters["cache_mb"] = cachedMb;
}
BENCHMARK(BM_PhotoListOf200Views)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same photos fetched and decoded for a slot's thumbnail one after another on the main loop's thread.
void BM_PlainFetchAndDecodeOf200Photos(benchmark::State& state) {
    auto& loop = os::RunLoop::main();
    const ui::Size box = CCImagePickerViewNet(ui::Rect(5, 5, 310, 65)).imageView()->drawnPixels();
    for (auto _ : state) {
        for (int i = 0; i < kListPhotos; ++i) {
            std::string body;
            bool done = false;
            os::HttpRequest request;
            request.url = listUrl(i);
            auto conn = os::HttpConnection::start(std::move(request), [&](const os::HttpResponse& r) {
                body = r.body;
                done = true;
            });
            loop.runUntil([&] { return done; });
            auto picture = ui::Image::imageWithData(ui::Image::Bytes(body.begin(), body.end()), 1.0, box);
            if (!picture) state.SkipWithError("no picture");
            else benchmark::DoNotOptimize(picture->surface());
        }
    }
}
BENCHMARK(BM_PlainFetchAndDecodeOf200Photos)->Unit(benchmark::kMillisecond)->Iterations(1);

// A photo of 30.9 MB (a 1600 × 1200 JPEG and what a camera adds after it).
const std::string& largePhoto() {
    static const std::string bytes = [] {
        std::string out = testsupport::halvesJpeg(1600, 1200);
        out.resize(std::max(out.size(), std::size_t(30.9 * 1e6)), '\0');
        return out;
    }();
    return bytes;
}

// Eight servers of the large photo, in a process of their own made before
// any thread starts (the heap measured is the app's alone, as on a phone);
// it ends when this one does. Their addresses, or none.
std::vector<std::string>& photoServers() {
    static std::vector<std::string> urls;
    return urls;
}
void startPhotoServers() {
    int addresses[2], alive[2];
    if (pipe(addresses) != 0 || pipe(alive) != 0) return;
    const pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        close(addresses[0]);
        close(alive[1]);
        std::vector<std::unique_ptr<peers::PlatformServer>> servers;
        std::string out;
        for (int i = 0; i < 8; ++i) {
            servers.push_back(std::make_unique<peers::PlatformServer>());
            if (!servers.back()->start()) _exit(1);
            servers.back()->route("GET", "/img/large-*.jpg", peers::Reply::text(largePhoto(), "image/jpeg"));
            out += servers.back()->baseUrl() + "\n";
        }
        if (write(addresses[1], out.data(), out.size()) != ssize_t(out.size())) _exit(1);
        close(addresses[1]);
        char c;
        while (read(alive[0], &c, 1) > 0) {}
        _exit(0);
    }
    close(addresses[1]);
    close(alive[0]);  // alive[1] stays open while this process lives
    std::string in;
    char buf[512];
    for (ssize_t n; (n = read(addresses[0], buf, sizeof buf)) > 0;) in.append(buf, std::size_t(n));
    close(addresses[0]);
    for (std::size_t at = 0, nl; (nl = in.find('\n', at)) != std::string::npos; at = nl + 1)
        photoServers().push_back(in.substr(at, nl - at));
}

void BM_PeakHeapOf32LargePhotosFromServers(benchmark::State& state) {
    auto& loop = os::RunLoop::main();
    const int servers = int(state.range(0));
    if (photoServers().size() < std::size_t(servers)) return state.SkipWithError("no photo servers");
    pictureServer();  // the bench's home
    std::vector<std::string> urls;
    for (int i = 0; i < 32; ++i)
        urls.push_back(photoServers()[std::size_t(i % servers)] + "img/large-" + std::to_string(i) + ".jpg");
    double peakMb = 0;
    std::size_t mostPaused = 0;
    for (auto _ : state) {
        for (const auto& url : urls) os::FileManager::removeItem(CCImageView::cachePathFor(url));
        ui::ImageLoadQueue::resetFigures();
        const std::size_t base = heap_in_use();
        std::size_t peak = base;
        {
            std::vector<std::shared_ptr<CCImageView>> views;
            for (int i = 0; i < 32; ++i) {
                views.push_back(std::make_shared<CCImageView>(ui::Rect(4 + 39.0 * (i % 8), 10 + 39.0 * (i / 8), 36, 36), 2));
                benchWindow().addSubview(views.back());
                views.back()->startLoadNet(urls[std::size_t(i)]);
            }
            for (bool all = false; !all;) {
                loop.waitForWork(0.01);
                loop.runTurn();
                peak = std::max(peak, heap_in_use());
                mostPaused = std::max(mostPaused, ui::ImageLoadQueue::pausedCount());
                all = std::all_of(views.begin(), views.end(), [](const auto& v) { return !v->isLoading(); });
            }
            for (const auto& v : views) {
                if (!v->isLoadEnded()) state.SkipWithError("a photo did not show");
                v->removeFromSuperview();
            }
        }
        peakMb = std::max(peakMb, double(peak - std::min(peak, base)) / (1 << 20));
        state.PauseTiming();
        loop.runUntil([] { return ui::ImageDecoder::pending() == 0; }, 30);  // the last writes
        state.ResumeTiming();
    }
    state.counters["peak_heap_mb"] = peakMb;
    state.counters["most_in_flight"] = double(ui::ImageLoadQueue::mostInFlight());
    state.counters["most_counted_mb"] = double(ui::ImageLoadQueue::mostBytesInFlight()) / (1 << 20);
    state.counters["most_paused"] = double(mostPaused);
}
BENCHMARK(BM_PeakHeapOf32LargePhotosFromServers)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

void registerShapes() {
    std::vector<std::string> names;
    for (const File& f : plainFiles()) names.push_back(f.name);
    for (const Shape& s : shapes()) names.push_back(s.name);
    for (const std::string& name : names) {
        benchmark::RegisterBenchmark(("BM_Thumbnail_" + name).c_str(),
                                     [name](benchmark::State& st) { thumbnail(st, fileOf(name)); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Viewer_" + name).c_str(),
                                     [name](benchmark::State& st) { viewer(st, fileOf(name)); })
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    startPhotoServers();
    std::printf("picture_decode: %d x %d photo, PNG of %zu bytes, progressive JPEG of %zu bytes\n", kW, kH,
                photoPng().size(), photoJpeg().size());
    registerShapes();
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("picture_decode_png_vs_bare_libpng", "BM_ImagePng", "BM_BareLibpng", "<=", 1.1);
    reporter.print("picture_decode_progressive_jpeg_vs_bare_libjpeg", "BM_ImageProgressiveJpeg",
                   "BM_BareLibjpegProgressive", "<=", 1.1);
    for (const Shape& s : shapes())
        for (const std::string path : {"Thumbnail", "Viewer"})
            reporter.print(std::string("picture_decode_") + s.name + (path == "Thumbnail" ? "_thumbnail" : "_viewer") +
                               "_vs_" + s.plain,
                           "BM_" + path + "_" + s.name, "BM_" + path + "_" + s.plain, "<=", 2.0);
    // A 16-bit picture at its bound costs what the plain one does at the pixel bound.
    for (const std::string path : {"Thumbnail", "Viewer"})
        reporter.print(std::string("picture_decode_png16_rgba_paeth_4472_") +
                           (path == "Thumbnail" ? "thumbnail" : "viewer") + "_vs_rgba_paeth_png_6320",
                       "BM_" + path + "_png16_rgba_paeth_4472", "BM_" + path + "_rgba_paeth_png_6320", "<=", 1.25);
    reporter.print_counter("picture_decode_viewer_longest_turn_s_while_40mp_png_loads",
                           "BM_ViewerLongestTurnWhileA40MegapixelPictureLoads", "longest_turn_s", "<=", 0.1);
    reporter.print_counter("picture_decode_thumbnail_longest_turn_cpu_s_while_32mib_reply_loads",
                           "BM_ThumbnailLongestTurnWhileA32MiBReplyLoads", "longest_turn_cpu_s", "<=", 0.1);
    reporter.print_counter("picture_decode_200_photo_views_peak_heap_mb", "BM_PhotoListOf200Views", "peak_heap_mb",
                           "<=", 256);
    reporter.print_counter("picture_decode_200_photo_views_cache_mb", "BM_PhotoListOf200Views", "cache_mb", "<=", 100);
    reporter.print_counter("picture_decode_200_photo_views_longest_turn_s", "BM_PhotoListOf200Views",
                           "longest_turn_s", "<=", 0.1);
    reporter.print("picture_decode_200_photo_views_all_shown_vs_plain_fetch_and_decode", "BM_PhotoListOf200Views",
                   "BM_PlainFetchAndDecodeOf200Photos", "<=", 1.5);
    reporter.print_counter("picture_decode_32_large_photos_8_servers_peak_heap_mb",
                           "BM_PeakHeapOf32LargePhotosFromServers/8", "peak_heap_mb", "<=", 400);
    reporter.print_counters("picture_decode_32_large_photos_8_servers_vs_1_server_peak_heap",
                            "BM_PeakHeapOf32LargePhotosFromServers/8", "BM_PeakHeapOf32LargePhotosFromServers/1",
                            "peak_heap_mb", "<=", 1.1);
    return reporter.finish();
}
