// The text rules of quoll-server on any bytes: cleaning keeps no control or
// bidirectional character, no run of three line feeds and no blank at either
// end, and cleaning twice changes nothing; hashtags and mentions found in the
// cleaned text have the shapes the client highlights.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "store/text.h"

namespace {

bool forbidden(char32_t r) {
  return r <= 0x08 || (r >= 0x0B && r <= 0x1F) || (r >= 0x7F && r <= 0x9F) || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2066 && r <= 0x2069);
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0' || c == '\v'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quoll::server::store;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string clean = CleanText(in);
  for (size_t i = 0; i < clean.size();) {
    size_t start = i;
    char32_t r = quoll::DecodeRune(clean, i);
    if (forbidden(r)) std::abort();
    // Broken UTF-8 became U+FFFD: every rune decodes from its own bytes.
    if (r == 0xFFFD && clean.compare(start, i - start, "\xEF\xBF\xBD") != 0) std::abort();
  }
  if (clean.find("\n\n\n") != std::string::npos) std::abort();
  if (!clean.empty() && (blank(clean.front()) || blank(clean.back()))) std::abort();
  if (CleanText(clean) != clean) std::abort();

  Extracted found = Extract(clean);
  for (size_t i = 0; i < found.tags.size(); ++i) {
    const std::string& tag = found.tags[i];
    if (tag.empty() || Runes(tag) > 50 || tag.find('#') != std::string::npos) std::abort();
    for (size_t j = 0; j < i; ++j)
      if (found.tags[j] == tag) std::abort();
    TagKey(tag);
  }
  for (size_t i = 0; i < found.mentions.size(); ++i) {
    if (!ValidUsername(found.mentions[i])) std::abort();
    for (size_t j = 0; j < i; ++j)
      if (found.mentions[j] == found.mentions[i]) std::abort();
  }
  ValidUsername(in);
  return 0;
}
