/*
 * Drives Editor::ReadLine with scripted FakeConsole input and checks the line it returns, the
 * bytes it writes and the history it keeps, and checks DrawLine on its own. Each test builds a
 * fresh Editor and reads through `typed`, which checks that raw mode was left after every read.
 * Keys are given as raw terminal bytes, so each case also exercises the Keys decoder that turns
 * them into key codes. History tests work in a per-test temporary directory.
 */
#include "term/editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/text.h"
#include "term/script_test.h"

namespace quoll::term {
namespace {

namespace fs = std::filesystem;

// Reads one line from keys typed in one piece.
Result<std::string> typed(Editor& e, const std::string& keys, FakeConsole* con = nullptr) {
  // Built even when a console is passed in, but only used when `con` is null.
  FakeConsole local({{0, keys}});
  if (!con) con = &local;
  e.console = con;
  auto r = e.ReadLine("> ");
  // A non-zero count means ReadLine entered raw mode without leaving it again.
  EXPECT_EQ(con->raw, 0) << "raw mode left on";
  // `local` is destroyed on return, so leaving the editor pointing at it would leave a dangling
  // pointer for a later ReadLine.
  e.console = nullptr;
  return r;
}

// Each case gives the keys and the accepted line. For example, in "abc" two Ctrl+B keys move the
// cursor from 3 to 1, so X lands at index 1 and gives "aXbc". In the paste case, the CR LF and the
// lone CR inside the brackets both come out as "\n".
TEST(Editor, EditingKeys) {
  struct Case {
    const char* keys;
    const char* want;
  } cases[] = {
      {"abc\r", "abc"},
      {"abc\x02\x02X\r", "aXbc"},                // Ctrl+B is left
      {"abc\x01X\r", "Xabc"},                    // Ctrl+A
      {"abc\x01\x1b[F\x1b[DX\r", "abXc"},        // End, Left
      {"abc\x7f\x08\r", "a"},                    // both backspaces
      {"abc\x02\x02\x02\x1b[3~\r", "bc"},        // Delete
      {"abc\x01\x04\r", "bc"},                   // Ctrl+D on a non-empty line deletes
      {"abc\x1b[C\x1b[C\x06X\r", "abcX"},        // right stops at the end
      {"abc\x02\x02\x02\x02X\r", "Xabc"},        // left stops at 0
      {"one two  three\x17\r", "one two  "},     // Ctrl+W
      {"one two  three\x1b\x7f\x17\r", "one "},  // Alt+Backspace too
      {"one two\x1b" "b\x1b" "bX\r", "Xone two"},
      {"one  two\x01\x1b[1;5CX\r", "oneX  two"},
      {"one  two\x01\x1b" "f\x1b" "fX\r", "one  twoX"},
      {"abcd\x02\x02\x0b\r", "ab"},              // Ctrl+K
      {"abcd\x02\x02\x15\r", "cd"},              // Ctrl+U
      {"a\x1b[200~b\r\nc\rd\x1b[201~e\r", "ab\nc\nde"},
      {"\xc3\xa9\xe4\xb8\xad\x02x\r", "\xc3\xa9x\xe4\xb8\xad"},
      {"ab\x0c\x1b[2~c\r", "abc"},               // Ctrl+L and unknown keys change nothing
      {"   \r", "   "},
  };
  // A fresh Editor per case, so no history or queued keys carry over. The quoted keys name the
  // failing case.
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.keys));
    Editor e;
    auto got = typed(e, c.keys);
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(*got, c.want);
  }
}

// The ESC is the last byte of its chunk and 'c' comes in a later chunk. The decoder yields Escape
// by itself, and the editor ignores that key.
TEST(Editor, EscapeAloneDoesNothing) {
  Editor e;
  FakeConsole con({{0, "ab\x1b"}, {100, "c\r"}});
  auto got = typed(e, "", &con);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "abc");
}

// Up first recalls the newest entry, and extra Ups stop at the oldest. Going back down past the
// newest restores the line that was being typed. Ctrl+P and Ctrl+N decode to Up and Down, so Up
// then two Downs ends on the empty line.
TEST(Editor, HistoryRecall) {
  struct Case {
    const char* keys;
    const char* want;
  } cases[] = {
      {"\x1b[A\r", "second"},
      {"\x1b[A\x1b[A\x1b[A\r", "first"},
      {"typed\x1b[A\x1b[A\x1b[B\x1b[B\r", "typed"},  // back down to the saved line
      {"\x1b[AX\x1b[A\x1b[B\r", "second"},           // edits of a recalled entry are dropped
      {"\x1b[AX\r", "secondX"},
      {"\x10\x0e\x0e\r", ""},                        // Ctrl+P, Ctrl+N
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.keys));
    Editor e;
    e.History = {"first", "second"};
    auto got = typed(e, c.keys);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want);
    // Recalling and editing an entry must leave the stored entries untouched.
    EXPECT_EQ(e.History[0], "first");
    EXPECT_EQ(e.History[1], "second");
  }
}

// The directory is named after the test so tests never share a file. It is cleared first in case a
// failed run left files behind. The history file sits in a subdirectory that does not exist yet,
// so the editor has to create it.
class HistoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / (std::string("quoll-editor-") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    path = (dir / "sub" / "history").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // Returns a marker instead of an error, so a missing file shows up as a readable mismatch.
  std::string file() { return ReadFile(path).ok() ? *ReadFile(path) : "<missing>"; }

  fs::path dir;
  std::string path;
};

TEST_F(HistoryFile, RemembersAndAppends) {
  Editor e;
  e.LoadHistory(path);  // missing: empty history, file set
  EXPECT_TRUE(e.History.empty());
  // A repeated "a" right after "a" is stored once, while a later "a" is kept. A blank line and a
  // line dropped by Ctrl+C are not stored. The pasted newline is stored as a real newline in
  // memory and written as backslash-n, keeping one entry per file line.
  for (const char* line : {"a\r", "a\r", "b\r", "a\r", "  \r", "x\x03", "\x1b[200~p\r\nq\x1b[201~\r"})
    (void)typed(e, line);
  EXPECT_EQ(e.History, (std::vector<std::string>{"a", "b", "a", "p\nq"}));
  EXPECT_EQ(file(), "a\nb\na\np\\nq\n");
  // The file must be readable and writable by its owner alone, and the created directory must be
  // owner-only.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir / "sub").permissions() & fs::perms::all, fs::perms::owner_all);

  // A new editor reading the same file gets identical entries, so the escaped newline decodes
  // back.
  Editor again;
  again.LoadHistory(path);
  EXPECT_EQ(again.History, e.History);
}

TEST_F(HistoryFile, LoadsTheLast500) {
  std::string data;
  // Every seventh line ends in CR LF plus a blank line. The CR must be dropped and blank lines
  // skipped, or the count and the ends would shift. The last 500 of 600 entries run from cmd100 to
  // cmd599.
  for (int i = 0; i < 600; ++i) data += "cmd" + std::to_string(i) + (i % 7 == 0 ? "\r\n\n" : "\n");
  ASSERT_FALSE(WriteFileAtomic(path, data));
  Editor e;
  e.LoadHistory(path);
  ASSERT_EQ(e.History.size(), 500u);
  EXPECT_EQ(e.History.front(), "cmd100");
  EXPECT_EQ(e.History.back(), "cmd599");
}

// The file is only appended to: a damaged line must not cost the entries
// written after it.
TEST_F(HistoryFile, SkipsAnOverlongLine) {
  // The 70000-byte line is dropped, while the escaped newline in "two" still decodes.
  ASSERT_FALSE(WriteFileAtomic(path, "one\ntwo\\nlines\n" + std::string(70000, 'x') + "\nafter\n"));
  Editor e;
  e.LoadHistory(path);
  EXPECT_EQ(e.History, (std::vector<std::string>{"one", "two\nlines", "after"}));
}

TEST(Editor, Completion) {
  // Start 0 means each candidate replaces everything before the cursor.
  auto completer = [](const std::u32string& line, int cursor) {
    std::pair<std::vector<std::string>, int> out{{}, 0};
    std::string text = FromRunes(line.substr(0, static_cast<size_t>(cursor)));
    for (const char* c : {"/feed", "/follow", "/followers", "/\xc3\xa9t\xc3\xa9"})
      if (StartsWith(c, text)) out.first.push_back(c);
    return out;
  };
  // A single match is inserted with a trailing space ("/feed x"). Several matches insert their
  // common prefix "/follow", and a second Tab lists them dimmed. Text after the cursor (" tail")
  // is kept, and no match changes nothing.
  struct Case {
    const char* keys;
    const char* want;
    const char* listed;  // the listing written, if any
  } cases[] = {
      {"/fo\tX\r", "/followX", nullptr},
      {"/fo\t\t\r", "/follow", "\r\n\x1b[2m/follow  /followers\x1b[0m\r\n"},
      {"/fe\tx\r", "/feed x", nullptr},
      {"/\xc3\xa9\t!\r", "/\xc3\xa9t\xc3\xa9 !", nullptr},
      {"/fo tail\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\tX\r", "/followX tail", nullptr},
      {"/x\t\r", "/x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.keys));
    Editor e;
    e.Complete = completer;
    FakeConsole con({{0, c.keys}});
    auto got = typed(e, "", &con);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want);
    if (c.listed)
      EXPECT_NE(con.out.find(c.listed), std::string::npos) << Quote(con.out);
    else
      EXPECT_EQ(con.out.find("\x1b[2m"), std::string::npos);
  }
}

// Every way out returns an error, ends the output with a newline and the bracketed-paste-off
// sequence, and stores nothing in history. Ctrl+C also echoes ^C.
TEST(Editor, WaysOut) {
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    const Error* want;
    const char* ending;
  } cases[] = {
      {"Ctrl+C drops the line", {{0, "abc\x03"}}, &ErrInterrupted, "^C\r\n\x1b[?2004l"},
      {"Ctrl+D on an empty line", {{0, "\x04"}}, &ErrEOF, "\r\n\x1b[?2004l"},
      {"input ends", {{0, "abc"}}, &ErrEOF, "\r\n\x1b[?2004l"},
      {"input ends at once", {}, &ErrEOF, "\r\n\x1b[?2004l"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e;
    FakeConsole con(c.chunks);
    auto got = typed(e, "", &con);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(Is(got.status(), *c.want)) << got.error().text;
    EXPECT_TRUE(EndsWith(con.out, c.ending)) << Quote(con.out);
    EXPECT_TRUE(StartsWith(con.out, "\x1b[?2004h"));
    // A closed input must end the read, not be polled again.
    EXPECT_LE(con.in.reads, 4) << "kept reading a closed input";
    EXPECT_TRUE(e.History.empty());
  }
}

// Both lines arrive in one read. The decoder belongs to the Editor, so the second ReadLine pops
// the already-decoded keys without reading.
TEST(Editor, LinesTypedAheadReachTheNextRead) {
  Editor e;
  FakeConsole con({{0, "first\rsecond\r"}});
  e.console = &con;
  auto one = e.ReadLine("> ");
  int reads = con.in.reads;
  auto two = e.ReadLine("> ");
  ASSERT_TRUE(one.ok() && two.ok());
  EXPECT_EQ(*one, "first");
  EXPECT_EQ(*two, "second");
  EXPECT_EQ(con.in.reads, reads) << "the second line was already there";
}

// The console starts at 100 columns, and the Resized chunk makes it report 30.
TEST(Editor, RedrawsAtTheNewWidthAfterAResize) {
  Editor e;
  std::string line(60, 'x');
  FakeConsole con({{0, line}, {0, "", Input::Resized}, {0, "\r"}}, 100);
  con.resizeTo = 30;
  auto got = typed(e, "", &con);
  ASSERT_TRUE(got.ok());
  // After the resize the row shows only the last part: room 30 - 2 - 1.
  std::string narrow = "\r> " + std::string(26, 'x') + "\x1b[K\r\x1b[28C";
  // The cursor sits at the end, so 26 of the 60 x's are shown and the cursor moves 2 + 26 = 28
  // columns.
  EXPECT_NE(con.out.find(narrow), std::string::npos) << Quote(con.out);
}

// Keys that arrive together are applied first and drawn once: a long paste
// without brackets costs one draw, not one per key.
TEST(Editor, DrawsOncePerBatchOfKeys) {
  Editor e;
  std::string text(3000, 'x');
  FakeConsole con({{0, text}, {5, "yz\r"}});
  auto got = typed(e, "", &con);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, text + "yz");
  size_t draws = 0;
  // Each draw starts with a carriage return and the prompt, so counting those counts redraws.
  for (size_t at = con.out.find("\r> "); at != std::string::npos; at = con.out.find("\r> ", at + 1)) ++draws;
  EXPECT_LE(draws, 3u);  // the empty prompt, after the paste, and the line accepted
  EXPECT_NE(con.out.find("xyz\x1b[K"), std::string::npos) << "the accepted line is shown";
}

// With `terminal` false, the line comes from ReadPlainLine. The prompt is written bare, the
// trailing CR does not reach the result, and nothing is added to history. Once the plain lines run
// out, the next read reports ErrEOF.
TEST(Editor, PlainInputWhenNotATerminal) {
  Editor e;
  e.History = {"old"};
  FakeConsole con({});
  con.terminal = false;
  con.plain = {"typed\r"};
  auto got = typed(e, "", &con);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "typed");
  EXPECT_EQ(con.out, "> ");
  EXPECT_EQ(e.History.size(), 1u);
  auto end = typed(e, "", &con);
  EXPECT_TRUE(Is(end.status(), ErrEOF));
}

// Each row is a CR, the prompt, the visible text, erase-to-end, a CR, and then a move right to the
// cursor column. The move is left out when that column is 0. Wide characters take two cells: four
// are shown in 12 columns and the cursor lands at 2 + 4×2 = 10. A combining mark takes none, so
// the cursor after 4 code points is at column 2 + 2.
TEST(DrawLine, ScrollsToKeepTheCursorVisible) {
  std::string wide70 = "\x1b[1m" + std::string(70, 'p') + "\x1b[0m";
  struct Case {
    const char* name;
    std::string prompt;
    std::u32string line;
    size_t cursor;
    int cols;
    std::string want;
  } cases[] = {
      {"fits", "> ", U"hello", 5, 80, "\r> hello\x1b[K\r\x1b[7C"},
      {"cursor inside", "> ", U"hello", 1, 80, "\r> hello\x1b[K\r\x1b[3C"},
      {"empty prompt at column 0", "", U"", 0, 80, "\r\x1b[K\r"},
      {"line breaks shown as arrows", "> ", U"a\nb", 3, 80, "\r> a\u21b5b\x1b[K\r\x1b[5C"},
      {"controls made visible", "> ", U"a\tb\x1b", 4, 80, "\r> a\u2409b\u241b\x1b[K\r\x1b[6C"},
      {"wide prompt leaves a room of 10", wide70, std::u32string(30, U'z'), 30, 80,
       "\r" + wide70 + std::string(9, 'z') + "\x1b[K\r\x1b[79C"},
      {"long line, cursor at start", "> ", std::u32string(30, U'z'), 0, 20,
       "\r> " + std::string(17, 'z') + "\x1b[K\r\x1b[2C"},
      {"wide characters", "> ", U"\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d", 8, 12,
       "\r> \u4e2d\u4e2d\u4e2d\u4e2d\x1b[K\r\x1b[10C"},
      {"combining mark stays with its letter", "> ", U"e\u0301e\u0301", 4, 80,
       "\r> e\u0301e\u0301\x1b[K\r\x1b[4C"},
      // Only the part around the cursor of a very long line is measured; the
      // row is the same as for a short line ending the same way.
      {"very long line, cursor at the end", "> ", std::u32string(100000, U'y') + U"abc", 100003, 20,
       "\r> " + std::string(13, 'y') + "abc\x1b[K\r\x1b[18C"},
      {"very long line, cursor at the start", "> ", U"abc" + std::u32string(100000, U'y'), 0, 20,
       "\r> abc" + std::string(14, 'y') + "\x1b[K\r\x1b[2C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(DrawLine(c.prompt, c.line, c.cursor, c.cols)), Quote(c.want));
  }
}

}  // namespace
}  // namespace quoll::term
