// Speed of the text helpers that run for every line of every card.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/style.h"
#include "ui/text.h"

namespace {

// A long post mixing scripts, wide characters, emoji, links, hashtags and mentions.
std::string longText() {
  const std::string piece =
      "Morning walk by the river with @alice_w and @bob 🌅 — café au lait, "
      "日本語のテキストも混ざっています, ещё немного кириллицы, عربي قليل, "
      "#sunrise #café #日本 see https://example.org/photos/2024/river#top "
      "and (@carol) too! 👩‍👩‍👧‍👦 🇦🇺 ✓✓ ";
  std::string out;
  while (out.size() < 4000) out += piece;
  return out;
}

const std::string& text() {
  static const std::string t = longText();
  return t;
}

void BM_Wrap(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quoll::ui::Wrap(text(), 71));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_Wrap);

void BM_Truncate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quoll::ui::Truncate(text(), 60));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_Truncate);

// One word of 100 KB: wrapping stays linear in the text's length.
void BM_WrapLongWord(benchmark::State& state) {
  const std::string word(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(quoll::ui::Wrap(word, 71));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * word.size()));
}
BENCHMARK(BM_WrapLongWord)->Arg(25000)->Arg(100000);

// Rich runs per wrapped line, as the cards call it.
void BM_RichLines(benchmark::State& state) {
  const auto lines = quoll::ui::Wrap(text(), 71);
  quoll::ui::Style style{.True = state.range(0) != 0};
  for (auto _ : state)
    for (const auto& line : lines) benchmark::DoNotOptimize(style.Rich(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_RichLines)->Arg(0)->Arg(1);

void BM_RichWhole(benchmark::State& state) {
  quoll::ui::Style style{.True = true};
  for (auto _ : state) benchmark::DoNotOptimize(style.Rich(text()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_RichWhole);

}  // namespace
