/*
 * Exercises the tokenizer, the command table, argument joining, username normalising and dispatch
 * through a running App. The Split and table tests call the functions directly. The dispatch tests
 * use the AppTest fixture, whose App a runs a line, whose out collects what was printed and whose
 * columns sets the terminal width. run turns a line's status into its error text, or an empty
 * string on success, so each case compares one string.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/app_testing.h"

namespace quoll::app {

// Each case pins one Split rule: a quote opens only at a word start with a closing match later, ''
// is one empty word, text after a closing quote joins that word, and empty input gives no words.
TEST(Split, QuotesBlanksAndTabs) {
  struct Case {
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {"a 'b c' d", {"a", "b c", "d"}},
      {"'a b'c", {"a bc"}},
      {"it's", {"it's"}},
      {"'x", {"'x"}},
      {"''", {""}},
      {"a\tb", {"a", "b"}},
      {"a \"b c\" d", {"a", "b c", "d"}},
      {"\"a b\"c", {"a bc"}},
      {"\"\"", {""}},
      {"  lots   of  blanks ", {"lots", "of", "blanks"}},
      {"back\\slash 'é 🍎'", {"back\\slash", "é 🍎"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Split(c.in), c.out);
  }
}

// Without quotes, the words are the runs between blanks and tabs, whatever
// the bytes (invalid UTF-8 included).
TEST(Split, WithoutQuotesCutsAtBlanksAndTabsOnly) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    if (i != '"' && i != '\'') all.push_back(static_cast<char>(i));
  // Rotating the 254 bytes by steps of 11 and inserting " x\t\t" puts blanks, tabs and invalid
  // sequences at many positions; the expected words are cut byte by byte.
  for (size_t n = 0; n < all.size(); n += 11) {
    std::string s = all.substr(n) + " x\t\t" + all.substr(0, n);
    SCOPED_TRACE(n);
    std::vector<std::string> want;
    std::string word;
    for (char ch : s) {
      if (ch == ' ' || ch == '\t') {
        if (!word.empty()) want.push_back(word);
        word.clear();
      } else {
        word += ch;
      }
    }
    if (!word.empty()) want.push_back(word);
    std::vector<std::string> got = Split(s);
    // Invalid bytes may come back replaced, but never move a word boundary.
    ASSERT_EQ(got.size(), want.size());
    for (const std::string& w : got) EXPECT_EQ(w.find_first_of(" \t"), std::string::npos);
  }
  // Neither quote has a later match, so both are literal and the four bytes stay one word.
  EXPECT_EQ(Split("'\xff\"\xc3").size(), 1u);
}

// Every name and alias leads to its row; a later row takes a word from an
// earlier one, which happens once only ("boost" is an alias of repost and the
// boost command). Every row can run and be listed or is deliberately hidden.
TEST(CommandTable, EveryWordFindsItsOwnRow) {
  // Rebuilds the index in table order with assignment, so the later row wins as in index(); shared
  // records any word met a second time.
  std::map<std::string_view, const Command*> index;
  std::set<std::string_view> shared;
  for (const Command& cmd : Commands()) {
    SCOPED_TRACE(cmd.Name);
    EXPECT_NE(cmd.Run, nullptr);
    EXPECT_EQ(cmd.Group.empty(), Hidden(cmd.Name));
    EXPECT_FALSE(cmd.Usage.empty());
    // Usages begin with the row's name, as help prints them after "quoll " or a slash.
    EXPECT_TRUE(cmd.Usage.starts_with(cmd.Name));
    std::vector<std::string_view> own = cmd.Aliases;
    own.push_back(cmd.Name);
    for (std::string_view w : own) {
      if (index.contains(w)) shared.insert(w);
      index[w] = &cmd;
    }
  }
  for (const auto& [w, cmd] : index) EXPECT_EQ(FindCommand(w), cmd) << w;
  EXPECT_EQ(shared, std::set<std::string_view>{"boost"});
}

TEST(CommandTable, AliasesAndCase) {
  struct Case {
    std::string word, name;
  } cases[] = {
      {"boost", "boost"}, {"rt", "repost"}, {"<3", "like"}, {"🍎", "badapple"}, {"?", "help"},
      {"h", "help"},      {":q", "quit"},   {"me", "whoami"}, {"bio", "edit"},  {"fl", "following"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const Command* cmd = FindCommand(c.word);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->Name, c.name);
  }
  // Lookup itself is case-sensitive; only dispatch lower-cases.
  EXPECT_EQ(FindCommand("LIKE"), nullptr);
  EXPECT_TRUE(Hidden("badapple"));
}

TEST(JoinArgs, QuotesOnlyMediaPathsWithBlanks) {
  EXPECT_EQ(joinArgs({"-m", "a b.png", "c"}), "-m \"a b.png\" c");
  EXPECT_EQ(joinArgs({"a b", "-m", "x.png"}), "a b -m x.png");
  EXPECT_EQ(joinArgs({"--media", "x\ty.png"}), "--media \"x\ty.png\"");
  EXPECT_EQ(joinArgs({"a b"}), "a b");
  EXPECT_EQ(joinArgs({"@bob", "hi", "--file", "my notes.txt"}), "@bob hi --file \"my notes.txt\"");
}

TEST(Username, Normalised) {
  EXPECT_EQ(username("  @Alice "), "alice");
  EXPECT_EQ(username("@@bob"), "@bob");
  EXPECT_EQ(username(""), "");
}

class DispatchTest : public testing::AppTest {
 protected:
  // An empty string means the line succeeded; otherwise the error's text is returned.
  std::string run(const std::string& line) {
    Status err = a->Run(line);
    return err ? err->text : "";
  }
};

// shell changes only the reply to a slashless unknown line; a tab after the command word is not a
// separator, and help reports unknown names as typed.
TEST_F(DispatchTest, LinesAndTheirErrors) {
  struct Case {
    bool shell;
    std::string line, err;
  } cases[] = {
      {false, "", ""},
      {false, "   ", ""},
      {false, "nosuchcommand", "unknown command \"nosuchcommand\" : /help lists them"},
      {false, "/ feed", "unknown command \"\" : /help lists them"},
      {false, "/feed\tfollowing", "unknown command \"feed\\tfollowing\" : /help lists them"},
      {false, "hello there", "unknown command \"hello\" : /help lists them"},
      {true, "hello there", "commands start with / : to post this, type /post hello there"},
      {true, "/hello there", "unknown command \"hello\" : /help lists them"},
      {true, "this line is fifty characters long, give or take!!",
       "commands start with / : to post this, type /post this line is fifty characters long, give…"},
      {false, "/QUIT", "quit"},
      {false, "Bye", "quit"},
      {true, "help like", ""},
      {false, "/help nosuch", "unknown command \"nosuch\""},
      {false, "help LIKE", "unknown command \"LIKE\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    a->shell = c.shell;
    EXPECT_EQ(run(c.line), c.err);
  }
}

// The four lines name like by name, by slashed name, by alias and through help's own aliases, and
// each must print the same entry.
TEST_F(DispatchTest, HelpEntryIsTheSameForNameAliasAndSlash) {
  a->S.Colors = false;
  std::string first;
  for (const char* line : {"help like", "help /like", "/h l", "? fav"}) {
    SCOPED_TRACE(line);
    out.clear();
    EXPECT_EQ(run(line), "");
    if (first.empty()) first = out;
    EXPECT_EQ(out, first);
  }
  EXPECT_EQ(first, "\n  quoll \x1b[1mlike <n>\x1b[22m\n  Like a post\n  also : l, fav, <3\n\n");
}

TEST_F(DispatchTest, HelpListingPadsUsagesAndShowsTheFooterOnlyInTheShell) {
  a->S.Colors = false;
  EXPECT_EQ(run("help"), "");
  // Help texts start in column 39: four blanks, the usage padded to 34 cells, one blank.
  EXPECT_NE(out.find("    quoll feed [following]" + std::string(13, ' ') + "Your feed"), std::string::npos) << out;
  EXPECT_EQ(out.find("badapple"), std::string::npos);
  EXPECT_EQ(out.find("Tab completes"), std::string::npos);
  // A usage of 34 cells or more is followed by exactly two blanks.
  EXPECT_NE(out.find("quoll download [media] <n> [folder] | download gif g2  Save"), std::string::npos);
  out.clear();
  a->shell = true;
  EXPECT_EQ(run("/help"), "");
  // In the shell the prefix is "/" instead of "quoll ", so the padding grows from 13 to 18 blanks
  // and the help column stays the same.
  EXPECT_NE(out.find("    /feed [following]" + std::string(18, ' ') + "Your feed"), std::string::npos) << out;
  EXPECT_NE(out.find("Tab completes, ↑ ↓ browse the history, Ctrl+D or /quit leaves"), std::string::npos);
}

TEST_F(DispatchTest, ArgumentsReachTheHandler) {
  // clear writes its sequence whatever follows; the call is still dispatched.
  EXPECT_EQ(run("/CLS now"), "");
  EXPECT_EQ(out, "\x1b[2J\x1b[3J\x1b[H");
}

// Each case sets the fixture's terminal columns and the configured Width, then checks both derived
// widths.
TEST_F(DispatchTest, WidthsFollowTheTerminal) {
  struct Case {
    int columns;
    int64_t width;
    int text, media;
  } cases[] = {
      {60, 0, 47, 49}, {200, 0, 72, 48}, {100, 300, 72, 90}, {15, 0, 2, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    columns = c.columns;
    a->session.Config.Width = c.width;
    EXPECT_EQ(a->textWidth(), c.text);
    EXPECT_EQ(a->mediaWidth(), c.media);
  }
}

}  // namespace quoll::app
