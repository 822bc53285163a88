#include "api/sax.h"

#include "api/json_io.h"

namespace quoll::api::sax {
namespace {

// Receives the parser's events and routes each value to its slot. Values
// under keys that no record knows are skipped whole.
class Handler {
 public:
  explicit Handler(Slot root) : root_(root) { postDepth = 0; }

  bool null() {
    if (skip_ > 0) return true;
    Slot s = next();
    return !s.ops || (s.ops->null && s.ops->null(s.p));
  }
  bool boolean(bool v) { return scalar(v, &Ops::boolean); }
  bool number_integer(int64_t v) { return scalar(v, &Ops::integer); }
  bool number_unsigned(uint64_t v) { return scalar(v, &Ops::unsignedInt); }
  bool number_float(double v, const std::string&) { return scalar(v, &Ops::number); }
  bool string(std::string& v) { return scalar<std::string&>(v, &Ops::string); }
  bool binary(json::binary_t&) { return false; }

  bool start_object(size_t) { return start(&Ops::startObject, false); }
  bool key(std::string& k) {
    if (skip_ == 0) pending_ = stack_.back().ops->field(stack_.back().p, k);
    return true;
  }
  bool end_object() {
    if (skip_ > 0) return --skip_, true;
    Slot s = stack_.back();
    stack_.pop_back();
    arrays_.pop_back();
    if (s.ops->endObject) s.ops->endObject(s.p);
    return true;
  }
  bool start_array(size_t) { return start(&Ops::startArray, true); }
  bool end_array() {
    if (skip_ > 0) return --skip_, true;
    stack_.pop_back();
    arrays_.pop_back();
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // The slot of the next value; empty when the value is to be skipped.
  Slot next() {
    if (!started_) {
      started_ = true;
      return root_;
    }
    if (arrays_.back()) return stack_.back().ops->element(stack_.back().p);
    return std::exchange(pending_, Slot{});
  }

  // The slot of a value that is not null: optionals are given a value.
  Slot open() {
    Slot s = next();
    while (s.ops && s.ops->emplace) s = s.ops->emplace(s.p);
    return s;
  }

  template <class V, class Fn>
  bool scalar(V v, Fn Ops::*fn) {
    if (skip_ > 0) return true;
    Slot s = open();
    if (!s.ops) return true;
    auto f = s.ops->*fn;
    return f && f(s.p, v);
  }

  bool start(bool (*Ops::*fn)(void*), bool array) {
    if (skip_ > 0) return ++skip_, true;
    Slot s = open();
    if (!s.ops) return skip_ = 1, true;
    auto f = s.ops->*fn;
    if (!f || !f(s.p)) return false;
    stack_.push_back(s);
    arrays_.push_back(array);
    return true;
  }

  Slot root_;
  bool started_ = false;
  std::vector<Slot> stack_;
  std::vector<bool> arrays_;  // beside stack_: whether each open value is an array
  Slot pending_;
  size_t skip_ = 0;  // depth inside a skipped value
};

// The outside of an answer: "ok" beside either the record's own keys or
// one wrapper key holding the record.
struct Envelope {
  bool ok = false;
  const char* key = nullptr;
  Slot target;
};

const Ops envelopeOps{
    .startObject = [](void* p) {
      auto& e = as<Envelope>(p);
      return e.key || (e.target.ops->startObject && e.target.ops->startObject(e.target.p));
    },
    .field = [](void* p, std::string_view k) {
      auto& e = as<Envelope>(p);
      if (k == "ok") return Slot{&e.ok, opsOf<bool>()};
      if (!e.key) return e.target.ops->field(e.target.p, k);
      return k == e.key ? e.target : Slot{};
    },
    .endObject = [](void* p) {
      auto& e = as<Envelope>(p);
      if (!e.key && e.target.ops->endObject) e.target.ops->endObject(e.target.p);
    },
};

}  // namespace

bool Parse(std::string_view text, Slot root) {
  Handler h(root);
  return json::sax_parse(text, &h);
}

bool ParseAnswer(std::string_view text, const char* key, Slot out) {
  Envelope e{false, key, out};
  return Parse(text, Slot{&e, &envelopeOps}) && e.ok;
}

}  // namespace quoll::api::sax

namespace quoll::api {

template <class T>
bool DecodeText(std::string_view text, T& out) noexcept {
  try {
    if (sax::Parse(text, sax::Slot{&out, sax::opsOf<T>()})) return true;
    // Text the fast path refuses (invalid UTF-8 among others) gets the tree
    // decoder's verdict, so both ways of decoding agree.
    json j = json::parse(text, nullptr, false);
    return !j.is_discarded() && Decode(j, out);
  } catch (...) {
    return false;
  }
}

#define QUOLL_API_DECODE_TEXT(T) template bool DecodeText<T>(std::string_view, T&) noexcept;
QUOLL_API_RECORDS(QUOLL_API_DECODE_TEXT)
#undef QUOLL_API_DECODE_TEXT

}  // namespace quoll::api
