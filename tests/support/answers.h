// What the server answered, in the words tests check: the HTTP status and
// code of a refusal, and the error's text.
#pragma once

#include <cstdint>
#include <string>

#include "api/client.h"

namespace quoll::testing {

// The HTTP status of a refusal; 0 for success, -1 for an error that is not a
// server answer.
inline int64_t statusOf(const Error& e) {
  const auto* s = api::AsServerError(e);
  return s ? s->Status : -1;
}
template <class T>
int64_t statusOf(const Result<T>& r) {
  return r ? 0 : statusOf(r.error());
}
inline int64_t statusOf(const Status& s) { return s ? statusOf(*s) : 0; }

// The refusal's code ("key_changed"); empty for success or another error.
template <class T>
std::string codeOf(const Result<T>& r) {
  const auto* s = r ? nullptr : api::AsServerError(r.error());
  return s ? s->Code : "";
}

template <class T>
std::string why(const Result<T>& r) {
  return r ? "" : r.error().text;
}

}  // namespace quoll::testing
