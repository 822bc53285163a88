// Printing a page of 20 varied cards into memory: text with links, tags and
// mentions, replies, quotes, polls and media.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "api/records.h"
#include "app/app.h"
#include "app/card.h"
#include "bench_app.h"

namespace {

using namespace quoll;

// The tests on i spread features unevenly: replies at i = 1, 6, 11, 16, polls at 3, 9, 15, media
// at 1, 4, 7, 10, 13, 16, 19, quotes at 3, 7, 11, 15, 19, so some cards combine several.
std::vector<api::Post> page() {
  const std::string text =
      "Trying the new terminal client today, it draws pictures right in the window! "
      "Notes at https://example.org/notes#setup for #terminal fans, thanks @alice_dev and @bob. "
      "日本語のテキストも折り返します 🎉\nSecond paragraph with a few more words to wrap around.";
  std::vector<api::Post> posts;
  for (int i = 0; i < 20; ++i) {
    api::Post p;
    p.ID = 1000 + i;
    p.Author.Username = "user" + std::to_string(i);
    p.Author.Name = "User Number " + std::to_string(i);
    p.Author.Premium = i % 3 == 0;
    p.Author.Accent = "green";
    p.Author.Status = i % 4 == 0 ? "on a long walk through the hills until next week" : "";
    p.Text = text;
    // Each post is one hour older than the one before it, so the cards show a spread of ages.
    p.Created = 1700000000 - 3600 * i;
    p.Tags = {"terminal"};
    p.Counts = {i * 7, i * 3, i, i % 2, i * 1234};
    if (i % 5 == 1) p.ReplyTo = api::ReplyRef{900, "carol"};
    if (i % 4 == 2) p.Reason = "Popular with people you follow";
    if (i % 6 == 3) {
      p.Poll.emplace();
      p.Poll->Options = {{"Yes", 12}, {"No", 5}, {"Maybe", 3}};
      p.Poll->Total = 20;
      p.Poll->Ends = 1700007200;
    }
    if (i % 3 == 1) {
      api::Media m;
      // Of the posts with media, odd i (1, 7, 13, 19) get video and even i (4, 10, 16) get an
      // image.
      m.Kind = i % 2 ? "video" : "image";
      m.Duration = 42.5;
      m.Audio = true;
      m.Alt = "a picture of the terminal";
      p.Media = {m, m};
    }
    if (i % 4 == 3) {
      api::Post q;
      q.ID = 500 + i;
      q.Author.Username = "dave";
      q.Author.Name = "Dave";
      q.Text = text;
      // The quote carries one image that has only its kind set.
      q.Media.resize(1);
      q.Media[0].Kind = "image";
      p.Quote = std::move(q);
    }
    posts.push_back(std::move(p));
  }
  return posts;
}

void BM_PrintPage(benchmark::State& state) {
  // Nothing is read or written: a data directory that does not exist gives
  // defaults. The output goes to memory.
  std::string sink;
  app::Context ctx = bench::AppContext(sink, std::filesystem::temp_directory_path() / "quoll-bench-none");
  auto a = app::App::New(ctx);
  a->S = ui::Style{};
  a->S.True = true;
  a->session.Config.Media = "off";
  const auto posts = page();
  for (auto _ : state) {
    // The sink is emptied every pass, so after the loop it holds exactly one page's output.
    sink.clear();
    // Refs are reset each pass so every iteration starts numbering from the same state instead of
    // from where the previous pass left it.
    a->refs.Reset();
    for (const auto& p : posts) app::printPost(*a, p);
    benchmark::DoNotOptimize(sink.data());
  }
  // The bytes per iteration come from the last pass's sink, which is one full page.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sink.size()));
}
BENCHMARK(BM_PrintPage)->Unit(benchmark::kMicrosecond);

}  // namespace
