// Key events of the Windows console turned into the bytes a VT terminal
// sends. A console with virtual-terminal input delivers those bytes as the
// characters of its key events already; older consoles (and wine's) give
// arrows, Home, End and Escape as bare virtual keys and Alt as a flag, and
// this fills them in, so the key decoder sees the same bytes everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace quoll::term {

// The parts of a console key event that matter here.
struct KeyRecord {
  bool Down = true;
  uint16_t VirtualKey = 0;
  char16_t Char = 0;       // UTF-16 unit; 0 when the key gives no character
  uint32_t Modifiers = 0;  // the console's control-key state flags
  uint16_t Repeat = 1;
};

class KeyRecordDecoder {
 public:
  // The bytes of one key event (empty for releases and keys without bytes).
  // A character outside the BMP comes as two events, one per surrogate.
  std::string Translate(const KeyRecord& r);

 private:
  char16_t high_ = 0;  // a high surrogate waiting for its pair
};

}  // namespace quoll::term
