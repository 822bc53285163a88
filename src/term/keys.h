// Keys decoded from the bytes a terminal sends: text, control keys, escape
// sequences and bracketed paste.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quoll::term {

enum KeyCode : int {
  KeyRune = 0,  // a printable character, in Rune
  KeyEnter,
  KeyTab,
  KeyBackspace,
  KeyDelete,
  KeyLeft,
  KeyRight,
  KeyUp,
  KeyDown,
  KeyHome,
  KeyEnd,
  KeyWordLeft,   // Alt+b, Ctrl+Left, Alt+Left
  KeyWordRight,  // Alt+f, Ctrl+Right, Alt+Right
  KeyEscape,     // the Escape key alone
  KeyCtrlA,
  KeyCtrlC,
  KeyCtrlD,
  KeyCtrlE,
  KeyCtrlK,
  KeyCtrlL,
  KeyCtrlU,
  KeyCtrlW,  // also Alt+Backspace
  KeyPaste,  // a bracketed paste, in Text
  KeyNone,   // an unrecognised sequence: never handed out
};

struct Key {
  KeyCode Code = KeyRune;
  char32_t Rune = 0;  // for KeyRune
  std::string Text;   // for KeyPaste: the pasted bytes as received
};

// One read of the input: bytes, or the reason none came.
struct Input {
  enum Kind { Data, Timeout, Closed, Resized };
  Kind kind = Timeout;
  std::string bytes;  // non-empty exactly when kind is Data
};

// Where keys come from: the terminal, or a script in tests.
class Reader {
 public:
  virtual ~Reader() = default;
  // Waits at most `timeout` (negative: no limit) for input. Closed means the
  // input has ended or failed; Resized that the terminal changed size while
  // waiting (only readers that watch the size report it).
  virtual Input Read(std::chrono::nanoseconds timeout) = 0;
};

// How long the rest of an escape sequence, a UTF-8 character or a paste may
// take to arrive before what is pending is decoded as it stands.
inline constexpr std::chrono::milliseconds kSequenceWait{40};

// The decoder. Each reader of keys owns one, so undecoded bytes never pass
// from one reader to another. A default-constructed value is ready.
class Keys {
 public:
  // The next key, waiting at most `timeout` (negative: no limit) for the
  // first byte. No key: see Why().
  std::optional<Key> Next(Reader& in, std::chrono::nanoseconds timeout);
  // Why the last Next gave no key: Timeout, Closed or Resized.
  Input::Kind Why() const { return why_; }

  // Decoding without a reader: appends bytes and decodes what can be
  // decoded; with `final`, incomplete sequences are decoded as they stand.
  void Feed(std::string_view bytes, bool final);
  std::optional<Key> Pop();
  bool Pending() const { return !pending_.empty(); }

 private:
  void parse(bool final);
  // Decodes the escape sequence at the front of p: the bytes it used, or
  // nothing when it must wait for more.
  std::optional<size_t> escape(std::string_view p, bool final);
  void push(Key k);

  std::string pending_;
  std::deque<Key> queue_;
  size_t pasteScan_ = 0;  // where the search for the paste end resumes
  Input::Kind why_ = Input::Timeout;
};

}  // namespace quoll::term
