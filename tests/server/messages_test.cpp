// quoll-server's direct messages over real HTTP: message keys, who may write
// to whom, sealed messages and files, conversations and their unread counts,
// and a database that never holds a plaintext.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/client.h"
#include "e2e/e2e.h"
#include "support/answers.h"
#include "support/server.h"

namespace {

using quoll::Result;
using quoll::api::Client;
using quoll::e2e::KeyPair;
using quoll::testing::codeOf;
using quoll::testing::statusOf;
using quoll::testing::TempDir;
using quoll::testing::why;
using quoll::testing::TestServer;

// One account with its session and its messages key.
struct Person {
  // The name is used both to address messages and to look up the key, so it must match the
  // registered username.
  std::string name;
  Client client;
  KeyPair keys;
};

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_.log();
  }

  // A new account; its key is made in a data directory of its own and published.
  Person person(const std::string& name, bool publish = true) {
    // Registers the account and makes its key pair under the shared temp directory, keyed by the
    // name. Publishing is optional so a test can have a user without a key. The fingerprint the
    // server returns must equal the one computed locally.
    Person p{name, Client(server_.url(), ""), {}};
    auto s = p.client.Register(name, "password-" + name, "");
    EXPECT_TRUE(s) << why(s);
    if (s) p.client.Token = s->Token;
    // Only the key pair, the first element of what Generate returns, is kept.
    p.keys = quoll::e2e::Generate(home_.path(), "h", name).first;
    if (publish) {
      auto fp = p.client.PublishKey(p.keys.PublicB64());
      EXPECT_TRUE(fp) << why(fp);
      EXPECT_EQ(fp ? *fp : "", p.keys.Fingerprint());
    }
    return p;
  }

  // Seals a text (and file references) from one person for another and sends it.
  Result<quoll::api::Message> send(const Person& from, const Person& to, const std::string& text,
                                   const std::vector<quoll::e2e::FileRef>& files = {}) {
    // The text is sealed to the recipient's public key, and a sealing error is returned before any
    // request is made. Both fingerprints travel with the box so the server can compare them with
    // the keys it holds.
    auto box = from.keys.SealContent(text, files, to.keys.PublicB64());
    if (!box) return box.error();
    return from.client.SendMessage(to.name, box->Box, box->Nonce, from.keys.Fingerprint(), to.keys.Fingerprint());
  }

  // Opens a message with the reader's private key and the other side's public key. A failure
  // becomes "<reason>" so it shows in an EXPECT_EQ diff instead of stopping the test.
  std::string opened(const Person& reader, const Person& other, const quoll::api::Message& m) {
    auto c = reader.keys.OpenContent(m.Box, m.Nonce, other.keys.PublicB64());
    return c ? c->Text : "<" + c.error().text + ">";
  }

  TestServer server_;
  TempDir home_;
};

TEST_F(MessagesTest, KeysArePublishedAndWritingNeedsAFollowOrAnEarlierMessage) {
  Person ann = person("ann"), bob = person("bob"), cat = person("cat", false);

  // A user without a published key is found, with empty key fields, rather than being a 404.
  auto none = ann.client.Key("cat");
  ASSERT_TRUE(none) << why(none);
  EXPECT_EQ(none->Key, "");
  EXPECT_EQ(none->KeyFP, "");
  // Text that is not a valid key is refused with 422.
  EXPECT_EQ(statusOf(cat.client.PublishKey("not a key")), 422);
  EXPECT_EQ(statusOf(cat.client.PublishKey("AAAA")), 422);
  EXPECT_EQ(statusOf(Client(server_.url(), "").Key("ann")), 401);
  EXPECT_EQ(statusOf(ann.client.Key("nobody")), 404);

  // A leading '@' and a different case still resolve to "ann".
  auto key = bob.client.Key("@Ann");
  ASSERT_TRUE(key) << why(key);
  EXPECT_EQ(key->User.Username, "ann");
  EXPECT_EQ(key->Key, ann.keys.PublicB64());
  EXPECT_EQ(key->KeyFP, ann.keys.Fingerprint());
  // bob cannot write yet because ann does not follow him.
  EXPECT_FALSE(key->CanWrite);
  auto profile = bob.client.User("ann");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->Key, ann.keys.PublicB64());
  EXPECT_EQ(ann.client.Me()->User.KeyFP, ann.keys.Fingerprint());

  // bob may not write to ann until she follows him.
  auto refused = send(bob, ann, "hello");
  EXPECT_EQ(statusOf(refused), 403);
  EXPECT_EQ(why(refused), "@ann does not follow you : you can write once they follow you or write to you");
  // Sealed file uploads follow the same rule as messages.
  EXPECT_EQ(statusOf(bob.client.UploadFile("ann", std::string(100, 'x'))), 403);
  ASSERT_TRUE(ann.client.Follow("bob", true));
  EXPECT_TRUE(bob.client.Key("ann")->CanWrite);
  // The streamed send runs only if the assertion fails, to show the reason.
  ASSERT_TRUE(send(bob, ann, "hello")) << why(send(bob, ann, "hello"));
  // Having been written to, ann may answer although bob does not follow her.
  EXPECT_TRUE(ann.client.Key("bob")->CanWrite);
  EXPECT_TRUE(send(ann, bob, "hi back"));

  // Looking up one's own key works, but writing to oneself is refused with 422.
  EXPECT_EQ(statusOf(ann.client.Key("ann")), 0);
  EXPECT_FALSE(ann.client.Key("ann")->CanWrite);
  EXPECT_EQ(statusOf(send(ann, ann, "me")), 422);
  // Once cat follows ann, ann may write to cat, but cat has no published key, so the send fails
  // with the "no_key" code.
  ASSERT_TRUE(cat.client.Follow("ann", true));
  auto nokey = send(ann, cat, "no key yet");
  EXPECT_EQ(statusOf(nokey), 409);
  EXPECT_EQ(codeOf(nokey), "no_key");
}

TEST_F(MessagesTest, AKeyThatChangedRefusesTheMessageAndNamesTheSendersKey) {
  Person ann = person("ann"), bob = person("bob");
  ASSERT_TRUE(ann.client.Follow("bob", true));
  KeyPair old = ann.keys;
  // ann makes a new key on another device.
  ann.keys = quoll::e2e::Generate(home_.path(), "h", "ann2").first;
  ASSERT_TRUE(ann.client.PublishKey(ann.keys.PublicB64()));

  // A copy of ann with the old keys lets bob seal for a key the server no longer holds. The
  // refusal names bob's key as sender_fp, so a client can tell which side changed.
  Person stale = ann;
  stale.keys = old;
  auto r = send(bob, stale, "sealed for the old key");
  EXPECT_EQ(statusOf(r), 409);
  ASSERT_EQ(codeOf(r), "key_changed");
  EXPECT_EQ(quoll::api::AsServerError(r.error())->Extra.value("sender_fp", ""), bob.keys.Fingerprint());

  // bob's own key moved to another device: the answer tells him which key the server holds.
  Person other = bob;
  other.keys = quoll::e2e::Generate(home_.path(), "h", "bob2").first;
  ASSERT_TRUE(bob.client.PublishKey(other.keys.PublicB64()));
  r = send(bob, ann, "from the device whose key was replaced");
  ASSERT_EQ(codeOf(r), "key_changed");
  EXPECT_EQ(quoll::api::AsServerError(r.error())->Extra.value("sender_fp", ""), other.keys.Fingerprint());
  EXPECT_TRUE(send(other, ann, "from the device of the current key"));

  // A box and nonce that are not valid encodings are refused with 422 even when both fingerprints
  // are current.
  auto bad = bob.client.SendMessage("ann", "AAAA", "short", other.keys.Fingerprint(), ann.keys.Fingerprint());
  EXPECT_EQ(statusOf(bad), 422);
}

TEST_F(MessagesTest, ConversationsFilesAndUnreadCounts) {
  Person ann = person("ann"), bob = person("bob"), cat = person("cat");
  ASSERT_TRUE(ann.client.Follow("bob", true));

  std::string content = "the contents of notes.txt\n";
  // SealFile gives the sealed bytes to upload (first) and the key that opens them (second). The
  // key only travels inside the sealed message, through the FileRef with name, size and hash.
  auto sealed = quoll::e2e::SealFile(content);
  ASSERT_TRUE(sealed);
  auto id = bob.client.UploadFile("ann", sealed->first);
  ASSERT_TRUE(id) << why(id);
  quoll::e2e::FileRef ref{*id, sealed->second, "notes.txt", static_cast<int64_t>(content.size()),
                          quoll::e2e::Sha256Hex(content)};
  auto first = send(bob, ann, "here are my notes", {ref});
  ASSERT_TRUE(first) << why(first);
  EXPECT_EQ(first->SenderFP, bob.keys.Fingerprint());
  EXPECT_EQ(first->RecipientFP, ann.keys.Fingerprint());
  ASSERT_TRUE(send(bob, ann, "second"));

  // Only the two correspondents can fetch the file; to anyone else it does not exist.
  EXPECT_EQ(*ann.client.DownloadFile(*id), sealed->first);
  EXPECT_EQ(*bob.client.DownloadFile(*id), sealed->first);
  // For a third user, an existing file gives the same 404 as an ID that does not exist.
  EXPECT_EQ(statusOf(cat.client.DownloadFile(*id)), 404);
  EXPECT_EQ(statusOf(cat.client.DownloadFile(*id + 100)), 404);
  EXPECT_EQ(statusOf(Client(server_.url(), "").DownloadFile(*id)), 401);
  // Too short a body, and an upload addressed to oneself, are refused with 422.
  EXPECT_EQ(statusOf(bob.client.UploadFile("ann", "short")), 422);
  EXPECT_EQ(statusOf(bob.client.UploadFile("bob", std::string(100, 'x'))), 422);

  EXPECT_EQ(ann.client.Me()->Unread.Messages, 2);
  auto inbox = ann.client.Inbox();
  ASSERT_TRUE(inbox) << why(inbox);
  EXPECT_EQ(inbox->Unread, 2);
  ASSERT_EQ(inbox->Conversations.size(), 1u);
  const auto& conv = inbox->Conversations[0];
  EXPECT_EQ(conv.With.Username, "bob");
  EXPECT_EQ(conv.With.Key, bob.keys.PublicB64());
  EXPECT_EQ(conv.Unread, 2);
  ASSERT_TRUE(conv.Last);
  EXPECT_EQ(opened(ann, bob, *conv.Last), "second");
  EXPECT_GT(conv.Updated, 0);

  auto history = ann.client.History("bob", std::nullopt);
  ASSERT_TRUE(history) << why(history);
  EXPECT_EQ(history->With.Username, "bob");
  EXPECT_TRUE(history->CanWrite);
  ASSERT_EQ(history->Messages.size(), 2u);
  // History lists messages newest first, so index 1 is the first message, the one with the file.
  EXPECT_EQ(opened(ann, bob, history->Messages[0]), "second") << "newest first";
  auto content1 = ann.keys.OpenContent(history->Messages[1].Box, history->Messages[1].Nonce, bob.keys.PublicB64());
  ASSERT_TRUE(content1);
  ASSERT_EQ(content1->Files.size(), 1u);
  // The file key comes out of the opened message; downloading and opening the file gives back the
  // original content.
  EXPECT_EQ(*quoll::e2e::OpenFile(*ann.client.DownloadFile(content1->Files[0].ID), content1->Files[0].Key),
            content);
  // Fetching the history cleared the unread count of the conversation and of the account.
  EXPECT_EQ(ann.client.Me()->Unread.Messages, 0) << "reading the conversation reads it";
  EXPECT_EQ(ann.client.Inbox()->Conversations[0].Unread, 0);

  ASSERT_TRUE(send(ann, bob, "thanks"));
  auto bobs = bob.client.Inbox();
  ASSERT_TRUE(bobs);
  EXPECT_EQ(bobs->Unread, 1);
  ASSERT_EQ(bobs->Conversations.size(), 1u);
  EXPECT_EQ(opened(bob, ann, *bobs->Conversations[0].Last), "thanks");
  EXPECT_EQ(bob.client.History("ann", std::nullopt)->Messages.size(), 3u);
  EXPECT_TRUE(cat.client.History("bob", std::nullopt)->Messages.empty()) << "others see none of it";
  EXPECT_TRUE(cat.client.Inbox()->Conversations.empty());
  // A conversation with oneself is refused with 422.
  EXPECT_EQ(statusOf(ann.client.History("ann", std::nullopt)), 422);
}

// Reads a whole file as bytes; a file that cannot be opened yields an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(MessagesTest, TheDatabaseHoldsNeitherTextsNorFileContents) {
  Person ann = person("ann"), bob = person("bob");
  ASSERT_TRUE(ann.client.Follow("bob", true));
  const std::string text = "plaintext marker 5f1c of the message";
  const std::string file = "file content marker 8d2e of the attachment";
  auto sealed = quoll::e2e::SealFile(file);
  auto id = bob.client.UploadFile("ann", sealed->first);
  ASSERT_TRUE(id);
  auto sent = send(bob, ann, text, {{*id, sealed->second, "secret-name.txt", 10, quoll::e2e::Sha256Hex(file)}});
  ASSERT_TRUE(sent) << why(sent);

  // The write-ahead log is included because recent writes may not yet be in the main database
  // file.
  std::string stored = slurp(server_.data() / "quoll.db") + slurp(server_.data() / "quoll.db-wal");
  EXPECT_NE(stored.find(sent->Box), std::string::npos) << "the box itself is stored";
  // The plaintext, the file content, the markers inside them, the file name and the file key must
  // all be absent; only the sealed box may appear.
  for (const std::string& secret : {text, file, std::string("marker"), std::string("secret-name"), sealed->second}) {
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
