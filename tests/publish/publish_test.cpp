// The quoll program publishing against a quoll-server of its own: posts with
// media signed by this device, the badges readers see, scheduled posts,
// replies, quotes, corrections and the device list, as a user at a script
// would run them (no console).
#include <gtest/gtest.h>

#include <fstream>

#include "api/client.h"
#include "base/files.h"
#include "config/config.h"
#include "device/device.h"
#include "support/server.h"

namespace {

using quoll::api::Client;
using quoll::api::json;
using quoll::testing::RunProgram;
using quoll::testing::TempDir;
using quoll::testing::TestServer;
namespace fs = std::filesystem;

// Output without its colour and emphasis sequences.
std::string plain(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape byte followed by [ opens a candidate sequence; j then skips its digits and
    // semicolons.
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && (isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) ++j;
      // Only a run ending in m or K is dropped: i jumps to that letter and the loop's increment
      // passes it, so "\x1b[1;32mOK\x1b[0m" becomes "OK". An escape not so ended is copied as it
      // is.
      if (j < s.size() && (s[j] == 'm' || s[j] == 'K')) {
        i = j;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool has(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }

// A run of quoll with its output read without colours.
using Outcome = quoll::testing::Run;

// A user of the server with a data directory of their own.
struct Account {
  Client api;
  int64_t id = 0;
  std::string name;
  // Held through a unique_ptr, the directory stays the same when an Account is moved, as account()
  // and the assignments in SetUp do, and an Account cannot be copied.
  std::unique_ptr<TempDir> home = std::make_unique<TempDir>();
};

// Each test gets its own server and the accounts alice and bob; files_ holds the pictures and
// thread files the tests make.
class PublishIT : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << server_.error();
    alice_ = account("alice");
    bob_ = account("bob");
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_.log();
  }

  Account account(const std::string& name) {
    Account a;
    a.api = Client(server_.url(), "");
    a.name = name;
    auto s = a.api.Register(name, "password-" + name, "Name of " + name);
    EXPECT_TRUE(s) << (s ? "" : s.error().text);
    // On a failed registration the account keeps id 0 and its directory gets no config, so quoll
    // runs there logged out.
    if (!s) return a;
    a.api.Token = s->Token;
    a.id = s->User.ID;
    // The config carries the user id as well as the token; the stream is flushed and closed at the
    // end of the statement.
    std::ofstream(a.home->path() / "config.json")
        << json{{"server", server_.url()}, {"token", s->Token}, {"username", name}, {"user_id", a.id}}.dump();
    return a;
  }

  // quoll with the arguments, as `who`, standard input from a pipe.
  Outcome quoll(const Account& who, const std::vector<std::string>& args, std::string_view input = {}) {
    const char* bin = std::getenv("QUOLL_BIN");
    std::vector<std::string> argv = {bin ? bin : "quoll"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Started in the test's own working directory with the input piped in, quoll never has a
    // console, which decides the confirmations and empty texts below.
    auto run = RunProgram(argv,
                          {"QUOLL_HOME=" + who.home->path().string(), "QUOLL_SERVER=" + server_.url(),
                           "COLUMNS=100", "NO_COLOR=1", "TERM=xterm-256color"},
                          input);
    // stderr must stay empty on every run; messages are checked in out.
    EXPECT_EQ(run.err, "");
    run.out = plain(run.out);
    return run;
  }

  // This device's fingerprint in the account's data directory.
  std::string fingerprint(const Account& who) {
    // The keys are looked up by data directory, by the host that Config derives from the server
    // URL, and by user name. On failure the fingerprint is empty and the test has already failed.
    auto keys = quoll::device::Load(who.home->path(), quoll::config::Config{server_.url()}.Host(), who.name);
    EXPECT_TRUE(keys) << (keys ? "" : keys.error().text);
    return keys ? keys->Fingerprint() : "";
  }

  fs::path picture(const std::string& name, const std::string& size) {
    fs::path p = files_.path() / name;
    // ImageMagick's convert at /usr/bin draws a red-to-blue gradient of the given size, such as
    // 64x48; the extension of the name picks the format.
    auto made = RunProgram({"/usr/bin/convert", "-size", size, "gradient:red-blue", p.string()});
    EXPECT_EQ(made.status, 0) << made.err;
    return p;
  }

  std::vector<quoll::api::Post> postsOf(const std::string& name) {
    // Read through alice's session; false leaves replies out, which the tests rely on when they
    // count posts.
    auto page = alice_.api.UserPosts(name, std::nullopt, false);
    EXPECT_TRUE(page) << (page ? "" : page.error().text);
    return page ? page->Posts : std::vector<quoll::api::Post>{};
  }

  TestServer server_;
  TempDir files_;
  Account alice_, bob_;
};

TEST_F(PublishIT, PostsWithMediaAreSignedAndReadersSeeTheDevice) {
  // Two pictures in different formats and sizes, each given with its own -m.
  fs::path a = picture("a.png", "64x48"), b = picture("b.jpg", "32x32");
  auto r = quoll(alice_, {"post", "hello", "-m", a.string(), "-m", b.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  // Each upload: a progress line, erased ("\r" and the erase sequence that
  // plain() takes off), then its line.
  EXPECT_TRUE(has(r.out, "  uploading a.png (")) << r.out;
  EXPECT_TRUE(has(r.out, "…\r   ✓  a.png")) << r.out;
  EXPECT_TRUE(has(r.out, "  uploading b.jpg (")) << r.out;
  EXPECT_TRUE(has(r.out, "…\r   ✓  b.jpg")) << r.out;
  EXPECT_TRUE(has(r.out, "Posted http")) << r.out;
  const std::string fp = fingerprint(alice_);
  // A fingerprint has 16 characters; the badge shows the device name and the first 4 of them.
  ASSERT_EQ(fp.size(), 16u);
  const std::string badge = "⚿ linux " + fp.substr(0, 4);
  EXPECT_TRUE(has(r.out, badge)) << r.out;

  auto posts = postsOf("alice");
  ASSERT_EQ(posts.size(), 1u);
  ASSERT_EQ(posts[0].Media.size(), 2u);
  ASSERT_TRUE(posts[0].Signature);
  EXPECT_EQ(posts[0].Signature->Device, fp);
  // The first media keeps the order of the -m options and carries the SHA-256 of the local file.
  EXPECT_EQ(posts[0].Media[0].SHA256, *quoll::device::Sha256File(a));

  // Another reader sees the same badge and pins the device.
  r = quoll(bob_, {"user", "@alice"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, badge)) << r.out;
  // Reading the post stores bob's pins in a devices directory of his own.
  EXPECT_TRUE(fs::exists(bob_.home->path() / "devices")) << "the pins of the server";

  // The local media were archived.
  EXPECT_TRUE(fs::exists(alice_.home->path() / "archive"));
}

// A post published through the API rather than through quoll carries no signature, and bob's view
// of it shows no badge symbol at all.
TEST_F(PublishIT, PostsWithoutASignatureHaveNoBadge) {
  quoll::api::NewPost p;
  p.Text = "sent by another program";
  ASSERT_TRUE(alice_.api.Publish(p));
  auto r = quoll(bob_, {"user", "@alice"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "sent by another program")) << r.out;
  EXPECT_FALSE(has(r.out, "⚿")) << r.out;
}

TEST_F(PublishIT, ScheduledPostsPrintOnlyTheirTime) {
  auto r = quoll(alice_, {"post", "later", "--at", "+2h"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "   ✓  Scheduled for ")) << r.out;
  EXPECT_TRUE(has(r.out, "· /scheduled to see or cancel")) << r.out;
  EXPECT_FALSE(has(r.out, "[1]")) << "no card, no number";
  auto waiting = alice_.api.Scheduled();
  ASSERT_TRUE(waiting && waiting->size() == 1u);
  EXPECT_EQ((*waiting)[0].Text, "later");
  // Nothing is published before its time comes.
  EXPECT_TRUE(postsOf("alice").empty());

  // A time quoll cannot read is refused with status 1 and an example.
  r = quoll(alice_, {"post", "x", "--at", "someday"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "when ? --at 18:00")) << r.out;
}

TEST_F(PublishIT, RepliesQuotesAndCorrectionsAreSigned) {
  quoll::api::NewPost p;
  p.Text = "the question";
  auto first = bob_.api.Publish(p);
  ASSERT_TRUE(first && first->Post);
  const std::string id = "p" + std::to_string(first->Post->ID);
  const std::string badge = "⚿ linux " + fingerprint(alice_).substr(0, 4);

  // The C++ string holds a backslash and an n, as typed in a shell; quoll turns it into a line
  // break, as checked below.
  auto r = quoll(alice_, {"reply", id, "the\\nanswer"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Replied http")) << r.out;
  // Without a console, an empty quote is published as it is.
  r = quoll(alice_, {"quote", id});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Quoted http")) << r.out;
  // A reply with no text is refused, while the empty quote above went out.
  r = quoll(alice_, {"reply", id});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "nothing sent")) << r.out;

  auto posts = postsOf("alice");
  ASSERT_EQ(posts.size(), 1u) << "the reply is not among the posts";
  ASSERT_TRUE(posts[0].Quote);
  EXPECT_EQ(posts[0].Text, "");
  ASSERT_TRUE(posts[0].Signature);
  auto replies = alice_.api.UserPosts("alice", std::nullopt, true);
  ASSERT_TRUE(replies);
  const quoll::api::Post* reply = nullptr;
  // Only the reply has ReplyTo here, so the loop finds it whatever the order.
  for (const auto& q : replies->Posts)
    if (q.ReplyTo) reply = &q;
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Text, "the\nanswer");

  // The words after the id are joined with spaces into the new text, which is signed again: the
  // edit output and bob's thread both show alice's badge.
  r = quoll(alice_, {"edit", "p" + std::to_string(reply->ID), "the", "better", "answer"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Post edited")) << r.out;
  EXPECT_TRUE(has(r.out, badge)) << "the correction verifies: " << r.out;
  auto edited = alice_.api.Post(reply->ID);
  ASSERT_TRUE(edited && edited->Signature);
  EXPECT_EQ(edited->Text, "the better answer");
  EXPECT_TRUE(has(quoll(bob_, {"thread", id}).out, badge));
}

TEST_F(PublishIT, DevicesListThisDevice) {
  auto r = quoll(alice_, {"devices"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string fp = fingerprint(alice_);
  EXPECT_TRUE(has(r.out, "Devices of @alice")) << r.out;
  // The device list prints the fingerprint in groups of four, here the first two.
  EXPECT_TRUE(has(r.out, "⚿  linux  " + fp.substr(0, 4) + " " + fp.substr(4, 4))) << r.out;
  EXPECT_TRUE(has(r.out, "  this device")) << r.out;
  EXPECT_TRUE(has(r.out, "   since ")) << r.out;

  r = quoll(bob_, {"devices", "@alice"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "linux  " + fp.substr(0, 4))) << r.out;
  // Bob sees alice's device, but not marked as this device.
  EXPECT_FALSE(has(r.out, "this device")) << r.out;

  // Revoking asks first; without a console the answer is no.
  r = quoll(alice_, {"devices", "revoke", fp});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "kept")) << r.out;
  // Without a fingerprint, revoke prints its usage.
  r = quoll(alice_, {"devices", "revoke"});
  EXPECT_TRUE(has(r.out, "which device ? /devices revoke <fp>")) << r.out;
}

TEST_F(PublishIT, AMissingAttachmentOrGIFPublishesNothing) {
  auto r = quoll(alice_, {"attach", files_.path().string() + "/missing.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "cannot read ")) << r.out;
  r = quoll(alice_, {"post", "hi", "--gif", "cats"});  // this server has no GIFs
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "no GIF for \"cats\"")) << r.out;
  // Neither refusal left a post behind.
  EXPECT_TRUE(postsOf("alice").empty());
}

TEST_F(PublishIT, PollsAndVotes) {
  // The words of the command line are joined into one line, as typed in the
  // shell: the quotes that group the question are part of it.
  auto r = quoll(alice_, {"poll", "\"tabs or spaces ?\"", "tabs", "spaces", "--hours", "48"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Poll posted http")) << r.out;
  EXPECT_TRUE(has(r.out, "tabs")) << "the card shows the poll: " << r.out;
  auto posts = postsOf("alice");
  ASSERT_EQ(posts.size(), 1u);
  ASSERT_TRUE(posts[0].Poll);
  EXPECT_EQ(posts[0].Text, "tabs or spaces ?");
  EXPECT_NEAR(static_cast<double>(posts[0].Poll->Ends - posts[0].Created), 48 * 3600.0, 5);
  EXPECT_TRUE(has(quoll(bob_, {"user", "@alice"}).out, "⚿ linux")) << "the options are signed";
  const std::string id = "p" + std::to_string(posts[0].ID);

  // One option is too few for a poll. A vote needs an option number counted from 1, so 0, no
  // number and a word all get the same hint.
  struct Bad {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"poll", "\"one option\"", "only"}, "/poll \"tabs or spaces ?\" tabs spaces [--hours 24]"},
      {{"vote", id, "0"}, "which option ? /vote 3 1"},
      {{"vote", id}, "which option ? /vote 3 1"},
      {{"vote", id, "two"}, "which option ? /vote 3 1"},
  };
  for (const auto& b : bad) {
    // The trace names each case by its command and its last word.
    SCOPED_TRACE(b.args[0] + " " + b.args.back());
    r = quoll(bob_, b.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, b.error)) << r.out;
  }

  r = quoll(bob_, {"vote", id, "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "✓  Voted")) << r.out;
  auto voted = bob_.api.Post(posts[0].ID);
  ASSERT_TRUE(voted && voted->Poll);
  EXPECT_EQ(voted->Poll->Voted, 1) << "option 2 is sent as index 1";
  EXPECT_EQ(voted->Poll->Options[1].Votes, 1);
  r = quoll(bob_, {"vote", id, "1"});
  EXPECT_EQ(r.status, 1) << "one vote per user: " << r.out;

  // Without a number, the poll stays open a day.
  r = quoll(alice_, {"poll", "soon?", "yes", "no", "--hours", "soon"});
  ASSERT_EQ(r.status, 0) << r.out;
  posts = postsOf("alice");
  // Posts come newest first, so [0] is the new poll with its one-day end.
  ASSERT_TRUE(posts.size() == 2u && posts[0].Poll);
  EXPECT_NEAR(static_cast<double>(posts[0].Poll->Ends - posts[0].Created), 24 * 3600.0, 5);
}

TEST_F(PublishIT, ThreadsAreRepliesToThePostBefore) {
  const fs::path file = files_.path() / "thread.md";
  // There are two separators, a --- with spaces around it and a longer run of dashes; the blank
  // line after the first post is not part of its text.
  std::ofstream(file) << "the first\n\n  ---  \nthe second\n----------\nthe third\n";
  auto r = quoll(alice_, {"compose", "--file", file.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "posting the thread 3 / 3")) << r.out;
  EXPECT_TRUE(has(r.out, "Thread of 3 posts posted")) << r.out;
  EXPECT_TRUE(has(r.out, "── 1 reply ──")) << "the thread is shown: " << r.out;
  auto page = alice_.api.UserPosts("alice", std::nullopt, true);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->Posts.size(), 3u);  // newest first
  const auto& p = page->Posts;
  // The page lists newest first, so p[2] is the first post, which replies to nothing, and each
  // later post replies to the one before it.
  EXPECT_EQ(p[2].Text, "the first");
  EXPECT_FALSE(p[2].ReplyTo);
  ASSERT_TRUE(p[1].ReplyTo && p[0].ReplyTo);
  EXPECT_EQ(p[1].ReplyTo->ID, p[2].ID);
  EXPECT_EQ(p[0].ReplyTo->ID, p[1].ID);

  // The third of five fails: the two before it stay.
  r = quoll(bob_, {"compose", "one\\n---\\ntwo\\n---\\nthree -m missing.png\\n---\\nfour\\n---\\nfive"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "post 3 of 5 : cannot read missing.png")) << r.out;
  EXPECT_EQ(postsOf("bob").size(), 1u) << "two posts, the second a reply";

  // Refused before anything is published.
  std::string many;
  // 26 pieces, one over the 25 allowed.
  for (int i = 0; i < 26; ++i) many += "piece\n---\n";
  std::ofstream(file) << many;
  // Each case is refused before any post goes out: too many pieces, --at on a thread, only a
  // separator, and no text at all.
  struct Refused {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"compose", "--file", file.string()}, "25 posts at most in a thread"},
      {{"compose", "now\\n---\\nlater --at +2h"}, "a thread is published at once : --at works on single posts"},
      {{"compose", "---"}, "nothing to post"},
      {{"compose"}, "/compose --file thread.md, the posts split by a line ---"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    r = quoll(alice_, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, c.error)) << r.out;
  }
  // alice still has her 3 thread posts and nothing scheduled: none of the refused runs published
  // or scheduled anything.
  page = alice_.api.UserPosts("alice", std::nullopt, true);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Posts.size(), 3u);
  auto waiting = alice_.api.Scheduled();
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->empty());
}

TEST_F(PublishIT, ScheduledPostsAreListedAndCancelled) {
  auto r = quoll(alice_, {"scheduled"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Nothing scheduled. /post your text --at 18:00")) << r.out;
  ASSERT_EQ(quoll(alice_, {"post", "first later", "--at", "+2h"}).status, 0);
  ASSERT_EQ(quoll(alice_, {"post", "second later", "--at", "+3h"}).status, 0);
  auto waiting = alice_.api.Scheduled();
  ASSERT_TRUE(waiting && waiting->size() == 2u);
  // The ids of the two waiting posts, used below with and without the s.
  const int64_t one = (*waiting)[0].ID, two = (*waiting)[1].ID;

  r = quoll(alice_, {"scheduled"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "s" + std::to_string(one) + "   ")) << r.out;
  // Two hours less the seconds since it was posted: "in 1h", or "in 2h" when all ran within one second.
  EXPECT_TRUE(has(r.out, "  in 1h") || has(r.out, "  in 2h")) << r.out;
  EXPECT_TRUE(has(r.out, "first later")) << r.out;
  EXPECT_TRUE(has(r.out, "/scheduled cancel s" + std::to_string(one))) << r.out;

  // With or without its "s", the same post.
  r = quoll(alice_, {"scheduled", "cancel", std::to_string(one)});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "✓  Cancelled")) << r.out;
  r = quoll(alice_, {"scheduled", "cancel", "s" + std::to_string(two)});
  ASSERT_EQ(r.status, 0) << r.out;
  r = quoll(alice_, {"scheduled", "cancel", "s" + std::to_string(two)});
  EXPECT_EQ(r.status, 1) << "cancelled already: " << r.out;
  // A word that is no id gets the usage hint.
  r = quoll(alice_, {"scheduled", "cancel", "soon"});
  EXPECT_TRUE(has(r.out, "which one ? /scheduled cancel s3")) << r.out;
  waiting = alice_.api.Scheduled();
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->empty());
  // Cancelled posts were never published.
  EXPECT_TRUE(postsOf("alice").empty());
}

// Everything below the data directory, read whole: the database and its log.
std::string everything(const fs::path& dir) {
  std::string all;
  // Files that cannot be read add nothing; the bytes are joined only to search them for a text.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      if (auto bytes = quoll::ReadFile(e.path())) all += *bytes;
  return all;
}

TEST_F(PublishIT, DraftsAreSealedForTheDevicesOfTheAccount) {
  // A second machine of alice: its own data directory, the same session.
  Account laptop;
  laptop.api = alice_.api;
  laptop.id = alice_.id;
  laptop.name = "alice";
  // Only config.json is copied, not alice's keys, so the laptop counts as a second device of
  // alice, as the count of 2 below shows.
  fs::copy_file(alice_.home->path() / "config.json", laptop.home->path() / "config.json");

  auto r = quoll(alice_, {"drafts", "save", "an idea\\nto keep"});
  ASSERT_EQ(r.status, 0) << r.out;
  // With one device so far, the draft is sealed for alice's first directory only.
  EXPECT_TRUE(has(r.out, "Draft saved, sealed for 1 device")) << r.out;
  r = quoll(laptop, {"drafts"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The laptop lists the draft but cannot open it yet.
  EXPECT_TRUE(has(r.out, "not sealed for this device yet")) << r.out;
  r = quoll(alice_, {"drafts"});  // seals it for the laptop too
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "d1")) << r.out;
  EXPECT_TRUE(has(r.out, "an idea\n")) << "a typed \\n is a line break: " << r.out;
  r = quoll(laptop, {"drafts"});
  EXPECT_TRUE(has(r.out, "to keep")) << r.out;
  EXPECT_TRUE(has(r.out, "/drafts post d1 · /drafts rm d1")) << r.out;

  // A third device, revoked: no box for it.
  TempDir keys;
  // Keys made outside any data directory, registered as a third device and then revoked at once.
  auto phone = quoll::device::generate(keys.path() / "phone.json");
  ASSERT_FALSE(phone.err);
  ASSERT_TRUE(alice_.api.RegisterDevice(phone.keys.SignB64(), phone.keys.BoxB64(), "phone"));
  ASSERT_FALSE(alice_.api.RevokeDevice(phone.keys.Fingerprint()));
  fs::path photo = picture("photo.png", "16x16");
  r = quoll(laptop, {"drafts", "save", "with a picture -m " + photo.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  // The revoked phone is left out, which leaves 2 devices: alice's two directories.
  EXPECT_TRUE(has(r.out, "Draft saved, sealed for 2 devices")) << r.out;
  // A draft naming a missing picture is still saved; it fails only when posted.
  r = quoll(alice_, {"drafts", "save", "never -m " + (files_.path() / "missing.png").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(has(everything(server_.data()), "an idea")) << "the server holds no draft text";

  // A failed publication keeps the draft; a published one is deleted.
  r = quoll(alice_, {"drafts", "post", "d3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "cannot read ")) << r.out;
  // A bare 2 names d2, the draft with the picture; once published it is deleted, leaving 2 of the
  // 3 drafts.
  r = quoll(alice_, {"drafts", "post", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Posted http")) << r.out;
  auto posts = postsOf("alice");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Text, "with a picture");
  EXPECT_EQ(posts[0].Media.size(), 1u);
  EXPECT_TRUE(posts[0].Signature);
  auto left = alice_.api.Drafts();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->Drafts.size(), 2u);

  // With two drafts left, d0, d3 and a word all get the same hint.
  for (const char* bad : {"d0", "d3", "x"}) {
    r = quoll(alice_, {"drafts", "rm", bad});
    EXPECT_TRUE(has(r.out, "which draft ? /drafts lists them : d1, d2...")) << bad << r.out;
  }
  r = quoll(alice_, {"drafts", "rm", "d1"});
  EXPECT_TRUE(has(r.out, "Draft deleted")) << r.out;
  r = quoll(alice_, {"drafts", "save"});
  EXPECT_TRUE(has(r.out, "nothing saved")) << "no composer without a console: " << r.out;
}

}  // namespace
