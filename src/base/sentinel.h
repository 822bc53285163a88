// Sentinel errors: fixed error values (quit, end of input, interrupted) that
// callers recognise by identity with Is, never by their text. Define each
// once:
//   const Error ErrEOF = Sentinel("eof");
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/result.h"

namespace quoll {

inline Error Sentinel(std::string text) {
  struct Tag : ErrorDetail {};
  return Error(std::move(text), std::make_shared<const Tag>());
}

// True when s is the sentinel (or a copy of it).
inline bool Is(const Status& s, const Error& sentinel) {
  return s && sentinel.detail && s->detail == sentinel.detail;
}

}  // namespace quoll
