/*
 * Checks the key decoder Keys against scripted input. ScriptReader hands over byte chunks after
 * virtual delays, Keys::Next turns them into Key values, and describe renders each key as a
 * string, so a whole run compares as one vector. The table covers escape timing, split UTF-8,
 * bracketed paste and control bytes. Further tests trace time limits with the reasons Why reports,
 * and a paste that arrives in many chunks.
 */
#include "term/keys.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "term/script_test.h"

namespace quoll::term {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// describe indexes this by k.Code, so the names have to follow KeyCode's order; runes and pastes
// are described before the lookup.
const char* kNames[] = {"Rune",  "Enter",    "Tab",       "Backspace", "Delete", "Left",
                        "Right", "Up",       "Down",      "Home",      "End",    "WordLeft",
                        "WordRight", "Escape", "CtrlA",   "CtrlC",     "CtrlD",  "CtrlE",
                        "CtrlK", "CtrlL",    "CtrlU",     "CtrlW",     "Paste",  "None"};

// A rune comes out as its UTF-8 in single quotes ('é'), a paste as "Paste" and its quoted text,
// and any other key by its name. The expectations below show that the quoted text has \r and \n
// escaped.
std::string describe(const Key& k) {
  if (k.Code == KeyRune) {
    std::string s;
    AppendRune(s, k.Rune);
    return "'" + s + "'";
  }
  if (k.Code == KeyPaste) return "Paste" + Quote(k.Text);
  return kNames[k.Code];
}

// Every key until the script is used up, with no time limit per key.
std::vector<std::string> decode(std::vector<Chunk> chunks) {
  ScriptReader in(std::move(chunks));
  Keys keys;
  std::vector<std::string> got;
  while (auto k = keys.Next(in, nanoseconds(-1))) got.push_back(describe(*k));
  // Once the script is used up, a negative timeout makes the reader report Closed, so any other
  // reason here means Next stopped early.
  EXPECT_EQ(keys.Why(), Input::Closed);
  return got;
}

struct Case {
  const char* name;
  std::vector<Chunk> chunks;
  std::vector<std::string> want;
};

TEST(Keys, DecodesChunksWithTheirTiming) {
  // Delays are milliseconds since the previous chunk was taken. 30 ms after a lone ESC still joins
  // "[A" into Up, but 50 ms does not. Resized chunks inside a paste or an escape sequence leave it
  // whole. Lone or invalid UTF-8 bytes give U+FFFD.
  const Case cases[] = {
      {"lone escape", {{0, "\x1b"}}, {"Escape"}},
      {"escape then [A within the wait", {{0, "\x1b"}, {30, "[A"}}, {"Up"}},
      {"escape then [A too late", {{0, "\x1b"}, {50, "[A"}}, {"Escape", "'['", "'A'"}},
      {"CR LF in one chunk", {{0, "\r\n"}}, {"Enter"}},
      {"LF CR", {{0, "\n\r"}}, {"Enter", "Enter"}},
      {"split two-byte character", {{0, "\xc3"}, {10, "\xa9"}}, {"'é'"}},
      {"three-byte character in three chunks", {{0, "\xe2"}, {10, "\x82"}, {10, "\xac"}}, {"'€'"}},
      {"lead byte alone", {{0, "\xc3"}}, {"'\xEF\xBF\xBD'"}},
      {"lead byte then late continuation", {{0, "\xc3"}, {60, "a"}}, {"'\xEF\xBF\xBD'", "'a'"}},
      {"invalid second byte", {{0, "\xe0\x80"}}, {"'\xEF\xBF\xBD'", "'\xEF\xBF\xBD'"}},
      {"bracketed paste", {{0, "\x1b[200~a\r\nb\x1b[201~x"}}, {"Paste\"a\\r\\nb\"", "'x'"}},
      {"paste in pieces, end marker split",
       {{0, "\x1b[20"}, {5, "0~one "}, {5, "two\x1b[2"}, {5, "01~"}},
       {"Paste\"one two\""}},
      {"paste without its end", {{0, "\x1b[200~abc"}, {20, "def"}}, {"Paste\"abcdef\""}},
      {"paste end never comes, then typing", {{0, "\x1b[200~abc"}, {100, "x"}}, {"Paste\"abc\"", "'x'"}},
      {"resize during a paste",
       {{0, "\x1b[200~/one\r"}, {5, "", Input::Resized}, {5, "/two\r\x1b[201~"}},
       {"Paste\"/one\\r/two\\r\""}},
      {"resize inside an escape sequence", {{0, "\x1b["}, {5, "", Input::Resized}, {5, "A"}}, {"Up"}},
      {"insert and page up give nothing", {{0, "\x1b[2~\x1b[5~a"}}, {"'a'"}},
      {"unknown CSI and a late device answer", {{0, "\x1b[?62;4c\x1b[6;20;10tz"}}, {"'z'"}},
      {"unfinished CSI", {{0, "\x1b[12"}, {80, "q"}}, {"'q'"}},
      {"cursor keys", {{0, "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD"}},
       {"Up", "Down", "Right", "Left", "Up", "Left"}},
      {"ctrl and alt arrows", {{0, "\x1b[1;5C\x1b[1;3D\x1b[1;5A\x1b[1;2C"}},
       {"WordRight", "WordLeft", "Up", "Right"}},
      {"home, end, delete",
       {{0, "\x1b[H\x1b[F\x1b[1~\x1b[7~\x1b[4~\x1b[8~\x1b[3~\x1bOH"}},
       {"Home", "End", "Home", "Home", "End", "End", "Delete", "Home"}},
      {"alt keys", {{0, "\x1b" "b\x1b" "f\x1b\x7f\x1bx"}}, {"WordLeft", "WordRight", "CtrlW", "Escape", "'x'"}},
      {"control bytes",
       {{0, std::string("\x01\x02\x03\x04\x05\x06\x08\t\x0b\x0c\x0e\x10\x15\x17\x7f\x00\x1f", 17)}},
       {"CtrlA", "Left", "CtrlC", "CtrlD", "CtrlE", "Right", "Backspace", "Tab",
        "CtrlK", "CtrlL", "Down", "Up", "CtrlU", "CtrlW", "Backspace"}},
      {"typed ahead after a trailing escape", {{0, "a\x1b"}, {10, "[B"}}, {"'a'", "Down"}},
      {"wide and combined characters", {{0, "中e\xcc\x81"}}, {"'中'", "'e'", "'\xcc\x81'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.chunks), c.want);
  }
}

TEST(Keys, TimeLimitAndReasons) {
  // The read with 50 ms gets Timeout, and the reader counts those 50 ms as waited. The 100 ms
  // delay then has 50 ms left, so the read with 60 ms gets "x".
  ScriptReader in({{100, "x"}, {0, "", Input::Resized}});
  Keys keys;
  EXPECT_FALSE(keys.Next(in, milliseconds(50)));
  EXPECT_EQ(keys.Why(), Input::Timeout);
  auto k = keys.Next(in, milliseconds(60));
  ASSERT_TRUE(k);
  EXPECT_EQ(k->Rune, U'x');
  // The Resized chunk has no delay and ends Next without a key. After it the script is empty, so a
  // negative timeout gives Closed.
  EXPECT_FALSE(keys.Next(in, nanoseconds(-1)));
  EXPECT_EQ(keys.Why(), Input::Resized);
  EXPECT_FALSE(keys.Next(in, nanoseconds(-1)));
  EXPECT_EQ(keys.Why(), Input::Closed);
}

// The paste is 300 parts of 100 letters plus an ESC, 30300 bytes in all. Each ESC is followed by
// the next part's letter, such as "\x1bb", which would be Alt+b outside a paste; here it stays
// text. The end marker still closes the paste, so "!" comes as its own key.
TEST(Keys, LongPasteArrivingInManyChunks) {
  std::vector<Chunk> chunks{{0, "\x1b[200~"}};
  std::string text;
  for (int i = 0; i < 300; ++i) {
    std::string part = std::string(100, static_cast<char>('a' + i % 26)) + "\x1b";
    chunks.push_back({1, part});
    text += part;
  }
  chunks.push_back({1, "\x1b[201~!"});
  auto got = decode(chunks);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "Paste" + Quote(text));
  EXPECT_EQ(got[1], "'!'");
}

}  // namespace
}  // namespace quoll::term
