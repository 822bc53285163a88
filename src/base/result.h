// Errors as values. An error's text is the message for the user; a module may
// attach a detail (for example a server refusal) that callers can look for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quoll {

// Extra information carried by an error; modules derive their own kinds.
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

struct Error {
  std::string text;
  std::shared_ptr<const ErrorDetail> detail;

  Error() = default;
  explicit Error(std::string t, std::shared_ptr<const ErrorDetail> d = nullptr)
      : text(std::move(t)), detail(std::move(d)) {}

  // The attached detail when it is of kind D, else null.
  template <class D>
  const D* As() const {
    return dynamic_cast<const D*>(detail.get());
  }
};

// An operation that returns an error or none.
using Status = std::optional<Error>;

inline Status Ok() { return std::nullopt; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }
  // The error as a Status: none when the result holds a value.
  Status status() const { return ok() ? Status() : Status(error()); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace quoll
