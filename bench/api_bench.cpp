// Decoding a page of 20 full posts (media, quotes, polls) into records, as
// every feed, profile and search page does. Target: well under 1 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "api/records.h"

namespace {

using quoll::api::json;

// Builds one author object; "premium" is true only for even ids and "banner" is null, so decoding
// meets both a varying boolean and a null where an object can stand.
json user(int id) {
  return {{"id", id}, {"username", "user" + std::to_string(id)}, {"name", "User Name"},
          {"bio", "a bio of some length, with words"}, {"created", 1700000000},
          {"counts", {{"followers", 120}, {"following", 80}, {"posts", 999}}},
          {"avatar", {{"id", id}, {"kind", "image"}, {"width", 400}, {"height", 400},
                      {"files", {{"original", "/media/1/original.jpg"}, {"w320", "/media/1/w320.jpg"}}}}},
          {"banner", nullptr}, {"premium", id % 2 == 0}, {"accent", "ocean"},
          {"key_fp", "3f2a9c"}, {"viewer", {{"following", true}, {"followed_by", false}}}};
}

// Builds one video with every one of its nine file variants and a 64-character "sha256", the
// largest media shape a post carries.
json media(int id) {
  return {{"id", id}, {"kind", "video"}, {"width", 1280}, {"height", 720}, {"alt", "a clip"},
          {"duration", 12.5}, {"fps", 10}, {"frames", 125}, {"frame_width", 320},
          {"frame_height", 180}, {"audio", true}, {"hd", true}, {"sha256", std::string(64, 'a')},
          {"files", {{"original", "/m/o.mp4"}, {"w640", "/m/640.jpg"}, {"w320", "/m/320.jpg"},
                     {"poster", "/m/p.jpg"}, {"frames", "/m/f.jpg"}, {"index", "/m/i.json"},
                     {"frames_hd", "/m/fh.jpg"}, {"index_hd", "/m/ih.json"}, {"audio", "/m/a.mp3"}}}};
}

// Authors come from user(id % 7), so only seven distinct authors repeat across a page; the two
// media get ids id*10 and id*10+1, e.g. post 3 carries media 30 and 31.
json post(int id, bool withQuote) {
  json p = {{"id", id}, {"author", user(id % 7)},
            {"text", "Some text of a post with a #tag and a mention of @someone, and more words."},
            {"created", 1700000000 + id}, {"tags", {"tag"}}, {"mentions", {"someone"}},
            {"media", {media(id * 10), media(id * 10 + 1)}},
            {"reply_to", {{"id", id - 1}, {"author", "bob"}}}, {"root", 1},
            {"counts", {{"likes", 12}, {"reposts", 3}, {"replies", 4}, {"quotes", 1}, {"views", 400}}},
            {"viewer", {{"liked", true}, {"reposted", false}, {"mine", false}}},
            {"signature", {{"device", "dfp"}, {"sig", std::string(88, 'b')}, {"signed_at", 1700000000}}},
            {"poll", {{"options", {{{"label", "yes"}, {"votes", 3}}, {{"label", "no"}, {"votes", 5}}}},
                      {"total", 8}, {"ends", 1700090000}, {"closed", false}, {"voted", 1}}},
            {"url", "https://example.org/p/" + std::to_string(id)}};
  // The quoted post is built with withQuote false, so nesting stops at one level; its id is offset
  // by 1000, e.g. post 5 quotes post 1005.
  if (withQuote) p["quote"] = post(id + 1000, false);
  return p;
}

// Twenty posts, each with a quote, give 40 post objects and 80 media in one answer, serialised
// once into the text both benchmarks decode.
std::string page() {
  json posts = json::array();
  for (int i = 1; i <= 20; i++) posts.push_back(post(i, true));
  return json{{"ok", true}, {"posts", posts}, {"next", 12345}, {"mode", "foryou"}}.dump();
}

// The client's way: straight from the answer's text.
void BM_DecodePostsPage(benchmark::State& state) {
  // The text is built before the loop so only decoding is timed.
  std::string text = page();
  for (auto _ : state) {
    // A fresh record each iteration, so no pass decodes into one that is already filled.
    quoll::api::PostsPage p;
    bool ok = quoll::api::DecodeText(text, p);
    // Both the result and the record are marked as used, so the compiler cannot drop the decode as
    // dead work.
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(p);
  }
  // Throughput is the answer's size times the iterations.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodePostsPage);

// Through a JSON tree, as refusals and stored lists are read.
void BM_DecodePostsPageTree(benchmark::State& state) {
  std::string text = page();
  for (auto _ : state) {
    quoll::api::PostsPage p;
    // Parsing runs inside the loop, so the tree's construction is counted and the figure compares
    // directly with DecodeText above.
    bool ok = quoll::api::Decode(json::parse(text), p);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodePostsPageTree);

}  // namespace
