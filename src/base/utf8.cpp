// UTF-8 encoding and decoding by hand: the key decoder and the Windows
// console layer use these without the Unicode tables of text.cpp.
#include "base/text.h"

namespace quoll {

// The lead byte fixes the sequence length and the allowed range of the second byte. On any failure
// only the lead byte is consumed, so decoding resumes at the next byte: "\xE2(" gives U+FFFD then
// '('. The caller must ensure i < s.size().
char32_t DecodeRune(std::string_view s, size_t& i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b0 = at(0);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t n = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are never accepted as leads, because they could only start overlong two-byte
  // forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  }
  // n == 0 covers continuation bytes and 0xF5 to 0xFF as leads. The length is checked before any
  // further byte is read.
  if (n == 0 || s.size() - i < n || at(1) < lo || at(1) > hi) {
    ++i;
    return 0xFFFD;
  }
  // Later bytes only need the 10xxxxxx form, because the narrowed second-byte range already
  // excludes overlongs, surrogates and values above U+10FFFF.
  for (size_t k = 1; k < n; ++k) {
    if ((at(k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (at(k) & 0x3F);
  }
  i += n;
  return cp;
}

void AppendRune(std::string& out, char32_t r) {
  // Surrogates and values beyond U+10FFFF become U+FFFD, so the output stays valid UTF-8.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::u32string ToRunes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(DecodeRune(s, i));
  return out;
}

std::string FromRunes(std::u32string_view r) {
  std::string out;
  out.reserve(r.size());
  for (char32_t c : r) AppendRune(out, c);
  return out;
}

}  // namespace quoll
