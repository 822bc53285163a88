// Writes JSON text straight into a string. Pages of posts are the server's
// hottest answers, and building them as trees first cost more than the
// database work behind them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quoll::server::store {

// Appends s as a JSON string: quotes, backslashes and control characters are
// escaped, broken UTF-8 becomes U+FFFD, everything else is copied.
void AppendString(std::string& out, std::string_view s);

// One JSON object being written: Obj o(out); o.Int("id", 3); o.End();
class Obj {
 public:
  explicit Obj(std::string& out) : out_(out) { out_ += '{'; }
  Obj& Int(std::string_view key, int64_t v);
  Obj& Bool(std::string_view key, bool v);
  Obj& Str(std::string_view key, std::string_view v);
  Obj& Null(std::string_view key);
  // A value that is already JSON text.
  Obj& Raw(std::string_view key, std::string_view json);
  // An integer, or null when there is none.
  Obj& OptInt(std::string_view key, std::optional<int64_t> v);
  // Starts a nested value under key; the caller writes it into out().
  std::string& Key(std::string_view key);
  std::string& out() { return out_; }
  void End() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace quoll::server::store
