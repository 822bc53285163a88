// The signature badges of a page of 20 signed cards from 5 authors, with the
// authors' device lists already fetched: pins read and checked, 20 Ed25519
// verifications. The device lists themselves cost one request per author,
// which the integration tests count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "api/records.h"
#include "app/app.h"
#include "app/card.h"
#include "bench_app.h"
#include "device/device.h"

namespace {

using namespace quoll;
namespace fs = std::filesystem;

void BM_SignatureTags(benchmark::State& state) {
  // A steady-clock stamp makes the directory name unique to this run; it is removed first in case
  // it already exists.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path dir = fs::temp_directory_path() / ("quoll-bench-signing-" + std::to_string(stamp));
  fs::remove_all(dir);
  std::string sink;
  app::Context ctx = bench::AppContext(sink, dir);
  auto a = app::App::New(ctx);
  a->session.Config.Server = "http://127.0.0.1:1";

  std::vector<api::Post> posts;
  for (int author = 0; author < 5; ++author) {
    const std::string name = "author" + std::to_string(author);
    // One key set per author, written under the run's directory; if generation fails the benchmark
    // is skipped with its error.
    auto made = device::generate(dir / "keys" / (name + ".json"));
    if (made.err) {
      state.SkipWithError(made.err->text.c_str());
      return;
    }
    const device::Keys& k = made.keys;
    // The author's device list gets one entry named "laptop" with this key's fingerprint and
    // public keys, standing in for the list a request would fetch.
    a->signing.devices[name] = {{k.Fingerprint(), k.SignB64(), k.BoxB64(), "laptop", 1, 2, {}}};
    for (int i = 0; i < 4; ++i) {
      api::Post p;
      p.ID = 1000 + author * 4 + i;
      p.Author.ID = author + 1;
      p.Author.Username = name;
      p.Text = "Post " + std::to_string(i) + " of " + name + ", signed on this laptop with a few words more.";
      p.Media.resize(1);
      // The media hash is set from the text before signing, so it is part of the fields that get
      // signed.
      p.Media[0].SHA256 = device::Sha256Hex(p.Text);
      const int64_t at = 1700000000 + i;
      // Each post is signed over its fields at a time that differs by i, so no two of an author's
      // four signatures cover the same message.
      p.Signature = api::PostSignature{k.Fingerprint(), k.Sign(device::Message(app::signedFields(p, at, p.Text))), at};
      posts.push_back(std::move(p));
    }
  }
  for (auto _ : state) {
    size_t verified = 0;
    // A badge counts as verified when it names the "laptop" device registered above.
    for (const auto& p : posts) verified += app::signatureTag(*a, p).find("laptop") != std::string::npos;
    // All 20 badges must verify each pass; any failure stops the run with an error instead of
    // timing a wrong path.
    if (verified != posts.size()) {
      state.SkipWithError("a badge did not verify");
      break;
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SignatureTags)->Unit(benchmark::kMicrosecond);

}  // namespace
