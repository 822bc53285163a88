// Random and mutated JSON decoded into the records that carry the most
// structure, both ways: from the JSON tree and straight from the text.
// Decoding may refuse an answer but must never crash, hang or leak; both ways
// must agree on what they accept, and a decoded record must encode and
// decode again to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/records.h"
#include "api/sax.h"

namespace {

using quoll::api::json;

template <class T>
void check(std::string_view text, const json& tree) {
  T rec;
  bool ok = !tree.is_discarded() && quoll::api::Decode(tree, rec);
  // The direct way may refuse more (a repeated key whose first value is
  // wrong: the tree keeps only the last), since the client then asks the
  // tree; what it accepts must be exactly what the tree gives.
  T fast;
  bool direct = quoll::api::sax::Parse(text, {&fast, quoll::api::sax::opsOf<T>()});
  if (direct && (!ok || !(fast == rec))) __builtin_trap();
  if (!ok) return;
  T again;
  if (!quoll::api::Decode(json::parse(quoll::api::Encode(rec)), again) || !(again == rec))
    __builtin_trap();
}

// An answer read for the record under "post": accepted only when "ok" is
// true, and then the same as the tree's value under the key.
void checkAnswer(std::string_view text, const json& tree) {
  quoll::api::Post fast;
  if (!quoll::api::sax::DecodeAnswer(text, "post", fast)) return;
  if (tree.is_discarded() || !tree.is_object() || tree.value("ok", false) != true) __builtin_trap();
  quoll::api::Post rec;
  if (!quoll::api::Decode(tree.contains("post") ? tree["post"] : json(), rec) || !(fast == rec))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json tree = json::parse(text, nullptr, false);
  check<quoll::api::PostsPage>(text, tree);
  check<quoll::api::Thread>(text, tree);
  check<quoll::api::User>(text, tree);
  check<quoll::api::Me>(text, tree);
  checkAnswer(text, tree);
  return 0;
}
