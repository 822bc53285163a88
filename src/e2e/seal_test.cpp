/*
 * Checks end-to-end sealing for the e2e module. The first five tests seal message content between
 * two key pairs, and each one shows that the recipient opens it with the sender's public key and
 * the sender opens it with the recipient's. Other tests check that plaintext which is not a
 * message document opens as text, and that failures come back as one of three short error texts.
 * Later tests check SealFile and OpenFile, where a fresh key and nonce are prepended per file, and
 * Sha256Hex against fixed digests.
 */
#include <gtest/gtest.h>

#include "e2e/codec.h"
#include "e2e/e2e.h"
#include "e2e/e2e_testing.h"

namespace quoll::e2e {
using namespace testing;

namespace {

// A message sealed by Alice for Bob with libsodium's crypto_box_easy and the
// nonce of NaCl's own box test; the plaintext is {"v":1,"text":"hello bob"}.
constexpr const char* kBox = "s9AiGKEWcVwmXbSWZBCR4Eu8EnhO2MyEeec72PstWN1/d4fiek0yEi50";
constexpr const char* kNonce = "aWlu6VW2K3PNYr2odfxz1oIZ4ANregs3";

}  // namespace

TEST(Seal, AKnownMessageOpensForTheRecipientAndTheSender) {
  // Fixed key pairs, so that the recorded box and nonce can be opened.
  KeyPair alice = Pair(kAlicePublic, kAlicePrivate), bob = Pair(kBobPublic, kBobPrivate);
  // Each row gives who opens, their own key pair and the other party's public key. Bob opens with
  // Alice's public key, and Alice, the sender, opens her own message with Bob's.
  for (auto [who, pair, peer] : {std::tuple{"bob", bob, kAlicePublic}, std::tuple{"alice", alice, kBobPublic}}) {
    SCOPED_TRACE(who);
    auto c = pair.OpenContent(kBox, kNonce, peer);
    ASSERT_TRUE(c.ok()) << c.error().text;
    EXPECT_EQ(c->V, 1);
    EXPECT_EQ(c->Text, "hello bob");
    EXPECT_TRUE(c->Files.empty());
  }
}

TEST(Seal, SealedMessagesOpenBothWaysWithTheirFiles) {
  KeyPair a = Fresh(), b = Fresh();
  // The FileRef fields are ID, Key, Name, Size and SHA256, in the order the assertions below read
  // them back. The second file has a size of zero.
  std::vector<FileRef> files = {{7, "a2V5", "notes.pdf", 12345, std::string(64, 'a')},
                                {8, "a2V6", "photo.png", 0, std::string(64, 'b')}};
  // A newline and a non-ASCII check mark in the text must survive the encoding and come back byte
  // for byte.
  auto sealed = a.SealContent("hi\nthere ✓", files, b.PublicB64());
  ASSERT_TRUE(sealed.ok());
  // Whatever length its base64 text has, the nonce decodes to exactly 24 bytes.
  EXPECT_EQ(fromB64(sealed->Nonce)->size(), 24u);
  for (auto [who, pair, peer] : {std::tuple{"recipient", b, a.PublicB64()}, std::tuple{"sender", a, b.PublicB64()}}) {
    SCOPED_TRACE(who);
    auto c = pair.OpenContent(sealed->Box, sealed->Nonce, peer);
    ASSERT_TRUE(c.ok()) << c.error().text;
    EXPECT_EQ(c->V, 1);
    EXPECT_EQ(c->Text, "hi\nthere ✓");
    ASSERT_EQ(c->Files.size(), 2u);
    EXPECT_EQ(c->Files[0].ID, 7);
    EXPECT_EQ(c->Files[0].Key, "a2V5");
    EXPECT_EQ(c->Files[0].Name, "notes.pdf");
    EXPECT_EQ(c->Files[0].Size, 12345);
    EXPECT_EQ(c->Files[0].SHA256, std::string(64, 'a'));
    EXPECT_EQ(c->Files[1].Name, "photo.png");
  }
  // The box is the 16-byte authenticator followed by the ciphertext.
  auto raw = b.openRaw(sealed->Box, sealed->Nonce, a.PublicB64());
  ASSERT_TRUE(raw.ok());
  // The sealed box is the opened plaintext plus 16 bytes of authenticator, with no other framing.
  EXPECT_EQ(fromB64(sealed->Box)->size(), raw->size() + 16);
}

TEST(Seal, AMessageWithoutFilesHasNoFilesKeyAndEverySealHasItsOwnNonce) {
  KeyPair a = Fresh(), b = Fresh();
  auto one = a.SealContent("same", {}, b.PublicB64());
  auto two = a.SealContent("same", {}, b.PublicB64());
  ASSERT_TRUE(one.ok() && two.ok());
  // With no files, the sealed plaintext is exactly the compact document with "v" then "text", and
  // it has no "files" key.
  EXPECT_EQ(*b.openRaw(one->Box, one->Nonce, a.PublicB64()), R"({"v":1,"text":"same"})");
  // Each seal takes a new nonce, so two seals of the same text from the same keys differ in both
  // nonce and box.
  EXPECT_NE(one->Nonce, two->Nonce);
  EXPECT_NE(one->Box, two->Box);
}

TEST(Seal, APlaintextThatIsNoMessageDocumentOpensAsText) {
  KeyPair a = Fresh(), b = Fresh();
  // None of these is a message document: a bare word, a JSON string, a number, an object whose
  // "text" is not a string, one whose "files" is not a list, and the empty string. Each must open
  // as version 1 with the whole plaintext as Text and no files.
  for (const char* plain : {"hello", "\"quoted\"", "42", R"({"text": 5})", R"({"v":1,"files":"x"})", ""}) {
    SCOPED_TRACE(plain);
    // sealBytes seals the raw bytes without wrapping them in a message document, so OpenContent
    // sees them as they are.
    auto sealed = a.sealBytes(plain, b.PublicB64());
    ASSERT_TRUE(sealed.ok());
    auto c = b.OpenContent(sealed->Box, sealed->Nonce, a.PublicB64());
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->V, 1);
    EXPECT_EQ(c->Text, plain);
    EXPECT_TRUE(c->Files.empty());
  }
}

TEST(Seal, FailuresOfSealingAndOpening) {
  KeyPair a = Fresh(), b = Fresh(), c = Fresh();
  auto sealed = a.SealContent("secret", {}, b.PublicB64());
  ASSERT_TRUE(sealed.ok());
  // Flipping the low bit of the box's last byte breaks authentication without changing the box's
  // length.
  std::string tampered = *fromB64(sealed->Box);
  tampered.back() ^= 1;
  // Dropping the first byte leaves a 23-byte nonce that is still valid base64.
  std::string shortNonce = toB64(fromB64(sealed->Nonce)->substr(1));
  struct Row {
    const char* name;
    KeyPair pair;
    std::string box, nonce, peer, error;
  };
  // There are three error texts. A peer key that does not decode to 32 bytes gives "bad public
  // key". A box or nonce that cannot be decoded, or a nonce of the wrong length, gives "damaged
  // message". A failed authentication gives "cannot be decrypted with this device key": wrong
  // keys, a changed byte, or a box of three bytes (four base64 characters), which is shorter than
  // the 16-byte authenticator.
  const Row rows[] = {
      {"peer not base64", b, sealed->Box, sealed->Nonce, "???", "bad public key"},
      {"peer of 31 bytes", b, sealed->Box, sealed->Nonce, toB64(std::string(31, 'k')), "bad public key"},
      {"box not base64", b, "@@", sealed->Nonce, a.PublicB64(), "damaged message"},
      {"nonce not base64", b, sealed->Box, "@@", a.PublicB64(), "damaged message"},
      {"nonce of 23 bytes", b, sealed->Box, shortNonce, a.PublicB64(), "damaged message"},
      {"a third party", c, sealed->Box, sealed->Nonce, a.PublicB64(), "cannot be decrypted with this device key"},
      {"the wrong peer", b, sealed->Box, sealed->Nonce, c.PublicB64(), "cannot be decrypted with this device key"},
      {"a changed byte", b, toB64(tampered), sealed->Nonce, a.PublicB64(), "cannot be decrypted with this device key"},
      {"a box shorter than its authenticator", b, "AAAA", sealed->Nonce, a.PublicB64(),
       "cannot be decrypted with this device key"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = r.pair.OpenContent(r.box, r.nonce, r.peer);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, r.error);
  }
  // Sealing checks the recipient key the same way opening checks the peer key.
  auto bad = a.SealContent("x", {}, "not a key");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text, "bad public key");
}

TEST(SealFile, OpensWithItsKeyOnly) {
  // The explicit length 23 keeps the bytes after the embedded NUL. The empty plaintext checks that
  // a file of zero bytes still seals and opens.
  for (std::string plain : {std::string("file body \0 with a zero", 23), std::string()}) {
    auto sealed = SealFile(plain);
    ASSERT_TRUE(sealed.ok());
    auto& [bytes, key] = *sealed;
    // For example, the 23-byte plaintext gives 24 + 16 + 23 = 63 sealed bytes.
    EXPECT_EQ(bytes.size(), 24 + 16 + plain.size()) << "nonce, authenticator, ciphertext";
    // The key travels as base64 and decodes to 32 bytes.
    EXPECT_EQ(fromB64(key)->size(), 32u);
    auto opened = OpenFile(bytes, key);
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    EXPECT_EQ(*opened, plain);
  }
  auto one = SealFile("same");
  auto two = SealFile("same");
  EXPECT_NE(one->second, two->second) << "a fresh key per file";
  EXPECT_NE(one->first.substr(0, 24), two->first.substr(0, 24)) << "and a fresh nonce";

  std::string changed = one->first;
  // For "same" the sealed file is 24 + 16 + 4 = 44 bytes, so byte 30 lies inside the authenticator
  // (bytes 24 to 39).
  changed[30] ^= 1;
  struct Row {
    const char* name;
    std::string sealed, key, error;
  };
  // Input that is exactly 24 bytes holds a nonce but no authenticator, and it fails as unopenable.
  // Input of 23 bytes is shorter than a nonce and counts as damaged, as does a key that does not
  // decode to 32 bytes.
  const Row rows[] = {
      {"another file's key", one->first, two->second, "the file cannot be opened with its key"},
      {"a changed byte", changed, one->second, "the file cannot be opened with its key"},
      {"24 bytes", one->first.substr(0, 24), one->second, "the file cannot be opened with its key"},
      {"23 bytes", one->first.substr(0, 23), one->second, "damaged file"},
      {"key not base64", one->first, "%%%", "damaged file"},
      {"key of 31 bytes", one->first, toB64(std::string(31, 'k')), "damaged file"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = OpenFile(r.sealed, r.key);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, r.error);
  }
}

TEST(Sha256Hex, KnownDigests) {
  // Well-known SHA-256 digests of the empty input and of "abc", in lowercase hex.
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace quoll::e2e
