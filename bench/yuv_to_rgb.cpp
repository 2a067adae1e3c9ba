// 720p pictures through yuv_table_convert against the converters on the
// machine, same pictures: libyuv's J420ToARGB (full range, as our tables
// compute) and I420ToARGB, and libswscale's yuv420p -> bgra.
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <libyuv/convert_argb.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <string>
#include <vector>

#include "codec/CYUVTable.h"
#include "peers/MediaClips.h"

namespace {

// Both must stay even, as planes() and the strides halve them for the 4:2:0 chroma planes.
constexpr int W = 1280, H = 720;

// Built once, on the first call, and then shared, so each converter gets the same eight buffers
// and none pays for making them inside its loop.
const std::vector<std::vector<uint8_t>>& pictures() {
  static const std::vector<std::vector<uint8_t>> pics = [] {
    std::vector<std::vector<uint8_t>> v;
    for (int i = 0; i < 8; ++i) v.push_back(peers::MediaClips::pattern(W, H, i * 3));
    return v;
  }();
  return pics;
}

// Splits one contiguous buffer without copying: Y starts at 0, the second plane at 1280 * 720 =
// 921600 and the third 640 * 360 = 230400 bytes later, at 1152000. The pointers hold only while p
// lives, and p needs at least 1382400 bytes.
void planes(const std::vector<uint8_t>& p, const uint8_t* out[3]) {
  out[0] = p.data();
  out[1] = out[0] + W * H;
  out[2] = out[1] + (W / 2) * (H / 2);
}

void BM_Swscale(benchmark::State& state) {
  // Source and destination sizes are equal, so nothing is rescaled and the time is that of the
  // format conversion.
  SwsContext* sws = sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_BGRA, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  std::vector<uint8_t> dst(size_t(W) * H * 4);
  uint8_t* d[1] = {dst.data()};
  const int ds[1] = {W * 4};
  const int ss[3] = {W, W / 2, W / 2};
  for (auto _ : state)
    for (const auto& p : pictures()) {
      const uint8_t* s[3];
      planes(p, s);
      sws_scale(sws, s, ss, 0, H, d, ds);
      // Makes the compiler treat the pixels as read, so the writes to dst count as needed work.
      benchmark::ClobberMemory();
    }
  // One iteration converts all eight pictures, so the reported time is for eight while the item
  // rate is per picture.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pictures().size()));
  sws_freeContext(sws);
}

void BM_YuvTableConvert(benchmark::State& state) {
  std::vector<uint8_t> dst(size_t(W) * H * 4);
  const CYUVTable* table = &yuv_table_rgb32();
  for (auto _ : state)
    for (const auto& p : pictures()) {
      const uint8_t* s[3];
      planes(p, s);
      yuv_table_convert(table, dst.data(), s[0], s[1], s[2], W, H, W, W / 2, W / 2, W * 4);
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pictures().size()));
}

// The converter is a template argument, so both libyuv functions share one loop and must have this
// exact signature.
template <int (*convert)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int, int)>
void BM_Libyuv(benchmark::State& state) {
  std::vector<uint8_t> dst(size_t(W) * H * 4);
  for (auto _ : state)
    for (const auto& p : pictures()) {
      const uint8_t* s[3];
      planes(p, s);
      convert(s[0], W, s[1], W / 2, s[2], W / 2, dst.data(), W * 4, W, H);
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pictures().size()));
}

BENCHMARK(BM_Swscale)->Unit(benchmark::kMillisecond);
// The explicit name replaces the templated one and must match the string main() gives the
// reporter.
BENCHMARK(BM_Libyuv<libyuv::J420ToARGB>)->Name("BM_LibyuvJ420ToARGB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libyuv<libyuv::I420ToARGB>)->Name("BM_LibyuvI420ToARGB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YuvTableConvert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Makes the pictures before any timing starts.
  pictures();
  RatioReporter reporter;
  reporter.run(argc, argv);
  // The reference's time over ours: our converter's speed.
  reporter.print("yuv_to_rgb_vs_libyuv_j420", "BM_LibyuvJ420ToARGB", "BM_YuvTableConvert", ">=", 1.0);
  reporter.print("yuv_to_rgb_vs_libyuv_i420", "BM_LibyuvI420ToARGB", "BM_YuvTableConvert", ">=", 1.0);
  reporter.print("yuv_to_rgb_vs_swscale", "BM_Swscale", "BM_YuvTableConvert", ">=", 1.0);
  return reporter.finish();
}
