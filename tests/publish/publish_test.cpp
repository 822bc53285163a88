// The quoll program publishing against a quoll-server of its own: posts with
// media signed by this device, the badges readers see, scheduled posts,
// replies, quotes, corrections and the device list, as a user at a script
// would run them (no console).
#include <gtest/gtest.h>

#include <fstream>

#include "api/client.h"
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
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && (isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) ++j;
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

struct Outcome {
  int status;
  std::string out;
};

// A user of the server with a data directory of their own.
struct Account {
  Client api;
  int64_t id = 0;
  std::string name;
  std::unique_ptr<TempDir> home = std::make_unique<TempDir>();
};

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
    if (!s) return a;
    a.api.Token = s->Token;
    a.id = s->User.ID;
    std::ofstream(a.home->path() / "config.json")
        << json{{"server", server_.url()}, {"token", s->Token}, {"username", name}, {"user_id", a.id}}.dump();
    return a;
  }

  // quoll with the arguments, as `who`, standard input from a pipe.
  Outcome quoll(const Account& who, const std::vector<std::string>& args, std::string_view input = {}) {
    const char* bin = std::getenv("QUOLL_BIN");
    std::vector<std::string> argv = {bin ? bin : "quoll"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = RunProgram(argv,
                          {"QUOLL_HOME=" + who.home->path().string(), "QUOLL_SERVER=" + server_.url(),
                           "COLUMNS=100", "NO_COLOR=1", "TERM=xterm-256color"},
                          input);
    EXPECT_EQ(run.err, "");
    return {run.status, plain(run.out)};
  }

  // This device's fingerprint in the account's data directory.
  std::string fingerprint(const Account& who) {
    auto keys = quoll::device::Load(who.home->path(), quoll::config::Config{server_.url()}.Host(), who.name);
    EXPECT_TRUE(keys) << (keys ? "" : keys.error().text);
    return keys ? keys->Fingerprint() : "";
  }

  fs::path picture(const std::string& name, const std::string& size) {
    fs::path p = files_.path() / name;
    auto made = RunProgram({"/usr/bin/convert", "-size", size, "gradient:red-blue", p.string()});
    EXPECT_EQ(made.status, 0) << made.err;
    return p;
  }

  std::vector<quoll::api::Post> postsOf(const std::string& name) {
    auto page = alice_.api.UserPosts(name, std::nullopt, false);
    EXPECT_TRUE(page) << (page ? "" : page.error().text);
    return page ? page->Posts : std::vector<quoll::api::Post>{};
  }

  TestServer server_;
  TempDir files_;
  Account alice_, bob_;
};

TEST_F(PublishIT, PostsWithMediaAreSignedAndReadersSeeTheDevice) {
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
  ASSERT_EQ(fp.size(), 16u);
  const std::string badge = "⚿ linux " + fp.substr(0, 4);
  EXPECT_TRUE(has(r.out, badge)) << r.out;

  auto posts = postsOf("alice");
  ASSERT_EQ(posts.size(), 1u);
  ASSERT_EQ(posts[0].Media.size(), 2u);
  ASSERT_TRUE(posts[0].Signature);
  EXPECT_EQ(posts[0].Signature->Device, fp);
  EXPECT_EQ(posts[0].Media[0].SHA256, *quoll::device::Sha256File(a));

  // Another reader sees the same badge and pins the device.
  r = quoll(bob_, {"user", "@alice"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, badge)) << r.out;
  EXPECT_TRUE(fs::exists(bob_.home->path() / "devices")) << "the pins of the server";

  // The local media were archived.
  EXPECT_TRUE(fs::exists(alice_.home->path() / "archive"));
}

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
  EXPECT_TRUE(postsOf("alice").empty());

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

  auto r = quoll(alice_, {"reply", id, "the\\nanswer"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Replied http")) << r.out;
  // Without a console, an empty quote is published as it is.
  r = quoll(alice_, {"quote", id});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Quoted http")) << r.out;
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
  for (const auto& q : replies->Posts)
    if (q.ReplyTo) reply = &q;
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Text, "the\nanswer");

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
  EXPECT_TRUE(has(r.out, "⚿  linux  " + fp.substr(0, 4) + " " + fp.substr(4, 4))) << r.out;
  EXPECT_TRUE(has(r.out, "  this device")) << r.out;
  EXPECT_TRUE(has(r.out, "   since ")) << r.out;

  r = quoll(bob_, {"devices", "@alice"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "linux  " + fp.substr(0, 4))) << r.out;
  EXPECT_FALSE(has(r.out, "this device")) << r.out;

  // Revoking asks first; without a console the answer is no.
  r = quoll(alice_, {"devices", "revoke", fp});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "kept")) << r.out;
  r = quoll(alice_, {"devices", "revoke"});
  EXPECT_TRUE(has(r.out, "which device ? /devices revoke <fp>")) << r.out;
}

TEST_F(PublishIT, AttachmentsAndGIFsNeedTheShellOrLaterWork) {
  auto r = quoll(alice_, {"attach", files_.path().string() + "/missing.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "cannot read ")) << r.out;
  r = quoll(alice_, {"post", "hi", "--gif", "cats"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "not available yet")) << r.out;
  EXPECT_TRUE(postsOf("alice").empty());
}

}  // namespace
