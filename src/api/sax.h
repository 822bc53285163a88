// Decoding JSON text straight into records, event by event, without building
// a JSON tree first (internal to the api module). The rules are those of
// from_json: null and absent give zero values, a value of the wrong type
// fails the whole decoding. Callers fall back to the tree decoder on failure,
// so this path only has to be right when it succeeds.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/fields.h"

namespace quoll::api::sax {

struct Ops;

// Where a value goes: an object and how to fill it.
struct Slot {
  void* p = nullptr;
  const Ops* ops = nullptr;
};

// What a kind of value accepts. A null entry refuses that kind of event
// (a value of the wrong type).
struct Ops {
  bool (*null)(void*) = nullptr;
  bool (*boolean)(void*, bool) = nullptr;
  bool (*integer)(void*, int64_t) = nullptr;
  bool (*unsignedInt)(void*, uint64_t) = nullptr;
  bool (*number)(void*, double) = nullptr;
  bool (*string)(void*, std::string&) = nullptr;
  bool (*startObject)(void*) = nullptr;
  Slot (*field)(void*, std::string_view key) = nullptr;  // {} skips the value
  void (*endObject)(void*) = nullptr;
  bool (*startArray)(void*) = nullptr;
  Slot (*element)(void*) = nullptr;
  Slot (*emplace)(void*) = nullptr;  // optional values: the value inside
};

template <class T>
struct Of;
template <class T>
const Ops* opsOf() {
  return &Of<T>::ops;
}

// Posts open while decoding, against io::kMaxPostDepth as in from_json.
inline thread_local int postDepth = 0;

template <class T>
T& as(void* p) {
  return *static_cast<T*>(p);
}

inline bool wholeNumber(double d, int64_t& out) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d)
    return false;
  out = static_cast<int64_t>(d);
  return true;
}

template <>
struct Of<int64_t> {
  static constexpr Ops ops{
      .null = [](void* p) { return as<int64_t>(p) = 0, true; },
      .integer = [](void* p, int64_t v) { return as<int64_t>(p) = v, true; },
      .unsignedInt = [](void* p, uint64_t v) {
        if (v > static_cast<uint64_t>(INT64_MAX)) return false;
        return as<int64_t>(p) = static_cast<int64_t>(v), true;
      },
      .number = [](void* p, double d) { return wholeNumber(d, as<int64_t>(p)); },
  };
};

template <>
struct Of<double> {
  static constexpr Ops ops{
      .null = [](void* p) { return as<double>(p) = 0, true; },
      .integer = [](void* p, int64_t v) { return as<double>(p) = static_cast<double>(v), true; },
      .unsignedInt = [](void* p, uint64_t v) { return as<double>(p) = static_cast<double>(v), true; },
      .number = [](void* p, double d) { return std::isfinite(d) && (as<double>(p) = d, true); },
  };
};

template <>
struct Of<bool> {
  static constexpr Ops ops{
      .null = [](void* p) { return as<bool>(p) = false, true; },
      .boolean = [](void* p, bool v) { return as<bool>(p) = v, true; },
  };
};

template <>
struct Of<std::string> {
  static constexpr Ops ops{
      .null = [](void* p) { return as<std::string>(p).clear(), true; },
      .string = [](void* p, std::string& v) { return as<std::string>(p) = std::move(v), true; },
  };
};

template <class T>
struct Of<std::vector<T>> {
  static constexpr Ops ops{
      .null = [](void* p) { return as<std::vector<T>>(p).clear(), true; },
      .startArray = [](void* p) { return as<std::vector<T>>(p).clear(), true; },
      .element = [](void* p) { return Slot{&as<std::vector<T>>(p).emplace_back(), opsOf<T>()}; },
  };
};

template <class T>
struct Of<std::optional<T>> {
  static constexpr Ops ops{
      .null = [](void* p) { return as<std::optional<T>>(p).reset(), true; },
      .emplace = [](void* p) { return Slot{&as<std::optional<T>>(p).emplace(), opsOf<T>()}; },
  };
};

template <class T>
struct Of<Indirect<T>> {
  static constexpr Ops ops{
      .null = [](void* p) { return as<Indirect<T>>(p).reset(), true; },
      .emplace = [](void* p) { return Slot{&as<Indirect<T>>(p).emplace(), opsOf<T>()}; },
  };
};

template <class T>
struct Of<std::map<std::string, T>> {
  using M = std::map<std::string, T>;
  static constexpr Ops ops{
      .null = [](void* p) { return as<M>(p).clear(), true; },
      .startObject = [](void* p) { return as<M>(p).clear(), true; },
      .field = [](void* p, std::string_view key) { return Slot{&as<M>(p)[std::string(key)], opsOf<T>()}; },
  };
};

// The keys of a record with the place of each field, found once per type.
template <class T>
struct Layout {
  struct Entry {
    std::string_view key;
    ptrdiff_t offset;
    const Ops* ops;
  };
  std::vector<Entry> entries;

  struct Collect {
    Layout& l;
    T& probe;
    template <class V>
    void operator()(const char* key, V& v) {
      l.entries.push_back({key, reinterpret_cast<char*>(&v) - reinterpret_cast<char*>(&probe), opsOf<V>()});
    }
    template <class V>
    void omitEmpty(const char* key, V& v) {
      (*this)(key, v);
    }
  };

  Layout() {
    T probe{};
    Collect c{*this, probe};
    io::fields(c, probe);
  }

  static const Layout& get() {
    static const Layout l;
    return l;
  }

  Slot find(void* p, std::string_view key) const {
    for (const Entry& e : entries)
      if (e.key.size() == key.size() && std::memcmp(e.key.data(), key.data(), key.size()) == 0)
        return Slot{static_cast<char*>(p) + e.offset, e.ops};
    return {};
  }
};

// Every other type is a record.
template <class T>
struct Of {
  static constexpr bool counted = std::is_same_v<T, Post>;
  static constexpr Ops ops{
      .null = [](void* p) { return as<T>(p) = T{}, true; },
      .startObject = [](void* p) {
        if (counted && ++postDepth > io::kMaxPostDepth) return false;
        as<T>(p) = T{};
        return true;
      },
      .field = [](void* p, std::string_view key) { return Layout<T>::get().find(p, key); },
      .endObject = [](void*) {
        if (counted) --postDepth;
      },
  };
};

// Decodes text into the slot; false when it is not JSON or a value has the
// wrong shape.
bool Parse(std::string_view text, Slot root);

// Decodes a server answer: true when its "ok" is true and the value under
// key (the whole answer when key is null) decoded into out.
bool ParseAnswer(std::string_view text, const char* key, Slot out);

template <class T>
bool DecodeAnswer(std::string_view text, const char* key, T& out) {
  return ParseAnswer(text, key, Slot{&out, opsOf<T>()});
}

}  // namespace quoll::api::sax
