// A small Windows program over quoll's console layer, key decoder and font
// set-up, run under wine by windows_test.py. It prints what it sees, one
// line per event, so the test can read it back from the terminal.
//
//   wintest keys      decodes keys in raw mode until Ctrl+D
//   wintest password  reads a line of keys without echo
//   wintest fonts     installs the icon font and edits Windows Terminal's settings
#include <windows.h>

#include <cstdio>
#include <string>

#include "fonts/fonts.h"
#include "term/keys.h"
#include "term/platform.h"

namespace term = quoll::term;
namespace fonts = quoll::fonts;
using namespace std::chrono_literals;

namespace {

// Lets the key decoder pull input from the console through the platform layer.
class ConsoleReader : public term::Reader {
 public:
  term::Input Read(std::chrono::nanoseconds timeout) override {
    return term::platform::Read(timeout, false);
  }
};

void say(const std::string& line) { term::platform::Write(line + "\r\n"); }

// The console input mode is printed in hex with a 0x prefix, so the test can compare the mode
// before, during and after raw mode. It prints "none" when standard input has no console mode.
std::string inputMode() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return "none";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%#lx", static_cast<unsigned long>(mode));
  return buf;
}

std::string escaped(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // Printable ASCII is kept and everything else becomes \xNN. A backslash is escaped too, as
    // \x5c, so the printed form is never ambiguous.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

int keys() {
  say("mode " + inputMode());
  auto raw = term::platform::EnterRaw();
  // EnterRaw yields an error only on failure, so an empty result means raw mode is on.
  say(raw ? "raw failed: " + raw->text : "raw " + inputMode());
  ConsoleReader in;
  term::Keys decoder;
  for (;;) {
    auto k = decoder.Next(in, 3s);
    if (!k) {
      // A 3-second timeout prints "timeout" and keeps reading. Any other failure ends the loop.
      if (decoder.Why() != term::Input::Timeout) break;
      say("timeout");
      continue;
    }
    if (k->Code == term::KeyPaste) {
      say("paste " + escaped(k->Text));
    } else if (k->Code == term::KeyRune) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "rune U+%04X", static_cast<unsigned>(k->Rune));
      say(buf);
    } else {
      say("key " + std::to_string(k->Code));
    }
    // Ctrl+D is printed like any other key before the loop ends.
    if (k->Code == term::KeyCtrlD) break;
  }
  // The console is restored only when raw mode was actually entered.
  if (!raw) term::platform::LeaveRaw();
  say("restored " + inputMode());
  return 0;
}

int password() {
  say("mode " + inputMode());
  term::platform::Write("Password: ");
  auto raw = term::platform::EnterRaw();
  if (raw) {
    say("raw failed: " + raw->text);
    return 1;
  }
  ConsoleReader in;
  term::Keys decoder;
  std::u32string typed;
  while (auto k = decoder.Next(in, -1ns)) {
    if (k->Code == term::KeyEnter) break;
    // Backspace on an empty line is ignored, and keys other than runes, Backspace and Enter are
    // dropped.
    if (k->Code == term::KeyBackspace && !typed.empty()) typed.pop_back();
    if (k->Code == term::KeyRune) typed.push_back(k->Rune);
  }
  term::platform::LeaveRaw();
  std::string text;
  for (char32_t r : typed) text.push_back(static_cast<char>(r));
  // Nothing is echoed, so an empty line ends the "Password: " prompt line before the result.
  say("");
  say("got " + std::to_string(typed.size()) + " characters: " + escaped(text));
  say("restored " + inputMode());
  return 0;
}

int installFonts() {
  auto done = fonts::Install();
  if (!done) {
    say("error " + done.error().text);
    return 1;
  }
  say("installed " + fonts::PathText(done->Path) + (done->Kept ? " (kept)" : ""));
  for (const auto& settings : fonts::TerminalSettings()) {
    // AddFallback's result gives three outcomes: an error prints a warning, an empty path means
    // the settings already had the fallback, and any other path is the backup that was made.
    auto backup = fonts::AddFallback(settings);
    if (!backup)
      say("warn " + backup.error().text);
    else if (backup->empty())
      say("already " + fonts::PathText(settings));
    else
      say("backup " + fonts::PathText(*backup));
  }
  return 0;
}

}  // namespace

// The platform set-up runs before any mode. An unknown or missing mode prints the usage and exits
// with 2.
int main(int argc, char** argv) {
  term::platform::Setup();
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "keys") return keys();
  if (mode == "password") return password();
  if (mode == "fonts") return installFonts();
  std::fprintf(stderr, "usage: wintest keys|password|fonts\n");
  return 2;
}
