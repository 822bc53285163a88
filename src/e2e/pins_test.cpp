/*
 * Tests the correspondents' key pins. A table of key events runs in order on one Pins, and the
 * file is reloaded after each event to prove that it was saved. Further tests cover Trust with
 * nothing to trust, keys that are not base64, lenient loading, and pins whose file cannot be
 * written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/files.h"
#include "e2e/e2e.h"
#include "e2e/e2e_testing.h"

namespace quoll::e2e {
namespace fs = std::filesystem;
using namespace testing;

namespace {

// K1 and K2 are the test-vector public keys from e2e_testing.h.
const std::string K1 = kAlicePublic, K2 = kBobPublic;
const std::string K3 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

}  // namespace

// Each row is one event of a correspondent's key as this device sees it, run
// on the pins left by the rows before; the file is read back after every row.
TEST(Pins, TheStatesOfACorrespondentsKey) {
  TempDir d;
  struct Row {
    const char* event;
    char op;  // 'c' Check, 't' Trust
    std::string key;
    bool changed;
    std::string previous;
    std::string trusted, pending;
    // Expected number of entries in Known after the row.
    size_t known;
  };
  const std::string fp1 = Fingerprint(K1), fp2 = Fingerprint(K2);
  // Known only grows on Trust: trusting the pending K2 makes 2, and trusting K3 makes 3.
  const Row rows[] = {
      {"first key is pinned", 'c', K1, false, "", K1, "", 1},
      {"same key again", 'c', K1, false, "", K1, "", 1},
      {"another key is reported and kept pending", 'c', K2, true, fp1, K1, K2, 1},
      {"still another key replaces the pending one", 'c', K3, true, fp1, K1, K3, 1},
      {"back to the trusted key: no report, pending stays", 'c', K1, false, "", K1, K3, 1},
      {"the pending key reported again", 'c', K2, true, fp1, K1, K2, 1},
      {"trust with no key takes the pending one", 't', "", false, "", K2, "", 2},
      {"a second empty trust changes nothing", 't', "", false, "", K2, "", 2},
      {"the new key is quiet now", 'c', K2, false, "", K2, "", 2},
      {"going back to the old key is a change again", 'c', K1, true, fp2, K2, K1, 2},
      {"trust a given key", 't', K3, false, "", K3, "", 3},
  };
  // No file exists yet, so the pins start empty.
  Pins pins = LoadPins(d.path(), "h");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.event);
    if (r.op == 'c') {
      auto [changed, previous] = pins.Check("bob", r.key);
      EXPECT_EQ(changed, r.changed);
      EXPECT_EQ(previous, r.previous);
    } else {
      pins.Trust("bob", r.key);
    }
    // A fresh load, so each expectation checks the file and not the in-memory pins.
    Pins saved = LoadPins(d.path(), "h");
    ASSERT_EQ(saved.Users.count("bob"), 1u);
    const Pin& p = saved.Users["bob"];
    EXPECT_EQ(p.Key, r.trusted);
    EXPECT_EQ(p.FP, Fingerprint(r.trusted));
    EXPECT_EQ(p.Pending, r.pending);
    EXPECT_EQ(p.Known.size(), r.known);
    // Whatever happens, the trusted key must also appear in Known under its own fingerprint.
    EXPECT_EQ(p.Known.at(p.FP), r.trusted);
    EXPECT_GT(p.Since, 0);
  }
  std::string text = *ReadFile(d.path() / "pins" / "h.json");
  EXPECT_EQ(text.rfind("{\n  \"users\": {\n    \"bob\": {", 0), 0u) << text;
  // The last row trusted K3 and cleared Pending, so Save left the field out.
  EXPECT_EQ(text.find("pending"), std::string::npos) << "left out when empty";
  struct stat st {};
  ::stat((d.path() / "pins" / "h.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Pins, TrustWithoutAPinOrAPendingKeySavesNothing) {
  TempDir d;
  Pins pins = LoadPins(d.path(), "h");
  // With no pin and no pending key, Trust writes no file.
  pins.Trust("nobody", "");
  EXPECT_FALSE(fs::exists(d.path() / "pins" / "h.json"));
  pins.Trust("ann", K1);
  EXPECT_EQ(LoadPins(d.path(), "h").Users["ann"].Key, K1);
}

TEST(Pins, AKeyThatIsNotBase64IsPinnedWithAnEmptyFingerprint) {
  TempDir d;
  Pins pins = LoadPins(d.path(), "h");
  // "not base64" is pinned under the empty fingerprint. A second, different non-base64 key matches
  // it and is not reported.
  EXPECT_FALSE(pins.Check("eve", "not base64").first);
  EXPECT_EQ(LoadPins(d.path(), "h").Users["eve"].FP, "");
  EXPECT_FALSE(pins.Check("eve", "also not base64").first) << "same empty fingerprint";
}

TEST(Pins, LoadingIsLenientAndSavingFailuresAreIgnored) {
  TempDir d;
  fs::path file = d.path() / "pins" / "h.json";
  // The folder exists so that each row's content can be written directly.
  fs::create_directories(file.parent_path());
  struct Row {
    const char* content;
    std::vector<std::string> users;
  };
  const Row rows[] = {
      {"{broken", {}},
      {"[]", {}},
      {R"({"users": 5})", {}},
      {R"({"users": {"ann": {"fp": 5, "key": "k", "known": {"x": 1, "y": "z"}}, "bob": 3, "cat": {}}})",
       {"ann", "cat"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.content);
    std::ofstream(file) << r.content;
    std::vector<std::string> users;
    for (const auto& [name, pin] : LoadPins(d.path(), "h").Users) users.push_back(name);
    EXPECT_EQ(users, r.users);
  }
  Pin ann = LoadPins(d.path(), "h").Users["ann"];
  EXPECT_EQ(ann.FP, "");
  EXPECT_EQ(ann.Key, "k");
  EXPECT_EQ(ann.Known, (std::map<std::string, std::string>{{"y", "z"}}));

  // Pins whose file cannot be written still answer in memory.
  std::ofstream(d.path() / "blocker") << "x";
  // The data directory is a regular file, so the pins folder can never be created.
  Pins stuck = LoadPins(d.path() / "blocker", "h");
  // Save reports the error, and a Status that tests true carries it.
  EXPECT_TRUE(stuck.Save());
  EXPECT_FALSE(stuck.Check("ann", K1).first);
  // Even with every save failing, the first key is pinned in memory and a different one is
  // reported.
  EXPECT_TRUE(stuck.Check("ann", K2).first);
}

}  // namespace quoll::e2e
