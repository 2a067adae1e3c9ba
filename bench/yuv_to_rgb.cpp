// 720p pictures through yuv_table_convert against libswscale's yuv420p -> bgra
// on the same pictures. Goal: ratio >= 1.0 (beat it).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "codec/CYUVTable.h"
#include "peers/MediaClips.h"

namespace {

constexpr int W = 1280, H = 720;

const std::vector<std::vector<uint8_t>>& pictures() {
  static const std::vector<std::vector<uint8_t>> pics = [] {
    std::vector<std::vector<uint8_t>> v;
    for (int i = 0; i < 8; ++i) v.push_back(peers::MediaClips::pattern(W, H, i * 3));
    return v;
  }();
  return pics;
}

void planes(const std::vector<uint8_t>& p, const uint8_t* out[3]) {
  out[0] = p.data();
  out[1] = out[0] + W * H;
  out[2] = out[1] + (W / 2) * (H / 2);
}

void BM_Swscale(benchmark::State& state) {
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
      benchmark::ClobberMemory();
    }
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

BENCHMARK(BM_Swscale)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_YuvTableConvert)->Unit(benchmark::kMillisecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  pictures();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ref = reporter.seconds_["BM_Swscale/min_time:1.000"];
  const double ours = reporter.seconds_["BM_YuvTableConvert/min_time:1.000"];
  if (ref > 0 && ours > 0)
    std::printf("swscale %.3f ms/8 pictures, yuv_table_convert %.3f ms/8 pictures, ratio %.3f (goal >= 1.0)\n",
                ref, ours, ref / ours);
  benchmark::Shutdown();
  return 0;
}
