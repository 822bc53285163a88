// Reading and writing of JSON values field by field (internal to the api
// module). Reads are strict about types and lenient about absence: null and
// a missing key give the zero value; a wrong type throws BadValue.
#pragma once

#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

namespace quoll::api::io {

// Thrown by every read overload below when a JSON value has the wrong type or an integer is
// fractional or out of range; it carries no key or path, so callers learn only that decoding
// failed.
struct BadValue : std::exception {
  const char* what() const noexcept override { return "value of the wrong type"; }
};

void read(const json& v, int64_t& out);
void read(const json& v, double& out);
void read(const json& v, bool& out);
void read(const json& v, std::string& out);
template <class T>
void read(const json& v, std::vector<T>& out);
template <class T>
void read(const json& v, std::optional<T>& out);
template <class T>
void read(const json& v, Indirect<T>& out);
template <class T>
void read(const json& v, std::map<std::string, T>& out);
template <class T>
void read(const json& v, T& record);

void write(json& out, int64_t v);
void write(json& out, double v);
void write(json& out, bool v);
void write(json& out, const std::string& v);
template <class T>
void write(json& out, const std::vector<T>& v);
template <class T>
void write(json& out, const std::optional<T>& v);
template <class T>
void write(json& out, const Indirect<T>& v);
template <class T>
void write(json& out, const std::map<std::string, T>& v);
template <class T>
void write(json& out, const T& record);

// Null becomes 0 and integers are taken as they are; unsigned values and floats are range-checked
// first, so nothing is cast out of range.
inline void read(const json& v, int64_t& out) {
  switch (v.type()) {
    case json::value_t::null: out = 0; return;
    case json::value_t::number_integer: out = v.get<int64_t>(); return;
    case json::value_t::number_unsigned:
      // The parser stores a non-negative literal too large for a signed integer as
      // number_unsigned, so 9223372036854775808 lands here and is refused, while
      // 9223372036854775807 passes.
      if (v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) throw BadValue();
      out = static_cast<int64_t>(v.get<uint64_t>());
      return;
    case json::value_t::number_float: {
      // Whole numbers written as 3.0 or 1e3 are accepted; fractions and
      // numbers beyond the 64-bit range are not.
      double d = v.get<double>();
      // Written as a negated range test so NaN, for which both comparisons are false, is refused
      // too; -2^63 is exact as a double and allowed, but the upper bound is exclusive because 2^63
      // is one past INT64_MAX, so -1e19 and 1e300 throw.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d)
        throw BadValue();
      out = static_cast<int64_t>(d);
      return;
    }
    default: throw BadValue();
  }
}

// Integers are accepted and converted; infinities and NaN are refused, matching the double writer,
// which never emits them.
inline void read(const json& v, double& out) {
  if (v.is_null()) out = 0;
  else if (v.is_number() && std::isfinite(v.get<double>())) out = v.get<double>();
  else throw BadValue();
}

inline void read(const json& v, bool& out) {
  if (v.is_null()) out = false;
  else if (v.is_boolean()) out = v.get<bool>();
  else throw BadValue();
}

inline void read(const json& v, std::string& out) {
  if (v.is_null()) out.clear();
  else if (v.is_string()) out = v.get_ref<const std::string&>();
  else throw BadValue();
}

template <class T>
void read(const json& v, std::vector<T>& out) {
  // Clearing first makes a read replace rather than append; each element is default-constructed in
  // place and then read, so a throwing element leaves the earlier ones in out.
  out.clear();
  if (v.is_null()) return;
  if (!v.is_array()) throw BadValue();
  out.reserve(v.size());
  for (const auto& e : v) read(e, out.emplace_back());
}

template <class T>
void read(const json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  // emplace starts from a fresh T, so any non-null value, even {}, gives has_value() with zero
  // fields; only null gives no value.
  read(v, out.emplace());
}

template <class T>
void read(const json& v, Indirect<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  read(v, out.emplace());
}

template <class T>
void read(const json& v, std::map<std::string, T>& out) {
  out.clear();
  if (v.is_null()) return;
  if (!v.is_object()) throw BadValue();
  // operator[] inserts a default T under each key before reading into it.
  for (const auto& [k, e] : v.items()) read(e, out[k]);
}

template <class T>
void read(const json& v, T& record) {
  // Plain records reach from_json, found through argument-dependent lookup, while vectors,
  // optionals and maps pick the more specialised overloads above.
  from_json(v, record);
}

inline void write(json& out, int64_t v) { out = v; }
inline void write(json& out, double v) {
  // Non-finite numbers have no JSON form, so they are written as null, which read(double) turns
  // back into 0.
  if (std::isfinite(v)) out = v;
  else out = nullptr;
}
inline void write(json& out, bool v) { out = v; }
inline void write(json& out, const std::string& v) { out = v; }

template <class T>
void write(json& out, const std::vector<T>& v) {
  out = json::array();
  for (const auto& e : v) write(out.emplace_back(), e);
}

template <class T>
void write(json& out, const std::optional<T>& v) {
  if (v) write(out, *v);
  else out = nullptr;
}

template <class T>
void write(json& out, const Indirect<T>& v) {
  if (v) write(out, *v);
  else out = nullptr;
}

template <class T>
void write(json& out, const std::map<std::string, T>& v) {
  out = json::object();
  for (const auto& [k, e] : v) write(out[k], e);
}

template <class T>
void write(json& out, const T& record) {
  to_json(out, record);
}

// Whether a value counts as empty for keys left out when empty.
inline bool empty(int64_t v) { return v == 0; }
inline bool empty(bool v) { return !v; }
inline bool empty(const std::string& v) { return v.empty(); }
template <class T>
bool empty(const std::vector<T>& v) { return v.empty(); }
template <class T>
bool empty(const std::optional<T>& v) { return !v.has_value(); }

// Field visitors: one list of fields per record serves both directions.
struct Reader {
  const json& j;
  template <class T>
  void operator()(const char* key, T& v) {
    auto it = j.find(key);
    if (it != j.end()) read(*it, v);
  }
  template <class T>
  void omitEmpty(const char* key, T& v) {
    (*this)(key, v);
  }
};

struct Writer {
  json& j;
  template <class T>
  void operator()(const char* key, const T& v) {
    // Every key is written, creating it on j, even when the value is empty or has no value.
    write(j[key], v);
  }
  template <class T>
  void omitEmpty(const char* key, const T& v) {
    // Skipped keys decode back to the same empty value, since Reader leaves zeroed fields alone,
    // so a record still round-trips.
    if (!empty(v)) write(j[key], v);
  }
};

}  // namespace quoll::api::io
