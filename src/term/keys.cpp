#include "term/keys.h"

#include <algorithm>

#include "base/text.h"

namespace quoll::term {

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

Key key(KeyCode c) { return Key{c, 0, {}}; }

// The key of a CSI or SS3 sequence from its parameters and final byte.
KeyCode csi(std::string_view params, char final) {
  // Ctrl (5) and Alt (3) as the last modifier parameter, as in ESC [ 1 ; 5 C.
  bool modified = params.size() >= 3 && (params.back() == '5' || params.back() == '3');
  switch (final) {
    case 'A':
      return KeyUp;
    case 'B':
      return KeyDown;
    case 'C':
      return modified ? KeyWordRight : KeyRight;
    case 'D':
      return modified ? KeyWordLeft : KeyLeft;
    case 'H':
      return KeyHome;
    case 'F':
      return KeyEnd;
    case '~':
      if (params == "1" || params == "7") return KeyHome;
      if (params == "4" || params == "8") return KeyEnd;
      if (params == "3") return KeyDelete;
      return KeyNone;
    default:
      return KeyNone;
  }
}

// The length a UTF-8 lead byte announces, 0 for a byte that cannot lead.
size_t utf8Length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// True when s is a valid but unfinished start of a UTF-8 character.
bool incompleteUTF8(std::string_view s) {
  auto b0 = static_cast<unsigned char>(s[0]);
  size_t need = utf8Length(b0);
  if (need == 0 || s.size() >= need) return false;
  if (s.size() >= 2) {
    auto b1 = static_cast<unsigned char>(s[1]);
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
    if (b1 < lo || b1 > hi) return false;
  }
  if (s.size() >= 3) {
    auto b2 = static_cast<unsigned char>(s[2]);
    if (b2 < 0x80 || b2 > 0xBF) return false;
  }
  return true;
}

}  // namespace

void Keys::push(Key k) {
  if (k.Code != KeyNone) queue_.push_back(std::move(k));
}

std::optional<Key> Keys::Pop() {
  if (queue_.empty()) return std::nullopt;
  Key k = std::move(queue_.front());
  queue_.pop_front();
  return k;
}

void Keys::Feed(std::string_view bytes, bool final) {
  pending_.append(bytes);
  parse(final);
}

std::optional<size_t> Keys::escape(std::string_view p, bool final) {
  if (p.size() == 1) {
    if (!final) return std::nullopt;
    push(key(KeyEscape));
    return 1;
  }
  if (p.substr(0, kPasteStart.size()) == kPasteStart) {
    // Resume the search where the last one stopped, so a long paste arriving
    // in many chunks is scanned once.
    size_t from = std::max(kPasteStart.size(), pasteScan_);
    size_t end = p.find(kPasteEnd, from);
    if (end == std::string_view::npos && !final) {
      pasteScan_ = std::max(kPasteStart.size(), p.size() - kPasteEnd.size() + 1);
      return std::nullopt;
    }
    pasteScan_ = 0;
    Key k = key(KeyPaste);
    if (end == std::string_view::npos) {  // the end marker never came
      k.Text = std::string(p.substr(kPasteStart.size()));
      push(std::move(k));
      return p.size();
    }
    k.Text = std::string(p.substr(kPasteStart.size(), end - kPasteStart.size()));
    push(std::move(k));
    return end + kPasteEnd.size();
  }
  if (p[1] == '[' || p[1] == 'O') {
    for (size_t i = 2; i < p.size(); ++i) {
      auto b = static_cast<unsigned char>(p[i]);
      if (b < 0x20 || b > 0x3F) {
        push(key(csi(p.substr(2, i - 2), p[i])));
        return i + 1;
      }
    }
    if (!final) return std::nullopt;
    return p.size();  // an unfinished sequence gives no key
  }
  switch (p[1]) {
    case 'b':
      push(key(KeyWordLeft));
      return 2;
    case 'f':
      push(key(KeyWordRight));
      return 2;
    case '\x7f':
      push(key(KeyCtrlW));
      return 2;
    default:
      // ESC before anything else is the Escape key; the byte after it is
      // decoded on its own.
      push(key(KeyEscape));
      return 1;
  }
}

void Keys::parse(bool final) {
  const std::string_view all = pending_;
  size_t at = 0;
  while (at < all.size()) {
    const std::string_view p = all.substr(at);
    auto b = static_cast<unsigned char>(p[0]);
    size_t used = 1;
    switch (b) {
      case 0x1B: {
        auto n = escape(p, final);
        if (!n) {
          pending_.erase(0, at);
          return;
        }
        used = *n;
        break;
      }
      case 0x08:
      case 0x7F:
        push(key(KeyBackspace));
        break;
      case 0x09:
        push(key(KeyTab));
        break;
      case 0x0D:
        if (p.size() >= 2 && p[1] == '\n') used = 2;
        push(key(KeyEnter));
        break;
      case 0x0A:
        push(key(KeyEnter));
        break;
      case 0x01:
        push(key(KeyCtrlA));
        break;
      case 0x02:
        push(key(KeyLeft));
        break;
      case 0x03:
        push(key(KeyCtrlC));
        break;
      case 0x04:
        push(key(KeyCtrlD));
        break;
      case 0x05:
        push(key(KeyCtrlE));
        break;
      case 0x06:
        push(key(KeyRight));
        break;
      case 0x0B:
        push(key(KeyCtrlK));
        break;
      case 0x0C:
        push(key(KeyCtrlL));
        break;
      case 0x0E:
        push(key(KeyDown));
        break;
      case 0x10:
        push(key(KeyUp));
        break;
      case 0x15:
        push(key(KeyCtrlU));
        break;
      case 0x17:
        push(key(KeyCtrlW));
        break;
      default:
        if (b < 0x20) break;  // control bytes without a key of their own
        if (b < 0x80) {
          push(Key{KeyRune, b, {}});
          break;
        }
        if (!final && incompleteUTF8(p)) {
          pending_.erase(0, at);
          return;
        }
        size_t i = 0;
        char32_t r = DecodeRune(p, i);
        push(Key{KeyRune, r, {}});
        used = i;
    }
    at += used;
  }
  pending_.clear();
}

std::optional<Key> Keys::Next(Reader& in, std::chrono::nanoseconds timeout) {
  while (queue_.empty()) {
    Input got = in.Read(timeout);
    if (got.kind == Input::Data) {
      pending_ += got.bytes;
      parse(false);
      // Give an unfinished sequence a moment to complete before decoding it
      // as it stands: this tells a lone Escape from the start of a sequence.
      // A size change is no sign that the sequence or paste is over: keep
      // waiting, or the rest of a paste would arrive as typed keys.
      while (queue_.empty() && !pending_.empty()) {
        Input more = in.Read(kSequenceWait);
        if (more.kind == Input::Resized) continue;
        if (more.kind != Input::Data) {
          parse(true);
          break;
        }
        pending_ += more.bytes;
        parse(false);
      }
      continue;
    }
    if (!pending_.empty()) {
      parse(true);
      continue;
    }
    why_ = got.kind;
    return std::nullopt;
  }
  return Pop();
}

}  // namespace quoll::term
