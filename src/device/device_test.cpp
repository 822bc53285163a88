/*
 * Tests for device identities and pins. They cover the layout of the signed text, cleaning,
 * fingerprints and file digests, and signing with a fixed key pair. They also cover creating and
 * keeping key files with their modes, refusing damaged key files, and trusting the first key seen
 * under a fingerprint. Each DeviceDir test gets its own temporary directory. writeKeys stores a
 * key file for server "host" and user "ann" with the same keys as generate's output.
 */
#include "device/device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/testing.h"
#include "device/pins.h"

namespace quoll::device {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

// RFC 8032, section 7.1, test 1: the empty message.
const char kSeed[] = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=";
// Load derives the public key from kSeed alone, so it has to equal kPublic. kSignature is the
// signature of the empty message under that key.
const char kPublic[] = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
const char kSignature[] = "5VZDAMNgrHKQhuLMgG6CioSHfx645dl02HPgZSJJAVVfuIIVkKM7rMYeOXAc+bRr0lv18FlbviRlUUFDjnoQCw==";
const char kBox[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // 32 bytes

class DeviceDir : public ::testing::Test {
 protected:
  // This stops the test if the temporary path is empty, before any file is written.
  void SetUp() override { ASSERT_FALSE(dir.empty()); }

  void writeKeys(const std::string& box) {
    nlohmann::json j = {{"sign", kSeed}, {"box", box}, {"box_public", kBox}, {"name", "linux"}, {"created", 1}};
    ASSERT_FALSE(WriteFileAtomic(KeyFile(dir, "host", "ann"), j.dump(2)));
  }
  quoll::testing::TempDir tmp;
  fs::path dir = tmp.path();
};

// The string is 64 equal digits, the length of a SHA-256 in hex.
std::string hex(char c) { return std::string(64, c); }

// An absent reply, quote, media list or poll each gives "-". An empty text still leaves the line
// feed after the time, so that message ends in "\n".
TEST(DeviceMessage, EightLinesInTheirOrder) {
  struct Case {
    const char* name;
    Fields fields;
    std::string want;
  } cases[] = {
      {"bare", {7, {}, {}, {}, {}, 1700000000, "hi"}, "quoll-post/1\n7\n-\n-\n-\n-\n1700000000\nhi"},
      {"two media",
       {7, {}, {}, {hex('a'), hex('b')}, {}, 5, "x"},
       "quoll-post/1\n7\n-\n-\n" + hex('a') + "," + hex('b') + "\n-\n5\nx"},
      {"poll options", {7, {}, {}, {}, {"a b", "c"}, 5, "q"}, "quoll-post/1\n7\n-\n-\n-\na b\x1f" "c\n5\nq"},
      {"reply, quote and a text of lines",
       {12, 1042, 9, {}, {}, 0, "one\n\ntwo"},
       "quoll-post/1\n12\n1042\n9\n-\n-\n0\none\n\ntwo"},
      {"empty text", {1, {}, 3, {}, {}, 2, ""}, "quoll-post/1\n1\n-\n3\n-\n-\n2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Message(c.fields), c.want);
  }
}

// In the first case the CRs go first, which leaves four line feeds in a row; they fold to two. In
// "\v\0x\0", the vertical tab and both NULs are removed as controls.
TEST(DeviceClean, RemovesWhatCouldHideOrReorderText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\r\n\r\n\r\nb", "a\n\nb"},
      {"\ta\tb\t", "a\tb"},                // a tab inside stays, at the ends it goes
      {"x\u202Ey\u2066z\u2069", "xyz"},    // right-to-left override and isolates go
      {"x\uFEFFy", "x\uFEFFy"},            // zero-width no-break space stays
      {"\x01h\x1bi\x7f\u0085\u009f", "hi"},  // C0, ESC, DEL and C1 go
      {"  \n\nhello\n\n\n\n\nworld \n", "hello\n\nworld"},
      {"\v\0x\0"s, "x"},
      {"a\n\nb", "a\n\nb"},
      {"bad \xff byte", "bad \uFFFD byte"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Clean(c.in), c.want);
  }
}

// The empty string decodes to zero bytes, so its fingerprint starts the digest of empty input,
// like the empty-file digest below. Missing padding, a leading space, padding alone and text after
// padding are each refused.
TEST(DeviceFingerprint, FirstSixteenDigitsOfTheKeyDigest) {
  EXPECT_EQ(Fingerprint(""), "e3b0c44298fc1c14");
  EXPECT_EQ(Fingerprint(kPublic), "21fe31dfa154a261");
  for (const char* bad : {"not base64!", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo", " 11qY", "====", "YQ==YQ=="}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Fingerprint(bad), "");
  }
}

TEST_F(DeviceDir, FileDigestsMatchTheDigestOfTheBytes) {
  // 200000 bytes need four reads of 65536, and the changed byte at 123456 falls in the second
  // piece.
  std::string big(200000, 'q');  // more than one piece of reading
  big[123456] = 'x';
  ASSERT_FALSE(WriteFileAtomic(dir / "big", big));
  ASSERT_FALSE(WriteFileAtomic(dir / "empty", ""));
  EXPECT_EQ(*Sha256File(dir / "big"), Sha256Hex(big));
  EXPECT_EQ(*Sha256File(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_FALSE(Sha256File(dir / "missing"));
  // A directory is an error, not the digest of nothing.
  EXPECT_FALSE(Sha256File(dir));
}

// Ed25519 signatures are deterministic, so the fixed seed has to reproduce the exact signature of
// the empty message.
TEST_F(DeviceDir, SignsAndVerifiesTheFirstRfc8032Vector) {
  writeKeys(kBox);
  auto keys = Load(dir, "host", "ann");
  ASSERT_TRUE(keys) << keys.error().text;
  EXPECT_EQ(keys->SignB64(), kPublic);
  EXPECT_EQ(keys->BoxB64(), kBox);
  EXPECT_EQ(keys->Name, "linux");
  EXPECT_EQ(keys->Fingerprint(), "21fe31dfa154a261");
  EXPECT_EQ(keys->Sign(""), kSignature);
  EXPECT_TRUE(Verify(kPublic, kSignature, ""));

  std::string sig = keys->Sign("quoll-post/1\nhello");
  EXPECT_TRUE(Verify(kPublic, sig, "quoll-post/1\nhello"));
  // The other-key case uses a valid 32-byte key that did not sign, so libsodium itself rejects it.
  // The non-base64 and short cases fail before libsodium is called.
  struct Case {
    const char* name;
    std::string key, sig, text;
  } refused[] = {
      {"altered text", kPublic, sig, "quoll-post/1\nhellO"},
      {"other key", kBox, sig, "quoll-post/1\nhello"},
      {"short signature", kPublic, Base64(reinterpret_cast<const unsigned char*>("abc"), 3), ""},
      {"signature not base64", kPublic, "%%%", ""},
      {"key not base64", "%%%", kSignature, ""},
      {"short key", "YWJj", kSignature, ""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Verify(c.key, c.sig, c.text));
  }
}

TEST_F(DeviceDir, FirstLoadMakesAnIdentityThatLaterLoadsKeep) {
  // The first load creates the file with mode 0600 inside a 0700 keys directory; the second load
  // reads it back.
  auto first = Load(dir, "127.0.0.1_8080", "ann");
  ASSERT_TRUE(first) << first.error().text;
  fs::path file = dir / "keys" / "127.0.0.1_8080_ann.device.json";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(first->Name, DeviceName());

  auto again = Load(dir, "127.0.0.1_8080", "ann");
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->SignB64(), first->SignB64());
  EXPECT_EQ(again->BoxB64(), first->BoxB64());
  EXPECT_EQ(again->BoxPrivate, first->BoxPrivate);
  // A signature made with the first load's keys verifies under the second load's public key, so
  // the rebuilt signing pair matches.
  EXPECT_TRUE(Verify(again->SignB64(), first->Sign("t"), "t"));

  // Another account on the same server is another device.
  auto other = Load(dir, "127.0.0.1_8080", "bob");
  ASSERT_TRUE(other);
  EXPECT_NE(other->SignB64(), first->SignB64());
}

TEST_F(DeviceDir, DamagedKeyFileIsAnErrorAndStaysAsItIs) {
  const std::string box31 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
  // The three contents are a box key one byte short, a seed that is not base64 and a missing seed.
  // Each must give the damaged-key error and leave the file byte for byte as it was.
  for (const std::string& content :
       {nlohmann::json{{"sign", kSeed}, {"box", box31}, {"box_public", kBox}}.dump(),
        nlohmann::json{{"sign", "not base64"}, {"box", kBox}, {"box_public", kBox}}.dump(),
        nlohmann::json{{"box", kBox}, {"box_public", kBox}}.dump()}) {
    SCOPED_TRACE(content);
    fs::path file = KeyFile(dir, "host", "ann");
    ASSERT_FALSE(WriteFileAtomic(file, content));
    auto keys = Load(dir, "host", "ann");
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error().text.rfind("damaged device key file", 0), 0u) << keys.error().text;
    EXPECT_EQ(*ReadFile(file), content);
  }
  // Text that is not JSON gets a different message, but the file is still kept.
  ASSERT_FALSE(WriteFileAtomic(KeyFile(dir, "host", "ann"), "{not json"));
  auto keys = Load(dir, "host", "ann");
  ASSERT_FALSE(keys);
  EXPECT_EQ(*ReadFile(KeyFile(dir, "host", "ann")), "{not json");
}

// Check pins an unknown fingerprint and sets Added; a successful Save clears Added.
TEST_F(DeviceDir, PinsTrustTheFirstKeyOfADeviceForEver) {
  const std::string fp = Fingerprint(kPublic);
  Pins pins = LoadPins(dir, "host");
  EXPECT_TRUE(pins.Users.empty());
  EXPECT_TRUE(pins.Check("ann", fp, kPublic, "linux"));
  EXPECT_TRUE(pins.Added);
  ASSERT_FALSE(pins.Save());
  EXPECT_FALSE(pins.Added);

  Pins again = LoadPins(dir, "host");
  ASSERT_EQ(again.Users["ann"].count(fp), 1u);
  EXPECT_EQ(again.Users["ann"][fp].Name, "linux");
  EXPECT_GT(again.Users["ann"][fp].Since, 0);
  // A known key under a new device name still passes, and the stored name stays the first one.
  EXPECT_TRUE(again.Check("ann", fp, kPublic, "renamed"));
  EXPECT_FALSE(again.Added);  // nothing new: no write needed
  EXPECT_EQ(again.Users["ann"][fp].Name, "linux");

  // Another key claiming the pinned fingerprint is refused, whatever it says.
  EXPECT_FALSE(again.Check("ann", fp, kBox, "linux"));
  // A fingerprint that is not the key's own is refused before any pinning.
  EXPECT_FALSE(again.Check("bob", fp, kBox, "linux"));
  // An undecodable key has an empty fingerprint, which Check refuses.
  EXPECT_FALSE(again.Check("bob", "", "%%", "linux"));
  EXPECT_FALSE(again.Added);
  EXPECT_EQ(again.Users["ann"][fp].Sign, kPublic);

  struct stat st {};
  // The pins file gets mode 0600, the same as the key file.
  ASSERT_EQ(::stat((dir / "devices" / "host.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DeviceDir, DamagedPinsGiveWhatCouldBeRead) {
  // Only "aa" survives: "bb" is not an object, "cc" has no sign, and bob's value is an array. The
  // numeric name of "aa" is dropped, but the pin itself is kept.
  ASSERT_FALSE(WriteFileAtomic(dir / "devices" / "host.json",
                               R"({"users": {"ann": {"aa": {"sign": "k", "name": 3}, "bb": 5, "cc": {"name": "x"}},
                                             "bob": []}})"));
  Pins pins = LoadPins(dir, "host");
  ASSERT_EQ(pins.Users.size(), 1u);
  ASSERT_EQ(pins.Users["ann"].size(), 1u);
  EXPECT_EQ(pins.Users["ann"]["aa"].Sign, "k");
  // A truncated file gives no pins at all rather than an error.
  ASSERT_FALSE(WriteFileAtomic(dir / "devices" / "host.json", "[1,2"));
  EXPECT_TRUE(LoadPins(dir, "host").Users.empty());
}

}  // namespace
}  // namespace quoll::device
