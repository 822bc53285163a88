// Speed of drawing pictures: each renderer on a 1920x1080 photo-like
// picture, and the path a video frame takes (decode a 320x180 JPEG, draw it
// in 160x45 half blocks), which has to stay well under a millisecond.
#include <benchmark/benchmark.h>

#include "render/pictures_testing.h"
#include "render/render.h"

namespace {

using quoll::render::Image;

const Image& large() {
  static const Image img = quoll::render::testing::Rings(1920, 1080);
  return img;
}

void BM_Render(benchmark::State& state, const char* mode, int cols, int rows) {
  auto r = quoll::render::New(mode, {true, 10, 20});
  for (auto _ : state) benchmark::DoNotOptimize(r->Render(large(), cols, rows));
}
BENCHMARK_CAPTURE(BM_Render, half_48, "half", 48, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, half_160x45, "half", 160, 45)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, ascii_80, "ascii", 80, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, kitty_80, "kitty", 80, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, iterm_80, "iterm", 80, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, sixel_80, "sixel", 80, 0)->Unit(benchmark::kMillisecond);

void BM_Resize(benchmark::State& state) {
  const bool smooth = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(quoll::render::Resize(large(), 800, 450, smooth));
}
BENCHMARK(BM_Resize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_VideoFrame(benchmark::State& state) {
  const std::string jpeg = *quoll::render::EncodeJPEG(quoll::render::testing::Rings(320, 180), 85);
  quoll::render::Half half({true, 10, 20});
  for (auto _ : state) {
    auto img = quoll::render::DecodeJPEG(jpeg);
    benchmark::DoNotOptimize(half.Render(*img, 160, 45));
  }
}
BENCHMARK(BM_VideoFrame)->Unit(benchmark::kMicrosecond);

// The same frame as playback draws it: decoded at the least scale that still
// fills the box, then drawn in 160x45 half blocks, or as Sixel 480 pixels
// wide (48 cells of 10 pixels).
void BM_PlaybackFrame(benchmark::State& state, const char* mode, int cols, int rows, int least) {
  const std::string jpeg = *quoll::render::EncodeJPEG(quoll::render::testing::Rings(320, 180), 85);
  auto r = quoll::render::New(mode, {true, 10, 20});
  for (auto _ : state) {
    auto img = quoll::render::DecodeJPEG(jpeg, least, 0);
    benchmark::DoNotOptimize(r->Render(*img, cols, rows));
  }
}
BENCHMARK_CAPTURE(BM_PlaybackFrame, half_160x45, "half", 160, 45, 160)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlaybackFrame, sixel_480px, "sixel", 48, 45, 480)->Unit(benchmark::kMicrosecond);

}  // namespace
