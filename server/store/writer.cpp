/*
 * Writes JSON text by appending to a caller's string. AppendString quotes and escapes one string,
 * and Obj writes one object, putting a comma before every key but the first. Each value method
 * goes through Key, which also lets a caller nest another Obj or raw text under a key.
 */
#include "store/writer.h"

#include "base/text.h"

namespace quoll::server::store {

void AppendString(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  // Unescaped bytes are copied in bulk from run when an escape is needed or the input ends.
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Valid UTF-8 is copied; a broken sequence becomes U+FFFD.
      size_t j = i;
      // Only a one-byte result of U+FFFD counts as broken; an encoded U+FFFD takes three bytes and
      // is kept. i = j - 1 because the loop adds one.
      if (DecodeRune(s, j) != 0xFFFD || j - i > 1) {
        i = j - 1;
        continue;
      }
      out.append(s, run, i - run);
      run = i + 1;
      out += "\\ufffd";
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

std::string& Obj::Key(std::string_view key) {
  // first_ starts true, so only keys after the first get a comma.
  if (!first_) out_ += ',';
  first_ = false;
  out_ += '"';
  out_ += key;  // keys are literals of this program
  out_ += "\":";
  return out_;
}

Obj& Obj::Int(std::string_view key, int64_t v) {
  Key(key) += std::to_string(v);
  return *this;
}

Obj& Obj::Bool(std::string_view key, bool v) {
  Key(key) += v ? "true" : "false";
  return *this;
}

Obj& Obj::Str(std::string_view key, std::string_view v) {
  AppendString(Key(key), v);
  return *this;
}

Obj& Obj::Null(std::string_view key) {
  Key(key) += "null";
  return *this;
}

Obj& Obj::Raw(std::string_view key, std::string_view json) {
  Key(key) += json;
  return *this;
}

Obj& Obj::OptInt(std::string_view key, std::optional<int64_t> v) {
  return v ? Int(key, *v) : Null(key);
}

}  // namespace quoll::server::store
