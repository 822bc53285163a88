// The console on Windows: console modes, waits on the input handle, console
// input records, the screen buffer and font queries.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "term/platform.h"
#include "term/winkeys.h"

namespace quoll::term::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kProcessedInput = 0x0001, kLineInput = 0x0002, kEchoInput = 0x0004,
                kWindowInput = 0x0008, kVirtualTerminalInput = 0x0200;
constexpr DWORD kProcessedOutput = 0x0001, kVirtualTerminalProcessing = 0x0004;

HANDLE inHandle() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE outHandle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// The input mode from before raw mode, for the way back.
DWORD savedMode = 0;
std::atomic<bool> rawActive{false};
int rawDepth = 0;

// A console that does not hand Ctrl+C over as a key even with processed
// input off (wine's turns the terminal's interrupt into a control event)
// still gives the reader its Ctrl+C: the handler counts it and wakes the wait.
std::atomic<int> pendingCtrlC{0};
HANDLE ctrlEvent = nullptr;

BOOL WINAPI onControl(DWORD type) {
  if (!rawActive) return FALSE;
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    ++pendingCtrlC;
    SetEvent(ctrlEvent);
    return TRUE;
  }
  // The console is closing or the user logging off: leave the console as
  // it was found before the process ends.
  SetConsoleMode(inHandle(), savedMode);
  return FALSE;
}

KeyRecordDecoder recordDecoder;

// Reads one chunk from a handle that is not a console (a pipe or a file).
Input readFile(HANDLE in) {
  char buf[4096];
  DWORD got = 0;
  if (!::ReadFile(in, buf, sizeof buf, &got, nullptr) || got == 0) return {Input::Closed, {}};
  return {Input::Data, std::string(buf, got)};
}

// Looks at the queued console input events: key presses become bytes and
// are taken; everything else (releases, focus, mouse, size changes) is
// removed so that it stops waking the wait.
Input takeEvents(HANDLE in, DWORD queued, bool wakeOnResize) {
  INPUT_RECORD recs[256];
  DWORD want = queued < 256 ? queued : 256, seen = 0;
  if (!PeekConsoleInputW(in, recs, want, &seen) || seen == 0) return {Input::Timeout, {}};
  DWORD taken = 0;
  if (!ReadConsoleInputW(in, recs, seen, &taken)) return {Input::Closed, {}};
  std::string bytes;
  bool resized = false;
  for (DWORD i = 0; i < taken; ++i) {
    if (recs[i].EventType == WINDOW_BUFFER_SIZE_EVENT) resized = true;
    if (recs[i].EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& k = recs[i].Event.KeyEvent;
    bytes += recordDecoder.Translate({k.bKeyDown != 0, k.wVirtualKeyCode,
                                      static_cast<char16_t>(k.uChar.UnicodeChar),
                                      k.dwControlKeyState, k.wRepeatCount});
  }
  if (!bytes.empty()) return {Input::Data, std::move(bytes)};
  if (resized && wakeOnResize) return {Input::Resized, {}};
  return {Input::Timeout, {}};
}

}  // namespace

void Setup() {
  HANDLE out = outHandle();
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode))
    SetConsoleMode(out, mode | kProcessedOutput | kVirtualTerminalProcessing);
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

bool InputIsTerminal() { return isConsole(inHandle()); }
bool OutputIsTerminal() { return isConsole(outHandle()); }

std::optional<std::pair<int, int>> WindowSize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(outHandle(), &info)) return std::nullopt;
  int cols = info.srWindow.Right - info.srWindow.Left + 1;
  int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (cols <= 0) return std::nullopt;
  return std::pair<int, int>(cols, rows > 0 ? rows : 24);
}

std::pair<int, int> CellPixels() {
  CONSOLE_FONT_INFOEX font{};
  font.cbSize = sizeof font;  // 84 bytes
  // The font of the current window, not of the largest possible one.
  if (!GetCurrentConsoleFontEx(outHandle(), FALSE, &font)) return {0, 0};
  if (font.dwFontSize.X <= 0 || font.dwFontSize.Y <= 0) return {0, 0};
  return {font.dwFontSize.X, font.dwFontSize.Y};
}

void Write(std::string_view text) {
  std::fflush(stdout);
  HANDLE out = outHandle();
  while (!text.empty()) {
    DWORD wrote = 0;
    DWORD chunk = text.size() > 65536 ? 65536 : static_cast<DWORD>(text.size());
    if (!::WriteFile(out, text.data(), chunk, &wrote, nullptr) || wrote == 0) return;
    text.remove_prefix(wrote);
  }
}

Status EnterRaw(bool) {
  if (rawDepth > 0) {
    ++rawDepth;
    return Ok();
  }
  HANDLE in = inHandle();
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return Error("input is not a terminal");
  savedMode = mode;
  if (!ctrlEvent) ctrlEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  pendingCtrlC = 0;
  rawActive = true;
  SetConsoleCtrlHandler(onControl, TRUE);
  // Size changes are asked for too, so that a waiting editor can redraw.
  DWORD raw = (mode & ~(kProcessedInput | kLineInput | kEchoInput)) | kVirtualTerminalInput |
              kWindowInput;
  if (!SetConsoleMode(in, raw)) {
    rawActive = false;
    SetConsoleCtrlHandler(onControl, FALSE);
    return Error("cannot set the terminal's input mode");
  }
  rawDepth = 1;
  return Ok();
}

void LeaveRaw() {
  if (rawDepth == 0 || --rawDepth > 0) return;
  SetConsoleMode(inHandle(), savedMode);
  rawActive = false;
  SetConsoleCtrlHandler(onControl, FALSE);
}

Input Read(std::chrono::nanoseconds timeout, bool wakeOnResize) {
  HANDLE in = inHandle();
  DWORD queued = 0;
  if (!GetNumberOfConsoleInputEvents(in, &queued)) return readFile(in);
  const bool limited = timeout.count() >= 0;
  const auto deadline = Clock::now() + (limited ? timeout : std::chrono::nanoseconds(0));
  for (;;) {
    if (int n = pendingCtrlC.exchange(0); n > 0) return {Input::Data, std::string(n, '\x03')};
    DWORD ms = INFINITE;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      ms = left.count() < 0 ? 0 : static_cast<DWORD>(left.count());
    }
    HANDLE handles[2] = {in, ctrlEvent};
    DWORD r = WaitForMultipleObjects(ctrlEvent ? 2 : 1, handles, FALSE, ms);
    if (r == WAIT_TIMEOUT) return {Input::Timeout, {}};
    if (r == WAIT_FAILED) return {Input::Closed, {}};
    if (r == WAIT_OBJECT_0) {
      if (!GetNumberOfConsoleInputEvents(in, &queued)) return readFile(in);
      if (queued > 0) {
        Input got = takeEvents(in, queued, wakeOnResize);
        if (got.kind != Input::Timeout) return got;
      }
    }
    if (limited && Clock::now() >= deadline) return {Input::Timeout, {}};
  }
}

std::optional<std::string> ReadPlainLine() {
  // Byte by byte, so that what follows the line stays for the next reader.
  HANDLE in = inHandle();
  std::string line;
  bool any = false;
  for (;;) {
    char c;
    DWORD got = 0;
    if (!::ReadFile(in, &c, 1, &got, nullptr) || got == 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!any) return std::nullopt;
  // A console in line mode ends its lines with CR LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace quoll::term::platform
