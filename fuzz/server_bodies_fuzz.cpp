// Request bodies of publishing, editing, voting, profile changes and events,
// straight into a real store: any JSON object gets an answer (a JSON object)
// or a refusal of the request (a 4xx with a message), never a crash and
// never a failure of the server.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "store/store.h"

namespace {

using namespace quoll::server::store;

struct World {
  std::filesystem::path dir;
  std::unique_ptr<Store> st;
  int64_t alice = 0, poll = 0, post = 0;

  World() {
    char tmpl[] = "/tmp/quoll-fuzz-bodies.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    auto opened = Store::Open({dir, true, "http://fuzz.test"});
    if (!opened) std::abort();
    st = std::move(*opened);
    alice = user("alice");
    int64_t bob = user("bob");
    poll = id(st->Publish(bob, {{"text", "which?"}, {"poll", {{"options", {"a", "b", "c"}}, {"hours", 24}}}}), "post");
    post = id(st->Publish(alice, {{"text", "mine #tag @bob"}}), "post");
  }
  ~World() {
    st.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int64_t user(const char* name) {
    return id(st->Register({{"username", name}, {"password", "password of " + std::string(name)}}), "user");
  }
  static int64_t id(const quoll::Result<std::string>& r, const char* key) {
    if (!r) std::abort();
    return json::parse(*r)[key]["id"].get<int64_t>();
  }
};

World& world() {
  static World w;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  World& w = world();
  json body = json::parse(data + 1, data + size, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return 0;
  quoll::Result<std::string> r = std::string("{}");
  switch (data[0] % 5) {
    case 0: r = w.st->Publish(w.alice, body); break;
    case 1: r = w.st->Edit(w.alice, w.post, body); break;
    case 2: r = w.st->Vote(w.alice, w.poll, body); break;
    case 3: r = w.st->UpdateMe(w.alice, body); break;
    default: r = w.st->Events(w.alice, body); break;
  }
  if (!r) {
    const Refusal* why = RefusalOf(r.error());
    if (!why || why->status < 400 || why->status >= 500 || r.error().text.empty()) std::abort();
    return 0;
  }
  if (!json::parse(*r, nullptr, false).is_object()) std::abort();
  return 0;
}
