// Direct messages: which key opens a message and how it shows, the
// conversation, the inbox, sending with files, and saving a received file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/e2e.h"

namespace quoll::api {
struct Message;
}

namespace quoll::app {

class App;

// A message as it shows: its opened content, or a note (styled) in its place.
struct Opened {
  std::optional<e2e::Content> Content;
  std::string Note;
};
// Opens a message of the conversation with `name`, whose current key (base64,
// possibly empty) is `key`: with the pinned key the sender used, or the
// current one. A message sealed for another device of the user, or with a key
// this device never knew, gives a note.
Opened openContent(const App& a, const api::Message& m, const e2e::KeyPair& pair, const e2e::Pins& pins,
                   std::string_view name, std::string_view key);
// The one-line preview of a message, cut to `width` cells.
std::string open(const App& a, const api::Message& m, const e2e::KeyPair& pair, const e2e::Pins& pins,
                 std::string_view name, std::string_view key, int width);

// ".png", ".jpg", ".jpeg" or ".gif" in any case.
bool isImage(std::string_view name);

// The options "--file <path>" of a text: the rest, trimmed, and the paths in
// the order typed (quotes trimmed from their ends).
std::pair<std::string, std::vector<std::string>> takeFiles(std::string_view text);

}  // namespace quoll::app
