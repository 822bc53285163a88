/*
 * Tests the key file and the text forms of keys, and defines the Pair and Fresh helpers declared
 * in e2e_testing.h. Each file test works in its own TempDir used as the data directory. The tests
 * check that fingerprints cover only strict base64, that Pretty groups characters, and that
 * decodeKey wants exactly 32 bytes. They also check that Generate writes a real X25519 pair with
 * the right file modes, that Load and Import report distinct errors, and that an exported pair
 * imports and saves the same on another data directory.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/files.h"
#include "e2e/e2e.h"
#include "e2e/e2e_testing.h"

namespace quoll::e2e {
namespace fs = std::filesystem;
using namespace testing;

namespace testing {

// A key that fails to decode leaves that half of the pair value-initialized, and no error is
// reported.
KeyPair Pair(const char* publicB64, const char* privateB64) {
  KeyPair k;
  auto pub = decodeKey(publicB64);
  auto priv = decodeKey(privateB64);
  if (pub) k.Public = *pub;
  if (priv) k.Private = *priv;
  return k;
}

KeyPair Fresh() {
  KeyPair k;
  // Calls sodium_init directly rather than sodiumReady. If it fails, the pair stays
  // value-initialized.
  if (sodium_init() >= 0) crypto_box_keypair(k.Public.data(), k.Private.data());
  return k;
}

}  // namespace testing

TEST(Fingerprint, IsTheStartOfTheKeysDigestAndEmptyForWhatIsNotBase64) {
  struct Row {
    std::string key, fp;
  };
  // Every rejected form maps to an empty fingerprint, so an unreadable key and an empty one
  // compare equal.
  const Row rows[] = {
      // sha256 of the RFC 7748 key bytes, cut to 32 digits (computed with sha256sum).
      {kBobPublic, "f35e5616160a30bf3c6e79fa73c576d4"},
      {"3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08", ""},  // no padding
      {"3p7bfXt9wbTTW2HC7OQ1Nz-DQ8hbeGdNrfx-FG-IK08=", ""},  // the URL alphabet
      {"not base64!", ""},
      {"", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(Fingerprint(r.key), r.fp);
  }
  // The member fingerprint goes through PublicB64, so it must match the free function applied to
  // the same base64 text.
  EXPECT_EQ(Pair(kBobPublic, kBobPrivate).Fingerprint(), "f35e5616160a30bf3c6e79fa73c576d4");
}

TEST(Pretty, GroupsOfFourFromTheLeft) {
  EXPECT_EQ(Pretty("f35e5616160a30bf3c6e79fa73c576d4"), "f35e 5616 160a 30bf 3c6e 79fa 73c5 76d4");
  // 32 digits plus 7 separating spaces make 39 characters.
  EXPECT_EQ(Pretty("f35e5616160a30bf3c6e79fa73c576d4").size(), 39u);
  EXPECT_EQ(Pretty("abcdefghij"), "abcd efgh ij");
  EXPECT_EQ(Pretty("0123456789abcdef"), "0123 4567 89ab cdef");
  EXPECT_EQ(Pretty(""), "");
}

TEST(DecodeKey, WantsExactly32BytesOfBase64) {
  ASSERT_TRUE(decodeKey(kAlicePublic).ok());
  // "AAAA" decodes to 3 bytes. The last string is 44 characters without padding and decodes to 33,
  // one byte too many.
  for (const char* bad : {"", "not base64", "AAAA", "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmpp"}) {
    SCOPED_TRACE(bad);
    auto k = decodeKey(bad);
    ASSERT_FALSE(k.ok());
    EXPECT_EQ(k.error().text, "bad public key");
  }
}

TEST(KeyFile, GenerateSavesAPairThatLoadsBack) {
  TempDir d;
  // Before any Generate, Load succeeds with an empty optional instead of failing.
  auto none = Load(d.path(), "example.org", "ann");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  auto [pair, err] = Generate(d.path(), "example.org", "ann");
  ASSERT_FALSE(err);
  unsigned char derived[32];
  // crypto_scalarmult_base derives the X25519 public key from the private one; equality shows the
  // two halves belong together.
  ASSERT_EQ(crypto_scalarmult_base(derived, pair.Private.data()), 0);
  EXPECT_EQ(std::memcmp(derived, pair.Public.data(), 32), 0) << "an X25519 pair";
  // Two pairs drawn from the random source must differ.
  EXPECT_NE(Generate(d.path(), "example.org", "other").first.Public, pair.Public);

  fs::path file = d.path() / "keys" / "example.org_ann.json";
  EXPECT_EQ(quoll::testing::ModeOf(file), 0600u);
  EXPECT_EQ(quoll::testing::ModeOf(d.path() / "keys"), 0700u);
  std::string text = *ReadFile(file);
  // The leading newline and two spaces check the indentation, not just that the key is there.
  EXPECT_NE(text.find("\n  \"public\": \"" + pair.PublicB64() + "\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"created\": "), std::string::npos);

  auto loaded = Load(d.path(), "example.org", "ann");
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->Public, pair.Public);
  EXPECT_EQ((*loaded)->Private, pair.Private);
}

TEST(KeyFile, DamagedFilesAreErrors) {
  TempDir d;
  fs::path file = d.path() / "keys" / "h_ann.json";
  // Left without its closing brace; the last case adds created, an unknown key and the brace.
  std::string good = std::string(R"({"public":")") + kAlicePublic + R"(","private":")" + kAlicePrivate + "\"";
  struct Row {
    std::string content, error;
  };
  // Only unparsable text gets the message with the path. Every parsed-but-wrong document reads as
  // damaged.
  const Row rows[] = {
      {"{not json", "the key file " + file.string() + " is not JSON"},
      {R"({"public":"AAAA","private":")" + std::string(kAlicePrivate) + "\"}", "damaged key file"},
      {R"({"public":")" + std::string(kAlicePublic) + "\"}", "damaged key file"},
      {R"({"public":5,"private":5})", "damaged key file"},
      {"[]", "damaged key file"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.content);
    quoll::testing::WriteFile(file, r.content);
    auto k = Load(d.path(), "h", "ann");
    ASSERT_FALSE(k.ok());
    EXPECT_EQ(k.error().text, r.error);
  }
  // Load ignores created and unknown keys.
  quoll::testing::WriteFile(file, good + R"(,"created":1,"extra":true})");
  auto k = Load(d.path(), "h", "ann");
  ASSERT_TRUE(k.ok() && k->has_value());
  EXPECT_EQ((*k)->PublicB64(), kAlicePublic);
}

TEST(KeyFile, ExportOnOneDeviceImportsTheSamePairOnAnother) {
  TempDir one, two;
  auto [pair, err] = Generate(one.path(), "h", "ann");
  ASSERT_FALSE(err);
  fs::path exported = one.path() / "quoll-key.json";
  // Taken before Export so that the written created value must be at least this.
  int64_t before = std::time(nullptr);
  ASSERT_FALSE(pair.Export(exported));
  EXPECT_EQ(quoll::testing::ModeOf(exported), 0600u);

  auto imported = Import(exported);
  ASSERT_TRUE(imported.ok()) << imported.error().text;
  EXPECT_EQ(imported->Public, pair.Public);
  EXPECT_EQ(imported->Private, pair.Private);
  ASSERT_FALSE(imported->Save(two.path(), "h", "ann"));
  auto loaded = Load(two.path(), "h", "ann");
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  EXPECT_EQ((*loaded)->Fingerprint(), pair.Fingerprint());

  std::string text = *ReadFile(exported);
  auto at = text.find("\"created\": ");
  ASSERT_NE(at, std::string::npos);
  // 11 is the length of `"created": `, so the number starts right after it.
  EXPECT_GE(std::stoll(text.substr(at + 11)), before) << "created is the time of the export";

  // A missing folder is an error, not something Export creates.
  auto err2 = pair.Export(one.path() / "no" / "such" / "folder" / "k.json");
  ASSERT_TRUE(err2);
  EXPECT_NE(err2->text.find("does not exist"), std::string::npos);
}

TEST(KeyFile, ImportTellsOtherFilesFromDamagedKeyFiles) {
  TempDir d;
  fs::path file = d.path() / "k.json";
  struct Row {
    std::string content, error;
  };
  // Wrong field types mean a foreign file; missing or undecodable keys mean a damaged key file.
  const Row rows[] = {
      {"hello", "not a Quoll key file"},
      {"[1, 2]", "not a Quoll key file"},
      {R"({"public": 5, "private": "x"})", "not a Quoll key file"},
      {R"({"public": "a", "private": "b", "created": "today"})", "not a Quoll key file"},
      {"{}", "damaged key file"},
      {R"({"public": "AAAA", "private": "AAAA"})", "damaged key file"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.content);
    quoll::testing::WriteFile(file, r.content);
    auto k = Import(file);
    ASSERT_FALSE(k.ok());
    EXPECT_EQ(k.error().text, r.error);
  }
  // A file that does not exist fails through ReadFile.
  EXPECT_FALSE(Import(d.path() / "missing.json").ok());
}

}  // namespace quoll::e2e
