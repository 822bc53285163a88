#include "api/records.h"

#include <type_traits>

#include "api/fields.h"
#include "api/json_io.h"

namespace quoll::api {
namespace {

using io::fields;
using io::Reader;
using io::Writer;

// Posts open while decoding, against io::kMaxPostDepth.
thread_local int quoteDepth = 0;

// Reads an object into a fresh record: null gives the zero record, anything
// but an object is the wrong type.
template <class T>
void readRecord(const json& j, T& v) {
  if constexpr (std::is_same_v<T, Post>) {
    if (quoteDepth >= io::kMaxPostDepth) throw io::BadValue();
    ++quoteDepth;
  }
  struct Leave {
    ~Leave() {
      if constexpr (std::is_same_v<T, Post>) --quoteDepth;
    }
  } leave;
  v = T{};
  if (j.is_null()) return;
  if (!j.is_object()) throw io::BadValue();
  Reader r{j};
  fields(r, v);
}

template <class T>
void writeRecord(json& j, const T& v) {
  j = json::object();
  Writer w{j};
  fields(w, const_cast<T&>(v));  // the writer only reads the fields
}

}  // namespace

#define QUOLL_API_RECORD(T)                                \
  void to_json(json& j, const T& v) { writeRecord(j, v); } \
  void from_json(const json& j, T& v) { readRecord(j, v); }
QUOLL_API_RECORDS(QUOLL_API_RECORD)
#undef QUOLL_API_RECORD

}  // namespace quoll::api
