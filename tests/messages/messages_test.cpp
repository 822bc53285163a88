// Direct messages, message keys and the media archive as users run them: the
// quoll program with a data directory per user (and per device) against a
// quoll-server of its own.
#include <gtest/gtest.h>

#include <fstream>

#include "api/client.h"
#include "archive/archive.h"
#include "base/files.h"
#include "e2e/e2e.h"
#include "render/image.h"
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

// True when the plain output contains `text` anywhere.
bool has(const Outcome& o, const std::string& text) { return o.out.find(text) != std::string::npos; }

// One user's device: a quoll data directory logged in to the account.
struct Device {
  // The account name; two devices of one user share it.
  std::string name;
  // The quoll data directory of this device; each device has its own, so one account can hold
  // different keys in two of them.
  TempDir home;
};

class MessagesIT : public ::testing::Test {
 protected:
  // server_ is a member, so each test starts with a fresh server and no accounts.
  void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }
  void TearDown() override {
    // On failure the whole server log goes to stderr to show what the server received.
    if (HasFailure()) std::cerr << "server log:\n" << server_.log();
  }

  // A new account; its session goes into the data directory of `d`.
  Client account(Device& d) {
    // Registers with the device name as username, a password derived from it and the display name
    // "Name of <name>", which the inbox lines below expect.
    Client c(server_.url(), "");
    auto s = c.Register(d.name, "password-" + d.name, "Name of " + d.name);
    EXPECT_TRUE(s) << (s ? "" : s.error().text);
    if (s) {
      // The returned client carries the new token, so the test can act as that user through the
      // API.
      c.Token = s->Token;
      logIn(d, *s);
    }
    return c;
  }
  void logIn(Device& d, const quoll::api::Session& s, const std::string& media = "auto") {
    // Writes config.json directly, logging the device in without running quoll; media defaults to
    // auto, and the picture test passes "ascii".
    std::ofstream(d.home.path() / "config.json") << json{{"server", server_.url()}, {"token", s.Token},
                                                          {"username", d.name}, {"user_id", s.User.ID},
                                                          {"media", media}}
                                                         .dump();
  }

  // quoll with the arguments on device `d`, in the directory work_, output plain.
  Outcome quoll(const Device& d, const std::vector<std::string>& args) {
    const char* bin = std::getenv("QUOLL_BIN");
    // env -C runs quoll inside work_, so relative paths such as "got" or "ann-key.json" resolve
    // there; QUOLL_BIN picks the built program, with "quoll" from PATH as the fallback.
    std::vector<std::string> argv = {"/usr/bin/env", "-C", work_.path().string(), bin ? bin : "quoll"};
    argv.insert(argv.end(), args.begin(), args.end());
    // TZ=UTC and a fixed width keep times and layout stable, TERM asks for colours that Plain
    // strips afterwards, and HOME is shared by every device, so Downloads/quoll is one folder for
    // all users.
    auto run = RunProgram(argv, {"QUOLL_HOME=" + d.home.path().string(), "QUOLL_SERVER=" + server_.url(),
                                 "COLUMNS=100", "TERM=xterm-256color", "TZ=UTC", "HOME=" + home_.path().string()});
    // Every run must keep stderr empty, failures included: they report on stdout with status 1.
    EXPECT_EQ(run.err, "");
    run.out = Plain(run.out);
    return run;
  }

  TestServer server_;
  TempDir work_, home_;
};

TEST_F(MessagesIT, AFileSentSealedIsReadAndSavedAndAnswered) {
  // Four accounts: ann follows only bob, carol gets a key but no follow, and dave never makes a
  // key.
  Device ann{"ann"}, bob{"bob"}, carol{"carol"}, dave{"dave"};
  Client annAPI = account(ann);
  account(bob);
  account(carol);
  account(dave);
  // ann following bob is what lets bob write to ann.
  ASSERT_TRUE(annAPI.Follow("bob", true));

  // The first use makes the key, publishes it and keeps it 0600.
  auto shown = quoll(ann, {"keys"});
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_TRUE(has(shown, "  your key on this device ")) << shown.out;
  fs::path keyDir = ann.home.path() / "keys";
  ASSERT_TRUE(fs::exists(keyDir)) << shown.out;
  EXPECT_EQ(ModeOf(keyDir), 0700u);
  for (const auto& f : fs::directory_iterator(keyDir)) EXPECT_EQ(ModeOf(f.path()), 0600u) << f.path();
  auto me = annAPI.Me();
  ASSERT_TRUE(me);
  // The published fingerprint has 32 characters, and keys shows it in Pretty form.
  EXPECT_EQ(me->User.KeyFP.size(), 32u);
  EXPECT_TRUE(has(shown, quoll::e2e::Pretty(me->User.KeyFP))) << shown.out;
  // carol gets a key too, so the refusal to write to her is about following, not a missing key.
  ASSERT_EQ(quoll(carol, {"keys"}).status, 0);

  // Every byte value, and a name with a blank given as one argument.
  std::string bytes;
  // 3000 bytes of i*7 mod 256: 7 shares no factor with 256, so every one of the 256 values
  // appears.
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  fs::path local = work_.path() / "my notes.bin";
  ASSERT_FALSE(quoll::WriteFileAtomic(local, bytes, 0644, 0755));
  // "@Ann" tests that names match without case, "ann\nsee" with its escaped \n that the text
  // breaks into two lines, and ":smile:" that shortcodes turn into emoji, as the inbox and
  // conversation lines below show.
  auto sent = quoll(bob, {"dm", "@Ann", "hello", "ann\\nsee", "this", ":smile:", "--file", local.string()});
  ASSERT_EQ(sent.status, 0) << sent.out;
  EXPECT_TRUE(has(sent, "  ✓ 🔒 sent to @ann\n")) << sent.out;

  auto inbox = quoll(ann, {"inbox"});
  ASSERT_EQ(inbox.status, 0) << inbox.out;
  // ●1 marks one unread message; the preview joins the lines into one and counts the attached
  // file.
  EXPECT_TRUE(has(inbox, "  ●1 Name of bob @bob  hello ann see this 😄 ⛓ 1 file · now\n")) << inbox.out;
  EXPECT_TRUE(has(inbox, "   /dm @name to open a conversation\n")) << inbox.out;
  // /dm with no name prints exactly the inbox.
  EXPECT_EQ(quoll(ann, {"dm"}).out, inbox.out);  // /dm alone is the inbox

  auto talk = quoll(ann, {"dm", "bob"});
  ASSERT_EQ(talk.status, 0) << talk.out;
  EXPECT_TRUE(has(talk, "🔒 @bob\n")) << talk.out;
  EXPECT_TRUE(has(talk, " · /keys verify @bob\n")) << talk.out;
  EXPECT_TRUE(has(talk, " @bob       hello ann\n")) << talk.out;
  // The second text line and the file line are indented under the first; f1 is the number /save
  // takes.
  EXPECT_TRUE(has(talk, "                   see this 😄\n"
                        "                   ⛓  my notes.bin · 2 KB  /save f1\n"))
      << talk.out;
  EXPECT_TRUE(has(talk, "   /dm @bob <text> to answer\n")) << talk.out;
  EXPECT_EQ(ModeOf(ann.home.path() / "files.json"), 0600u);
  // The message text must not appear in files.json.
  EXPECT_EQ(Slurp(ann.home.path() / "files.json").find("hello"), std::string::npos);

  // A later run saves f1 from files.json: the same bytes, readable by others.
  auto saved = quoll(ann, {"save", "f1", "got"});
  ASSERT_EQ(saved.status, 0) << saved.out;
  fs::path target = work_.path() / "got" / "my notes.bin";
  EXPECT_TRUE(has(saved, "Saved got/my notes.bin\n")) << saved.out;
  EXPECT_EQ(quoll::e2e::Sha256Hex(Slurp(target)), quoll::e2e::Sha256Hex(bytes));
  // The saved copy is 0644 even though files.json is 0600.
  EXPECT_EQ(ModeOf(target), 0644u);
  // Without a folder: Downloads/quoll in the home directory.
  ASSERT_EQ(quoll(ann, {"save", "1"}).status, 0);
  EXPECT_EQ(Slurp(home_.path() / "Downloads" / "quoll" / "my notes.bin"), bytes);
  // f2 does not exist, F1 in capitals is refused, f0 is below the first number and x is no number:
  // each gets the same hint and status 1.
  for (const char* which : {"f2", "F1", "f0", "x"}) {
    auto r = quoll(ann, {"save", which});
    EXPECT_EQ(r.status, 1) << which;
    EXPECT_TRUE(has(r, "which file ? open the conversation (/dm @name), then /save f1")) << which << r.out;
  }

  // Read now: no unread mark; the answer shows on both sides.
  inbox = quoll(ann, {"inbox"});
  EXPECT_TRUE(has(inbox, "     Name of bob @bob  hello ann see this 😄 ⛓ 1 file · now\n")) << inbox.out;
  ASSERT_EQ(quoll(ann, {"dm", "@bob", "thanks!"}).status, 0);
  // ann's own last message shows in her inbox after "you:".
  EXPECT_TRUE(has(quoll(ann, {"inbox"}), " @bob  you: thanks! · now\n"));
  talk = quoll(bob, {"dm", "ann"});
  EXPECT_TRUE(has(talk, " you        hello ann\n")) << talk.out;
  EXPECT_TRUE(has(talk, " @ann       thanks!\n")) << talk.out;

  // Each refusal must exit with status 1 and print its message somewhere in the output.
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  } refusals[] = {
      {{"dm", "@carol", "hi"}, "@carol does not follow you : you can write once they follow you or write to you"},
      {{"dm", "@dave", "hi"}, "@dave has no messages key yet : they need to log in with a recent Quoll"},
      {{"dm", "@ANN", "me"}, "you cannot write to yourself"},
      {{"dm", "@bob", "x", "--file", "missing.txt"}, "cannot read missing.txt"},
      {{"keys", "verify"}, "whose key ? /keys verify @name"},
      {{"keys", "verify", "@dave"}, "@dave has no messages key yet"},
      {{"keys", "export"}, "where ? /keys export quoll-key.json"},
      {{"keys", "reset"}, "kept"},  // no terminal: the question answers no
      {{"keys", "forget"}, "/keys, /keys verify @name, /keys trust @name, /keys export <file>, /keys import <file>, /keys reset"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.message);
    auto o = quoll(ann, r.args);
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(has(o, r.message)) << o.out;
  }
  // A conversation may be read even when one cannot write.
  talk = quoll(ann, {"dm", "@carol"});
  EXPECT_EQ(talk.status, 0) << talk.out;
  // Reading is allowed: the empty conversation shows how to write and why ann cannot write yet.
  EXPECT_TRUE(has(talk, "   No messages yet. /dm @carol <text>\n")) << talk.out;
  EXPECT_TRUE(has(talk, "   @carol does not follow you : you can answer once they write to you\n")) << talk.out;
}

TEST_F(MessagesIT, AChangedKeyStopsUntilTrustedAndOtherDevicesShowANote) {
  // bob and bobLaptop are one account in two data directories.
  Device ann{"ann"}, bob{"bob"}, bobLaptop{"bob"};
  Client annAPI = account(ann);
  Client bobAPI = account(bob);
  ASSERT_TRUE(annAPI.Follow("bob", true));
  ASSERT_EQ(quoll(ann, {"keys"}).status, 0);
  // bob's phone writes first, so its key is the one ann sees for bob before the change.
  ASSERT_EQ(quoll(bob, {"dm", "@ann", "from the phone"}).status, 0);
  auto verify = quoll(ann, {"keys", "verify", "@bob"});
  ASSERT_EQ(verify.status, 0) << verify.out;
  EXPECT_TRUE(has(verify, "Read them to each other (call, in person) : the same digits mean nobody is in the middle"));

  // Bob takes a new key on his laptop (a key file brought there).
  auto session = bobAPI.Login("bob", "password-bob");
  ASSERT_TRUE(session);
  logIn(bobLaptop, *session);
  TempDir elsewhere;
  // The laptop's key pair is generated outside any data directory, then exported to a file and
  // imported on bobLaptop; the second value is an error that must be empty.
  auto [laptopKey, saveErr] = quoll::e2e::Generate(elsewhere.path(), "x", "bob");
  ASSERT_FALSE(saveErr);
  fs::path keyFile = work_.path() / "bob-laptop.json";
  ASSERT_FALSE(laptopKey.Export(keyFile));
  auto imported = quoll(bobLaptop, {"keys", "import", keyFile.string()});
  ASSERT_EQ(imported.status, 0) << imported.out;
  // The short form is the first 16 characters of the fingerprint in Pretty form, then an ellipsis.
  const std::string newShort = quoll::e2e::Pretty(laptopKey.Fingerprint().substr(0, 16)) + " …";
  EXPECT_TRUE(has(imported, "Key imported : " + newShort)) << imported.out;
  auto sameKey = quoll(bobLaptop, {"keys"});
  EXPECT_TRUE(has(sameKey, quoll::e2e::Pretty(laptopKey.Fingerprint()))) << sameKey.out;

  // Reading and writing stop with the change until ann trusts the new key.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"dm", "@bob"}, {"dm", "@bob", "hi"}}) {
    auto r = quoll(ann, args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r, "⚠ the key of @bob changed (was ")) << r.out;
    EXPECT_TRUE(has(r, ", now " + newShort + "). New device, or someone in the middle ? Check it with them out of "
                                             "Quoll, then /keys trust @bob"))
        << r.out;
  }
  verify = quoll(ann, {"keys", "verify", "bob"});
  // verify reports that the key differs from the one seen before and says how to accept it.
  EXPECT_TRUE(has(verify, "This key is new : it was ")) << verify.out;
  EXPECT_TRUE(has(verify, "/keys trust @bob once you checked it")) << verify.out;
  auto trusted = quoll(ann, {"keys", "trust", "@bob"});
  ASSERT_EQ(trusted.status, 0) << trusted.out;
  EXPECT_TRUE(has(trusted, "You trust the key " + newShort + " of @bob")) << trusted.out;
  ASSERT_EQ(quoll(bobLaptop, {"dm", "@ann", "from the laptop"}).status, 0);

  // The phone's message, sealed with bob's earlier key, still opens for ann:
  // that key was trusted once.
  auto talk = quoll(ann, {"dm", "@bob"});
  ASSERT_EQ(talk.status, 0) << talk.out;
  EXPECT_TRUE(has(talk, " @bob       from the phone\n")) << talk.out;
  EXPECT_TRUE(has(talk, " @bob       from the laptop\n")) << talk.out;
  // On the phone, what the laptop sent is sealed for another device.
  talk = quoll(bob, {"dm", "@ann"});
  EXPECT_TRUE(has(talk, " you        from the phone\n")) << talk.out;
  EXPECT_TRUE(has(talk, " you        ⚿  sealed for another of your devices\n")) << talk.out;

  // The server refuses the phone's old key.
  auto r = quoll(bob, {"dm", "@ann", "still here"});
  EXPECT_EQ(r.status, 1);
  // The phone's key is no longer the one the server holds for bob, so writing from it is refused.
  EXPECT_TRUE(has(r, "the server holds the key of another of your devices : /keys reset to write from here")) << r.out;

  // An exported key imports on another device as the same pair.
  ASSERT_EQ(quoll(ann, {"keys", "export", "ann-key.json"}).status, 0);
  // Export writes the file relative to work_ and readable by its owner only.
  EXPECT_EQ(ModeOf(work_.path() / "ann-key.json"), 0600u);
  auto back = quoll::e2e::Import(work_.path() / "ann-key.json");
  ASSERT_TRUE(back);
  auto me = annAPI.Me();
  ASSERT_TRUE(me);
  // The imported fingerprint equals the one the server published for ann.
  EXPECT_EQ(back->Fingerprint(), me->User.KeyFP);
  // A file that is not a key changes nothing.
  ASSERT_FALSE(quoll::WriteFileAtomic(work_.path() / "junk.json", "[1, 2]", 0600, 0700));
  r = quoll(ann, {"keys", "import", "junk.json"});
  EXPECT_EQ(r.status, 1);
  // Importing a JSON file that is not a key fails with status 1.
  EXPECT_TRUE(has(r, "not a Quoll key file")) << r.out;
}

TEST_F(MessagesIT, AConversationShowsItsLastThreePictures) {
  Device ann{"ann"}, bob{"bob"};
  Client annAPI = account(ann);
  account(bob);
  ASSERT_TRUE(annAPI.Follow("bob", true));
  ASSERT_EQ(quoll(ann, {"keys"}).status, 0);
  // bob sends one message with five picture files; each --file name is relative to work_.
  std::vector<std::string> args = {"dm", "@ann", "five"};
  for (int i = 1; i <= 5; ++i) {
    // An 8x8 blank image encoded as PNG gives each file valid picture bytes.
    auto png = quoll::render::EncodePNG(quoll::render::Image::Blank(8, 8));
    ASSERT_TRUE(png);
    std::string name = "p" + std::to_string(i) + ".png";
    ASSERT_FALSE(quoll::WriteFileAtomic(work_.path() / name, *png, 0644, 0755));
    args.insert(args.end(), {"--file", name});
  }
  ASSERT_EQ(quoll(bob, args).status, 0);

  auto session = annAPI.Login("ann", "password-ann");
  ASSERT_TRUE(session);
  // ann's config is rewritten with a fresh session and the media setting "ascii".
  logIn(ann, *session, "ascii");
  auto talk = quoll(ann, {"dm", "@bob"});
  ASSERT_EQ(talk.status, 0) << talk.out;
  // The file line still lists every file, starting with p1.
  EXPECT_TRUE(has(talk, "⛓  p1.png · ")) << talk.out;
  // Only the last three pictures, p3 to p5, are shown: each name stands alone on a line indented
  // by nine spaces, with more lines below it.
  for (const char* shown : {"p3.png", "p4.png", "p5.png"})
    EXPECT_TRUE(has(talk, std::string("\n         ") + shown + "\n         ")) << shown << talk.out;
  for (const char* left : {"p1.png", "p2.png"})
    EXPECT_FALSE(has(talk, std::string("\n         ") + left + "\n")) << left << talk.out;
  // Shown pictures keep their order, oldest first.
  EXPECT_LT(talk.out.find("\n         p3.png\n"), talk.out.find("\n         p5.png\n"));
}

TEST_F(MessagesIT, ArchiveListsAndExportsWithThisDevicesKeyOnly) {
  Device ann{"ann"};
  account(ann);
  auto empty = quoll(ann, {"archive"});
  ASSERT_EQ(empty.status, 0) << empty.out;
  EXPECT_TRUE(has(empty, "   Nothing yet : the media you post are kept here, encrypted, even once they leave the server.\n"));

  ASSERT_FALSE(quoll::WriteFileAtomic(work_.path() / "photo.png", std::string(1500, 'p'), 0644, 0755));
  ASSERT_FALSE(quoll::WriteFileAtomic(work_.path() / "map.jpg", std::string(700, 'm'), 0644, 0755));
  const std::string host = "127.0.0.1_" + server_.url().substr(server_.url().rfind(':') + 1);
  const fs::path dir = ann.home.path();
  // Saves straight into ann's archive for post 41 with one file, without publishing a post.
  ASSERT_FALSE(quoll::archive::Save(dir, host, 41, "older post", {(work_.path() / "map.jpg").string()}));
  ASSERT_FALSE(quoll::archive::Save(dir, host, 42, "",
                                    {(work_.path() / "photo.png").string(), (work_.path() / "map.jpg").string()}));
  // The same second: the higher post id is the newer.
  auto listing = quoll(ann, {"archive"});
  ASSERT_EQ(listing.status, 0) << listing.out;
  // 1500 + 700 bytes show as 2 KB, and a post without text shows "(no text)".
  size_t newer = listing.out.find("         (no text)  #42\n         ▣  photo.png, map.jpg · 2 KB · ");
  size_t older = listing.out.find("         older post  #41\n         ▣  map.jpg · 700 B · ");
  EXPECT_NE(newer, std::string::npos) << listing.out;
  EXPECT_NE(older, std::string::npos) << listing.out;
  EXPECT_LT(newer, older) << listing.out;
  EXPECT_TRUE(has(listing, "   /archive export <folder> to get the files back\n")) << listing.out;

  // "Export" in capitals works too, and with no folder the files go to quoll-archive in work_.
  auto exported = quoll(ann, {"archive", "Export"});
  ASSERT_EQ(exported.status, 0) << exported.out;
  // Three files: two from post 42 and one from post 41, each named with its post id in front.
  EXPECT_TRUE(has(exported, "3 files written to quoll-archive\n")) << exported.out;
  EXPECT_EQ(Slurp(work_.path() / "quoll-archive" / "42-photo.png"), std::string(1500, 'p'));
  EXPECT_EQ(Slurp(work_.path() / "quoll-archive" / "41-map.jpg"), std::string(700, 'm'));

  // Another machine's key opens nothing; a damaged key is never replaced.
  ASSERT_FALSE(quoll::WriteFileAtomic(dir / "archive.key", std::string(32, 'k'), 0600, 0700));
  auto other = quoll(ann, {"archive", "export", "again"});
  EXPECT_EQ(other.status, 1);
  EXPECT_TRUE(has(other, "the archive key of this device does not open photo.png")) << other.out;
  ASSERT_FALSE(quoll::WriteFileAtomic(dir / "archive.key", "short", 0600, 0700));
  auto damaged = quoll(ann, {"archive", "export", "again"});
  EXPECT_EQ(damaged.status, 1);
  // A 5-byte key is reported as damaged along with its length.
  EXPECT_TRUE(has(damaged, "is damaged (5 bytes instead of 32)")) << damaged.out;
  // The damaged key file is left exactly as it was.
  EXPECT_EQ(Slurp(dir / "archive.key"), "short");
}

}  // namespace
