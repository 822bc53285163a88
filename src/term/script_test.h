// Scripted input for tests: chunks of bytes that arrive after given delays
// on a virtual clock, so timing-dependent decoding is deterministic.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "term/editor.h"
#include "term/keys.h"

namespace quoll::term {

struct Chunk {
  int afterMs = 0;  // delay since the previous chunk was taken
  std::string bytes;
  Input::Kind kind = Input::Data;  // Resized: a size change instead of bytes
};

class ScriptReader : public Reader {
 public:
  explicit ScriptReader(std::vector<Chunk> chunks) : chunks_(chunks.begin(), chunks.end()) {}

  Input Read(std::chrono::nanoseconds timeout) override {
    ++reads;
    if (chunks_.empty()) return {timeout.count() < 0 ? Input::Closed : Input::Timeout, {}};
    auto& next = chunks_.front();
    auto delay = std::chrono::nanoseconds(std::chrono::milliseconds(next.afterMs)) - waited_;
    if (timeout.count() >= 0 && delay > timeout) {
      waited_ += timeout;
      return {Input::Timeout, {}};
    }
    Input in{next.kind, next.bytes};
    chunks_.pop_front();
    waited_ = {};
    return in;
  }
  bool Done() const { return chunks_.empty(); }
  int reads = 0;

 private:
  std::deque<Chunk> chunks_;
  std::chrono::nanoseconds waited_{};
};

// A terminal with scripted keys that records what the editor writes.
class FakeConsole : public Console {
 public:
  explicit FakeConsole(std::vector<Chunk> chunks, int cols = 80) : in(std::move(chunks)), cols(cols) {}

  Input Read(std::chrono::nanoseconds timeout) override {
    Input got = in.Read(timeout);
    if (got.kind == Input::Resized) cols = resizeTo;
    return got;
  }
  Status EnterRaw() override {
    if (!terminal) return Error("input is not a terminal");
    ++raw;
    return Ok();
  }
  void LeaveRaw() override { --raw; }
  void Write(std::string_view s) override { out += s; }
  int Columns() override { return cols; }
  std::optional<std::string> ReadPlainLine() override {
    if (plain.empty()) return std::nullopt;
    std::string line = plain.front();
    plain.pop_front();
    return line;
  }

  ScriptReader in;
  int cols;
  int resizeTo = 40;
  bool terminal = true;
  int raw = 0;  // raw-mode depth: 0 when every entry was undone
  std::string out;
  std::deque<std::string> plain;
};

}  // namespace quoll::term
