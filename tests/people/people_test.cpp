// The quoll program against a quoll-server of its own: profiles, follows,
// threads, notifications, trends and the post actions, as a user at a script
// would run them (no console).
#include <gtest/gtest.h>

#include <fstream>

#include "api/client.h"
#include "support/server.h"

namespace {

using quoll::api::Client;
using quoll::api::json;
using quoll::testing::RunProgram;
using quoll::testing::TempDir;
using quoll::testing::TestServer;

using quoll::testing::Plain;

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  // The search resumes one character past each hit, so overlapping matches are counted: "aaa"
  // searched for "aa" gives 2.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Where `what` stands in `s`; npos when it is not there.
size_t at(const std::string& s, const std::string& what) { return s.find(what); }

// A run of quoll with its output read without colours.
using Outcome = quoll::testing::Run;

// Each test gets its own server, home directory and two freshly registered users; server_ and
// home_ are built before SetUp runs, so the server URL and config path exist by the time users are
// registered.
class PeopleIT : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops SetUp before any registration when the server did not start, so no test runs against a
    // dead URL.
    ASSERT_TRUE(server_.ok()) << server_.error();
    alice_ = user("alice");
    bob_ = user("bob");
    // The client runs as alice, logged in.
    std::ofstream(home_.path() / "config.json")
        << json{{"server", server_.url()}, {"token", alice_.Token}, {"username", "alice"}}.dump();
  }
  // The server log is printed only for failed tests, to keep passing runs quiet.
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_.log();
  }

  // A failed registration is recorded but does not abort; the client comes back with an empty
  // token, so the test fails later at the first call that needs a login.
  Client user(const std::string& name) {
    Client c(server_.url(), "");
    auto s = c.Register(name, "password-" + name, "Name of " + name);
    EXPECT_TRUE(s) << (s ? "" : s.error().text);
    if (s) c.Token = s->Token;
    return c;
  }

  // Returns 0 when publishing failed or the answer held no post; callers pass that 0 on as an id.
  int64_t publish(const Client& c, const std::string& text, std::optional<int64_t> replyTo = std::nullopt) {
    quoll::api::NewPost p;
    p.Text = text;
    p.ReplyTo = replyTo;
    auto r = c.Publish(p);
    EXPECT_TRUE(r && r->Post) << (r ? "no post" : r.error().text);
    return r && r->Post ? r->Post->ID : 0;
  }

  // quoll with the arguments, as alice, standard input from a pipe.
  Outcome quoll(const std::vector<std::string>& args, std::string_view input = {}) {
    // QUOLL_BIN chooses the binary under test; without it "quoll" is looked up by name.
    const char* bin = std::getenv("QUOLL_BIN");
    std::vector<std::string> argv = {bin ? bin : "quoll"};
    argv.insert(argv.end(), args.begin(), args.end());
    // COLUMNS=100 fixes the width that the expected padding and wrapping in these tests depend on,
    // and QUOLL_HOME points the program at the config written in SetUp.
    auto run = RunProgram(argv,
                          {"QUOLL_HOME=" + home_.path().string(), "QUOLL_SERVER=" + server_.url(), "COLUMNS=100",
                           "NO_COLOR=1", "TERM=xterm-256color"},
                          input);
    // Every run, failing ones included, must keep stderr empty; the error messages the tests check
    // are read from standard output.
    EXPECT_EQ(run.err, "");
    run.out = Plain(run.out);
    return run;
  }

  TestServer server_;
  TempDir home_;
  Client alice_, bob_;
};

// Bob has three posts; the pinned one is shown once, in its own section above the newest post, and
// the list is numbered [1] to [3].
TEST_F(PeopleIT, ProfileShowsItsPinnedPostOnce) {
  publish(bob_, "an older post");
  int64_t pinned = publish(bob_, "the pinned one");
  publish(bob_, "the newest post");
  ASSERT_TRUE(bob_.UpdateProfile({{"pinned", pinned}}));

  auto r = quoll({"user", "@bob"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(at(r.out, "  Name of bob\n  @bob\n"), std::string::npos) << r.out;
  EXPECT_NE(at(r.out, "  3 posts     0 followers     0 following"), std::string::npos) << r.out;
  EXPECT_EQ(count(r.out, "the pinned one"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "Pinned"), 1u) << r.out;
  EXPECT_LT(at(r.out, "Pinned"), at(r.out, "the newest post"));
  EXPECT_NE(at(r.out, "[1]  Name of bob"), std::string::npos) << r.out;
  EXPECT_NE(at(r.out, "[3]  Name of bob"), std::string::npos) << r.out;
  // No [4] means the pinned post is not listed a second time under a number of its own.
  EXPECT_EQ(at(r.out, "[4]"), std::string::npos) << r.out;
}

// The numbers printed by one run are kept for the next: after the profile listing, "2" names the
// older post and "1" the newer.
TEST_F(PeopleIT, LikesEveryPostNamedUntilOneIsWrong) {
  int64_t older = publish(bob_, "an older post");
  int64_t newer = publish(bob_, "the newest post");
  ASSERT_EQ(quoll({"user", "@bob"}).status, 0);  // [1] newer, [2] older

  auto r = quoll({"like", "2"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "  ♥ liked [2] “an older post” · @bob\n");

  // A bad number ends the run with status 1, but only after the valid numbers before it have been
  // handled, each reported in the order given.
  r = quoll({"like", "2", "1", "99"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(at(r.out, "  ♥ liked (already) [2] “an older post” · @bob\n"
                      "  ♥ liked [1] “the newest post” · @bob\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(at(r.out, "no post [99] in the list on screen : /feed first, or give its id (1042)"), std::string::npos)
      << r.out;
  // The likes are confirmed on the server, not only in the printed output.
  for (int64_t id : {older, newer}) {
    auto p = alice_.Post(id);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->Viewer && p->Viewer->Liked) << id;
  }

  // Removing a repost that was never made is reported as "(already)", not as an error.
  r = quoll({"unrepost", "1"});
  EXPECT_EQ(r.out, "  ↻ repost removed (already) [1] “the newest post” · @bob\n");
  // With no post given the run fails and suggests a number, here 3.
  r = quoll({"like"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(at(r.out, "which post ? /like 3"), std::string::npos) << r.out;
}

// One like and one follow give alice exactly 2 unread notifications; listing them is what marks
// them read.
TEST_F(PeopleIT, NotificationsAreListedAndMarkedRead) {
  int64_t mine = publish(alice_, "something worth liking");
  ASSERT_TRUE(bob_.Toggle(mine, "like", true));
  ASSERT_TRUE(bob_.Follow("alice", true));
  auto me = alice_.Me();
  ASSERT_TRUE(me);
  ASSERT_EQ(me->Unread.Notifications, 2);

  auto r = quoll({"notifs"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(at(r.out, "Notifications"), std::string::npos) << r.out;
  EXPECT_NE(at(r.out, "  ● +  @bob followed you · now\n"), std::string::npos) << r.out;
  EXPECT_NE(at(r.out, "  ● ♥  @bob liked your post · now\n       “something worth liking” [1]\n"), std::string::npos)
      << r.out;
  me = alice_.Me();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->Unread.Notifications, 0);

  // Once they are read, the ● markers are gone and the lines keep their place with spaces.
  r = quoll({"notifs"});
  EXPECT_EQ(count(r.out, "●"), 0u) << r.out;
  EXPECT_NE(at(r.out, "    ♥  @bob liked your post"), std::string::npos) << r.out;
  // The excerpt's number names the post for the next command.
  EXPECT_EQ(quoll({"unlike", "1"}).out, "  ♡ unliked (already) [1] “something worth liking” · @alice\n");
}

// Stdin holds "n", yet the delete goes through: run from a pipe it asks nothing, so no "?" appears
// in the output.
TEST_F(PeopleIT, DeleteFromAScriptDoesNotAsk) {
  int64_t mine = publish(alice_, "a post to delete");
  auto r = quoll({"delete", "p" + std::to_string(mine)}, "n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(at(r.out, "Deleted"), std::string::npos) << r.out;
  EXPECT_EQ(at(r.out, "?"), std::string::npos) << r.out;
  auto p = alice_.Post(mine);
  // A deleted post may either be gone or come back marked Removed.
  EXPECT_TRUE(!p || p->Removed);

  // Deleting another user's post fails with status 1 and leaves the post in place.
  int64_t theirs = publish(bob_, "not alice's to delete");
  r = quoll({"delete", "p" + std::to_string(theirs)});
  EXPECT_EQ(r.status, 1) << r.out;
  auto still = alice_.Post(theirs);
  ASSERT_TRUE(still);
  EXPECT_FALSE(still->Removed);
}

// Asking for the middle post shows its parent above it, then the post itself, then its reply,
// numbered 1 to 3 from the top.
TEST_F(PeopleIT, ThreadShowsTheWayDownAndTheReplies) {
  int64_t root = publish(bob_, "the root of it");
  int64_t mid = publish(alice_, "an answer in the middle", root);
  publish(bob_, "a reply to the answer", mid);

  auto r = quoll({"thread", "p" + std::to_string(mid)});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> order = {"Thread", "[1]  Name of bob", "the root of it", "         │\n",
                                    "[2]  Name of alice", "replying to @bob", "an answer in the middle",
                                    "         ── 1 reply ──\n\n", "[3]  Name of bob", "a reply to the answer",
                                    "   /reply 2 <text> to answer\n"};
  // Each piece is searched from where the previous one began, so the pieces must appear in this
  // order.
  size_t last = 0;
  for (const std::string& piece : order) {
    size_t where = r.out.find(piece, last);
    ASSERT_NE(where, std::string::npos) << "missing or out of order: " << piece << "\n" << r.out;
    last = where;
  }
  // The "replying to" label appears only once in the whole thread.
  EXPECT_EQ(count(r.out, "replying to"), 1u) << r.out;

  // The numbers stay for the next command.
  EXPECT_EQ(quoll({"like", "3"}).out, "  ♥ liked [3] “a reply to the answer” · @bob\n");
}

// Trends rank tags by post count: #quollz has 3 posts from 2 people, #other has 1 post from 1
// person, and the singular forms are used for the counts of 1.
TEST_F(PeopleIT, TrendsAndFollowing) {
  publish(bob_, "one #quollz");
  publish(bob_, "two #quollz");
  publish(alice_, "three #quollz #other");

  auto r = quoll({"trends"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(at(r.out, "   ▍ Trending\n"), std::string::npos) << r.out;
  EXPECT_NE(at(r.out, "   1.  #quollz  3 posts · 2 people\n   2.  #other  1 post · 1 person\n\n"
                      "   /tag #quollz to read one\n"),
            std::string::npos)
      << r.out;

  r = quoll({"follow", "@bob"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(at(r.out, "You follow Name of bob @bob\n"), std::string::npos) << r.out;
  // "BOB" is matched without regard to case and is reported as already followed.
  EXPECT_NE(at(quoll({"follow", "BOB", "@nobody-here"}).out, "You already follow @bob\n"), std::string::npos);

  r = quoll({"followers", "@bob"});
  EXPECT_NE(at(r.out, "Followers of @bob"), std::string::npos) << r.out;
  EXPECT_NE(at(r.out, "         Name of alice  @alice  ·  0 followers\n"), std::string::npos) << r.out;
  r = quoll({"follows"});
  EXPECT_NE(at(r.out, "Followed by @alice"), std::string::npos) << r.out;
  EXPECT_NE(at(r.out, "Name of bob  @bob  ✓  ·  1 followers"), std::string::npos) << r.out;

  // Unfollow with no name fails with status 1 and points to the /follow form.
  r = quoll({"unfollow"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(at(r.out, "who ? /follow @name"), std::string::npos) << r.out;
  r = quoll({"unfollow", "@bob"});
  EXPECT_NE(at(r.out, "You unfollowed @bob"), std::string::npos) << r.out;
  EXPECT_NE(at(quoll({"unfollow", "@bob"}).out, "You were not following @bob"), std::string::npos);
  // After the unfollow, bob's follower list is empty.
  EXPECT_NE(at(quoll({"followers", "@bob"}).out, "Nobody yet."), std::string::npos);
}

}  // namespace
