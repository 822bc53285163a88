// The line editor redraws the whole row after every key; drawing a long line
// with wide characters should stay well under 50 µs.
#include <benchmark/benchmark.h>

#include "term/editor.h"

namespace {

std::u32string longLine() {
  std::u32string line;
  for (int i = 0; i < 200; ++i) line.push_back(i % 4 == 0 ? U'\u4e2d' : (i % 9 == 0 ? U'\u00e9' : U'a' + i % 26));
  return line;
}

void BM_DrawLongLine(benchmark::State& state) {
  const std::u32string line = longLine();
  const std::string prompt = " \x1b[38;5;205m/\x1b[39m \x1b[1m@reader\x1b[22m  \x1b[2m›\x1b[22m  ";
  size_t cursor = static_cast<size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quoll::term::DrawLine(prompt, line, cursor, 80));
}
BENCHMARK(BM_DrawLongLine)->Arg(0)->Arg(100)->Arg(200);

// A line of 100,000 characters (a paste without brackets): drawing it costs
// what drawing a short one does, since only the part around the cursor can
// be on the row.
void BM_DrawHugeLine(benchmark::State& state) {
  std::u32string line;
  while (line.size() < 100000) line += longLine();
  size_t cursor = static_cast<size_t>(state.range(0)) * line.size() / 2;
  for (auto _ : state) benchmark::DoNotOptimize(quoll::term::DrawLine("> ", line, cursor, 80));
}
BENCHMARK(BM_DrawHugeLine)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
