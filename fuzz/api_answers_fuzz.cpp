// The answers not covered by api_records: notifications, search, users,
// trends, the session and the server's info, each as a record and inside the
// answer envelope. Decoding may refuse but never crashes; the direct decoder
// accepts only what the tree gives, and a record survives encoding.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "api/sax.h"

namespace {

using quoll::api::json;

template <class T>
void check(std::string_view text, const json& tree, const char* key) {
  T rec;
  bool ok = !tree.is_discarded() && quoll::api::Decode(tree, rec);
  T fast;
  bool direct = quoll::api::sax::Parse(text, {&fast, quoll::api::sax::opsOf<T>()});
  if (direct && (!ok || !(fast == rec))) __builtin_trap();
  if (ok) {
    T again;
    if (!quoll::api::Decode(json::parse(quoll::api::Encode(rec)), again) || !(again == rec)) __builtin_trap();
  }
  // The envelope: a value under `key`, only when "ok" is true.
  T inside;
  if (!quoll::api::sax::DecodeAnswer(text, key, inside)) return;
  if (tree.is_discarded() || !tree.is_object() || tree.value("ok", false) != true) __builtin_trap();
  // An absent or null value reads as the empty value, lists included (as
  // the client reads answers), where the tree's own conversion of null into
  // a list would refuse it.
  const json value = tree.contains(key) ? tree[key] : json();
  T fromTree{};
  if ((!value.is_null() && !quoll::api::Decode(value, fromTree)) || !(inside == fromTree)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoll::api;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json tree = json::parse(text, nullptr, false);
  check<NotificationsPage>(text, tree, "notifications");
  check<SearchResult>(text, tree, "result");
  check<UsersPage>(text, tree, "users");
  check<std::vector<Trend>>(text, tree, "trends");
  check<Session>(text, tree, "session");
  check<Info>(text, tree, "info");
  return 0;
}
