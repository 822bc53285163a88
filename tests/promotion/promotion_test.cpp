// Boosts and statistics as a user at a script runs them: the quoll program
// against a quoll-server of its own, the files it writes, and what the
// server then holds.
#include <gtest/gtest.h>

#include <fstream>

#include "api/client.h"
#include "base/files.h"
#include "support/server.h"

namespace {

namespace fs = std::filesystem;
using quoll::api::Client;
using quoll::api::json;
using quoll::testing::ModeOf;
using quoll::testing::Plain;
using quoll::testing::RunProgram;
using quoll::testing::Slurp;
using quoll::testing::TempDir;
using quoll::testing::TestServer;

// A run of quoll with its output read without colours.
using Outcome = quoll::testing::Run;

// Each test gets its own server and two freshly registered accounts, alice and bob, each with a
// data directory. Members are built in declaration order, so the server exists before SetUp logs
// anyone in, and SetUp replaces the empty clients.
class PromotionIT : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << server_.error();
    alice_ = login("alice", alice_home_);
    bob_ = login("bob", bob_home_);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_.log();
  }

  // A new account, and a quoll data directory logged in to it.
  Client login(const std::string& name, const TempDir& home) {
    Client c(server_.url(), "");
    auto s = c.Register(name, "password-" + name, "Name of " + name);
    // EXPECT, not ASSERT: ASSERT needs a void function. A failed registration still yields a
    // client and a config with an empty token, so the test goes on and fails at its own checks.
    EXPECT_TRUE(s) << (s ? "" : s.error().text);
    if (s) c.Token = s->Token;
    // With this config, any quoll run with QUOLL_HOME set to this directory acts as this user on
    // this server. The temporary stream is flushed and closed at the end of the statement, before
    // any run reads it.
    std::ofstream(home.path() / "config.json")
        << json{{"server", server_.url()}, {"token", c.Token}, {"username", name}}.dump();
    return c;
  }

  int64_t publish(const Client& c, const std::string& text) {
    quoll::api::NewPost p;
    p.Text = text;
    auto r = c.Publish(p);
    EXPECT_TRUE(r && r->Post) << (r ? "no post" : r.error().text);
    return r && r->Post ? r->Post->ID : 0;
  }

  // quoll with the arguments, with the data directory `home`, in the
  // directory `cwd` (where files are written by default); output plain.
  Outcome quoll(const TempDir& home, const std::vector<std::string>& args) {
    const char* bin = std::getenv("QUOLL_BIN");
    // QUOLL_BIN picks the binary, else quoll is looked up on PATH. env -C starts it inside work_,
    // which alice and bob share, so files written by default land where the tests read them with
    // Slurp and ModeOf.
    std::vector<std::string> argv = {"/usr/bin/env", "-C", work_.path().string(), bin ? bin : "quoll"};
    argv.insert(argv.end(), args.begin(), args.end());
    // COLUMNS fixes the width that the expected layouts assume, and TZ makes shown times UTC. TERM
    // announces a colour terminal, so Plain strips the colour sequences afterwards.
    auto run = RunProgram(argv, {"QUOLL_HOME=" + home.path().string(), "QUOLL_SERVER=" + server_.url(),
                                 "COLUMNS=100", "TERM=xterm-256color", "TZ=UTC"});
    // Every run, failing ones included, must leave stderr empty: quoll's error messages are
    // checked in out, alongside status 1.
    EXPECT_EQ(run.err, "");
    run.out = Plain(run.out);
    return run;
  }
  Outcome alice(const std::vector<std::string>& args) { return quoll(alice_home_, args); }
  Outcome bob(const std::vector<std::string>& args) { return quoll(bob_home_, args); }

  TestServer server_;
  TempDir alice_home_, bob_home_, work_;
  Client alice_{"", ""}, bob_{"", ""};
};

TEST_F(PromotionIT, BoostListExportAndTheLabelElsewhere) {
  publish(alice_, "an older post");
  publish(alice_, "boost this one");

  auto none = alice({"boosts"});
  ASSERT_EQ(none.status, 0) << none.out;
  EXPECT_NE(none.out.find("  Boosts\n\n\n"
                          "         3 left this month   0 bought\n"
                          "\n"
                          "   /boost <n> shows one of your posts to more people for 24 h, labelled « Boosted »\n"),
            std::string::npos)
      << none.out;
  // A bare boost, boosts with extra words, and boost LIST in capitals all print the same listing
  // as boosts.
  EXPECT_EQ(alice({"boost"}).out, none.out);
  EXPECT_EQ(alice({"boosts", "any", "words"}).out, none.out);
  EXPECT_EQ(alice({"boost", "LIST"}).out, none.out);

  // No listing has been shown in this data directory yet, so [3] names nothing: status 1 and a
  // hint.
  auto r = alice({"boost", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("no post [3] in the list on screen : /feed first, or give its id (1042)"), std::string::npos)
      << r.out;

  // Showing alice's profile numbers her posts, newest first, and the numbering outlives the run,
  // so the next run's [1] is "boost this one".
  ASSERT_EQ(alice({"user", "alice"}).status, 0);  // [1] the newest
  r = alice({"boost", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Boosted until "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" · 2 left this month, 0 bought\n"), std::string::npos) << r.out;
  // A second boost of the same post is refused; the API check below still finds 2 left and a
  // single boost.
  r = alice({"boost", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("is already boosted : /boosts shows how it does"), std::string::npos) << r.out;

  auto feed = bob({"feed"});
  ASSERT_EQ(feed.status, 0) << feed.out;
  EXPECT_NE(feed.out.find("Boosted\n"), std::string::npos) << feed.out;
  EXPECT_NE(feed.out.find("boost this one"), std::string::npos) << feed.out;

  auto list = alice_.Boosts();
  ASSERT_TRUE(list && list->Boosts.size() == 1u);
  const int64_t id = list->Boosts[0].ID;
  EXPECT_EQ(list->Quota.MonthlyLeft, 2);
  // Bob's feed counted as one impression, which the listing also shows as +1 views.
  EXPECT_EQ(list->Boosts[0].Impressions, 1);

  auto listing = alice({"boosts"});
  const std::string b = "b" + std::to_string(id);
  // A day less the seconds since the boost began: 23h, or 24h when all ran within one second.
  const std::string head = "         2 left this month   0 bought\n\n         " + b + "   running, ends in ";
  EXPECT_TRUE(listing.out.find(head + "23h   #") != std::string::npos ||
              listing.out.find(head + "24h   #") != std::string::npos)
      << listing.out;
  EXPECT_NE(listing.out.find("         boost this one\n"
                             "         1 impressions · +1 views · +0 likes · +0 reposts · +0 replies\n"),
            std::string::npos)
      << listing.out;
  EXPECT_NE(listing.out.find("   /boost export " + b + " to get it hour by hour (CSV)\n"), std::string::npos)
      << listing.out;

  // The CSV is the server's, stored as it is, readable by others, replacing
  // a file of the same name.
  auto held = alice_.BoostCSV(id);
  // Fetched straight from the server: quoll's file must equal it byte for byte.
  ASSERT_TRUE(held);
  r = alice({"boost", "export", b});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string name = "quoll-boost-" + std::to_string(id) + ".csv";
  EXPECT_NE(r.out.find("Boost numbers written to " + name + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(Slurp(work_.path() / name), *held);
  EXPECT_EQ(ModeOf(work_.path() / name), 0644u);
  { std::ofstream(work_.path() / "out.csv") << "an older file, longer than the new one" << std::string(4096, 'x'); }
  fs::permissions(work_.path() / "out.csv", fs::perms::owner_read | fs::perms::owner_write);
  r = alice({"boost", "CSV", std::to_string(id), "out.csv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Slurp(work_.path() / "out.csv"), *held);
  EXPECT_EQ(ModeOf(work_.path() / "out.csv"), 0644u);

  // A non-numeric id, no id, and a b with no digits all get the same usage hint and status 1;
  // lower-case csv reaches the same check.
  for (std::vector<std::string> bad : {std::vector<std::string>{"boost", "export", "bx"}, {"boost", "export"},
                                       {"boost", "csv", "b"}}) {
    r = alice(bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("which boost ? /boosts lists them : /boost export b3 [file.csv]"), std::string::npos)
        << r.out;
  }
  r = bob({"boost", "export", b});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("is not yours"), std::string::npos) << r.out;
}

TEST_F(PromotionIT, ViewsOfReadersBecomeTheAuthorsStats) {
  publish(alice_, "read me");
  publish(alice_, "and me, say \"please\"");
  ASSERT_EQ(bob({"feed"}).status, 0);  // reports both as viewed

  auto r = alice({"stats", "7"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Two views, one per post from bob's feed, over 2 posts and no reactions give 0.0 % engagement.
  // The seven-day bar line is flat but for its last bar, the day of these views.
  EXPECT_NE(r.out.find("▍ Stats · 7 days\n\n\n"
                       "         2       views         0       likes         0       reposts       \n"
                       "         0       replies       2       posts         0       new followers \n"
                       "\n"
                       "         engagement 0.0 % of the views\n"
                       "\n"
                       "         ▁▁▁▁▁▁█\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("▍ Your best posts\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[2]"), std::string::npos) << r.out;

  r = alice({"stats", "export", "7"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Stats of 7 days written to quoll-stats-7d.csv\n"), std::string::npos) << r.out;
  std::string csv = Slurp(work_.path() / "quoll-stats-7d.csv");
  EXPECT_EQ(ModeOf(work_.path() / "quoll-stats-7d.csv"), 0644u);
  // The days, the totals and the two best posts, each with its title line.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 7 + 3 + 2 + 2) << csv;
  EXPECT_NE(csv.find("\n,2,2,0,0,0,0,0\n"), std::string::npos) << csv;
  // The post text is written as a quoted field, its inner double quotes escaped with a backslash.
  EXPECT_NE(csv.find("\"and me, say \\\"please\\\"\","), std::string::npos) << csv;

  // The file name and the day count may come in either order; 90 days gives 1 + 90 + 3 + 2 + 2 =
  // 98 lines.
  r = alice({"stats", "export", "mine.csv", "90"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Stats of 90 days written to mine.csv\n"), std::string::npos) << r.out;
  csv = Slurp(work_.path() / "mine.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 90 + 3 + 2 + 2) << csv;

  // A period of 14 is shown as 30 days.
  r = alice({"stats", "14"});
  EXPECT_NE(r.out.find("▍ Stats · 30 days\n"), std::string::npos) << r.out;

  // A fresh directory has no config.json, so quoll runs logged out; the temporary TempDir lives
  // until the end of the statement, through the run.
  r = quoll(TempDir(), {"stats"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("you are not logged in : /login or /register first"), std::string::npos) << r.out;
}

}  // namespace
