/*
 * Tests the direct-message helpers: takeFiles and isImage against tables of inputs, and
 * openContent and open against messages really sealed between four key pairs on one App. Each
 * table runs in a loop under SCOPED_TRACE, so a failure names its case.
 */
#include "app/dm.h"

#include "api/records.h"
#include "app/app_testing.h"

namespace quoll::app {
namespace {

using quoll::testing::Plain;

// Each case gives the input, the rest expected and the paths expected in order.
TEST(TakeFiles, OptionsOutOfTheText) {
  struct Case {
    std::string in, rest;
    std::vector<std::string> paths;
  } cases[] = {
      {"hello --file a.pdf --file b.png", "hello", {"a.pdf", "b.png"}},
      {"--file \"my notes.txt\" hi there", "hi there", {"my notes.txt"}},
      {"a --file 'b c' d", "a d", {"b c"}},
      {"a\t--file\tx.txt", "a", {"x.txt"}},
      {"see --file \"open x", "see x", {"open"}},  // an unclosed quote is part of the word, then trimmed
      {"x--file a.txt", "x--file a.txt", {}},      // only at the start or after white space
      {"ends with --file", "ends with --file", {}},
      {"--files a.txt", "--files a.txt", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto [rest, paths] = takeFiles(c.in);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(paths, c.paths);
  }
}

TEST(IsImage, ByExtensionInAnyCase) {
  for (const char* yes : {"a.PNG", "b.jpg", "c.Jpeg", "d.gif", "dir\\e.jpg"}) EXPECT_TRUE(isImage(yes)) << yes;
  // Only the base name after the last separator and its last dot decide, so "a.gif.txt" and
  // "pic.png/readme" are refused.
  for (const char* no : {"a.gif.txt", "pic.png/readme", "noext", "png", "a.webp"}) EXPECT_FALSE(isImage(no)) << no;
}

// Which key opens a message, and the note shown when none does. Ann (id 1)
// reads her conversation with bob (id 2) on this device.
class OpenContentTest : public testing::AppTest {
 protected:
  void SetUp() override {
    // Makes the App's own user id 1, so ann's messages count as mine.
    AppTest::SetUp();
    a->session.Config.UserID = 1;
  }
  // Seals text and files from one pair to another and fills both fingerprints on the message; ann
  // is 1 and bob 2, the recipient being whichever is not the sender.
  api::Message sealed(const e2e::KeyPair& from, const e2e::KeyPair& to, int64_t sender, const std::string& text,
                      const std::vector<e2e::FileRef>& files = {}) {
    auto box = from.SealContent(text, files, to.PublicB64());
    EXPECT_TRUE(box);
    api::Message m;
    m.Sender = sender;
    m.Recipient = sender == 1 ? 2 : 1;
    m.Box = box->Box;
    m.Nonce = box->Nonce;
    m.SenderFP = from.Fingerprint();
    m.RecipientFP = to.Fingerprint();
    return m;
  }
  // A new pair, its file kept out of the App's way.
  e2e::KeyPair fresh(const std::string& name) { return e2e::Generate(keyDir.path(), "test", name).first; }
  testing::TempDir keyDir;
  // ann is this device, annElsewhere her other device, bob his current key and bobBefore his
  // earlier one; their files all go to keyDir.
  e2e::KeyPair ann = fresh("ann"), annElsewhere = fresh("ann2"), bob = fresh("bob"), bobBefore = fresh("bob2");
};

TEST_F(OpenContentTest, KeyOrNote) {
  e2e::Pins pinned;  // bob's earlier key was trusted once
  pinned.Users["bob"].Known[bobBefore.Fingerprint()] = bobBefore.PublicB64();
  api::Message tampered = sealed(bob, ann, 2, "hi");
  // Flips one character of the box, always to a different one, so it no longer opens.
  tampered.Box[3] = tampered.Box[3] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    api::Message m;
    e2e::Pins pins;
    std::string text, note;
  } cases[] = {
      {"from bob, his current key", sealed(bob, ann, 2, "hello ann"), {}, "hello ann", ""},
      {"mine, opened with his key", sealed(ann, bob, 1, "hello bob"), {}, "hello bob", ""},
      {"his earlier key, still known", sealed(bobBefore, ann, 2, "old times"), pinned, "old times", ""},
      {"his earlier key, never pinned", sealed(bobBefore, ann, 2, "lost"), {}, "",
       "⚿  sealed with an older key of @bob"},
      {"to my other device", sealed(bob, annElsewhere, 2, "elsewhere"), {}, "",
       "⚿  sealed for another of your devices"},
      {"mine from my other device", sealed(annElsewhere, bob, 1, "elsewhere"), {}, "",
       "⚿  sealed for another of your devices"},
      {"a box that does not open", tampered, {}, "", "⚿  cannot be decrypted with this device key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case opens with ann's pair and bob's current key; only the message and the pins vary.
    Opened o = openContent(*a, c.m, ann, c.pins, "bob", bob.PublicB64());
    EXPECT_EQ(Plain(o.Note), c.note);
    EXPECT_EQ(o.Content ? o.Content->Text : "", c.text);
  }
}

TEST_F(OpenContentTest, Preview) {
  // Two empty references: only their count shows in the preview.
  std::vector<e2e::FileRef> two(2);
  struct Case {
    api::Message m;
    int width;
    std::string shown;
  } cases[] = {
      {sealed(bob, ann, 2, "line one\nline two"), 50, "line one line two"},
      {sealed(bob, ann, 2, "see these", two), 50, "see these ⛓ 2 files"},
      {sealed(bob, ann, 2, "", {two[0]}), 50, "⛓ 1 file"},
      {sealed(bob, ann, 2, "a rather long text", two), 12, "a rather lo…"},
      {sealed(bob, annElsewhere, 2, "x"), 50, "⚿  sealed for another of your devices"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(Plain(open(*a, c.m, ann, {}, "bob", bob.PublicB64(), c.width)), c.shown);
  }
}

}  // namespace
}  // namespace quoll::app
