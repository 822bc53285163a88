// Random and mutated JSON decoded into the records that carry the most
// structure. Decoding may refuse an answer but must never crash, hang or
// leak; a decoded record must encode and decode again to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/records.h"

namespace {

template <class T>
void check(const quoll::api::json& j) {
  T rec;
  if (!quoll::api::Decode(j, rec)) return;
  T again;
  if (!quoll::api::Decode(quoll::api::json::parse(quoll::api::Encode(rec)), again) || !(again == rec))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto j = quoll::api::json::parse(text, nullptr, false);
  if (j.is_discarded()) return 0;
  check<quoll::api::PostsPage>(j);
  check<quoll::api::Thread>(j);
  check<quoll::api::User>(j);
  check<quoll::api::Me>(j);
  return 0;
}
