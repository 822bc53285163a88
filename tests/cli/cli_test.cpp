// Runs the built quoll program with arguments and checks what it prints and
// its exit status, with a fresh data directory and no terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/server.h"

namespace {
namespace fs = std::filesystem;
using quoll::testing::RunProgram;
using quoll::testing::TempDir;

class CLI : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("QUOLL_BIN");
    // Without a built program the test is skipped rather than failed.
    if (!bin || !fs::exists(bin)) GTEST_SKIP() << "QUOLL_BIN is not set";
    quoll = bin;
  }

  quoll::testing::Run run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{quoll};
    argv.insert(argv.end(), args.begin(), args.end());
    // Each run gets a data directory under its own temp dir and a server on port 1, which the
    // tests expect to be unreachable, so network commands fail at once with "cannot reach";
    // COLUMNS and NO_COLOR keep the layout and bytes fixed.
    return RunProgram(argv, {"QUOLL_HOME=" + (home.path() / "data").string(),
                             "QUOLL_SERVER=http://127.0.0.1:1", "COLUMNS=100", "NO_COLOR=1"});
  }

  std::string quoll;
  TempDir home;
};

TEST_F(CLI, VersionTouchesNothing) {
  for (auto args : std::vector<std::vector<std::string>>{{"-v"}, {"--version", "extra", "words"}}) {
    auto o = run(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "quoll 0.1.0\n");
  }
  // Only the program would create this directory, so its absence shows that neither -v nor
  // --version wrote anything.
  EXPECT_FALSE(fs::exists(home.path() / "data")) << "-v must not create the data directory";
}

TEST_F(CLI, ExitStatusesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the whole output, or a part of it after "~"
  } cases[] = {
      {{"quit"}, 0, ""},
      {{"/quit"}, 0, ""},
      {{"nosuchcommand"}, 1, "   ✗  unknown command \"nosuchcommand\" : /help lists them\n"},
      {{"help", "like"}, 0, "\n  quoll \x1b[1mlike <n>\x1b[22m\n  Like a post\n  also : l, fav, <3\n\n"},
      {{"help", "nosuch"}, 1, "   ✗  unknown command \"nosuch\"\n"},
      {{"-h", "post"}, 0, "~<n> is the number shown in front of a post"},
      {{}, 0, "~quoll feed [following]"},
      {{"feed"}, 1, "~cannot reach http://127.0.0.1:1"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    auto o = run(c.args);
    EXPECT_EQ(o.status, c.status);
    // A leading ~ turns the expectation into a substring search; an empty expectation is compared
    // whole.
    if (!c.out.empty() && c.out[0] == '~')
      EXPECT_NE(o.out.find(c.out.substr(1)), std::string::npos) << o.out;
    else
      EXPECT_EQ(o.out, c.out);
    // Even failing commands print their messages on stdout, so stderr stays empty.
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(CLI, HelpWithoutATerminalHasNoShellFooter) {
  auto o = run({});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.find("Tab completes"), std::string::npos);
  // Without a terminal, help names the program rather than the slash commands of the shell.
  EXPECT_EQ(o.out.find("/feed"), std::string::npos) << "one-shot help shows the program name";
}

}  // namespace
