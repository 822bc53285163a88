/*
 * Tests the archive in a temporary directory. Boxes are opened with libsodium directly rather than
 * through Export, so the on-disk format is checked on its own. Hand-written indexes stand for
 * posts that another run left behind. The tests cover ordering, Export's skip-or-stop rules, names
 * from the index that try to leave a folder, and keys that must never be replaced.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "base/files.h"
#include "base/testing.h"

namespace quoll::archive {
namespace fs = std::filesystem;

namespace {

// Opens a box with libsodium directly: the nonce first, then the secretbox.
std::string openBox(const std::string& sealed, const std::string& key) {
  // The 24 is the nonce size. Anything shorter than a nonce plus a MAC cannot hold even an empty
  // plaintext.
  if (sealed.size() < 24 + crypto_secretbox_MACBYTES) return "<short>";
  std::string plain(sealed.size() - 24 - crypto_secretbox_MACBYTES, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  // The ciphertext starts after the nonce, and the first 24 bytes serve as the nonce.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + 24, sealed.size() - 24,
                                 in, reinterpret_cast<const unsigned char*>(key.data())) != 0) {
    return "<does not open>";
  }
  return plain;
}

}  // namespace

// The data directory lies inside the temporary root, so the first Save must create it. sodium_init
// is needed for openBox.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    ASSERT_GE(sodium_init(), 0);
  }

  // An archived post written by hand, as another run (or another machine) left it.
  void writeIndex(int64_t post, int64_t created, const std::string& files = "[]") {
    // Only the index is written. Any boxes it names must be written separately by the test, and
    // files is inserted as raw JSON.
    quoll::testing::WriteFile(dir / "archive" / host / std::to_string(post) / "index.json",
              "{\"post\":" + std::to_string(post) + ",\"text\":\"t\",\"created\":" + std::to_string(created) +
                  ",\"files\":" + files + "}");
  }

  quoll::testing::TempDir tmp;
  // Members initialize in declaration order, so tmp exists before root and dir read its path.
  fs::path root = tmp.path(), dir = root / "data";
  std::string host = "example.org_8080";
};

TEST_F(ArchiveTest, SavesOneSealedBoxPerFileAndTheIndexLast) {
  quoll::testing::WriteFile(root / "in" / "photo.png", "first picture bytes");
  // Nine bytes, including a NUL, check that binary data survives sealing.
  quoll::testing::WriteFile(root / "in" / "b.jpg", std::string("\0\x01\x02 second", 9));
  ASSERT_FALSE(Save(dir, host, 1042, "hello #world",
                    {(root / "in" / "photo.png").string(), (root / "in" / "b.jpg").string()}));

  auto key = ReadFile(dir / "archive.key");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->size(), 32u);
  // The key file must be private to the user.
  EXPECT_EQ(quoll::testing::ModeOf(dir / "archive.key"), 0600u);

  fs::path post = dir / "archive" / host / "1042";
  // Post directories get 0700 from MakeDirs, and boxes and the index get 0600 from
  // WriteFileAtomic.
  EXPECT_EQ(quoll::testing::ModeOf(post), 0700u);
  EXPECT_EQ(quoll::testing::ModeOf(post / "0.box"), 0600u);
  EXPECT_EQ(quoll::testing::ModeOf(post / "index.json"), 0600u);
  EXPECT_EQ(openBox(*ReadFile(post / "0.box"), *key), "first picture bytes");
  EXPECT_EQ(openBox(*ReadFile(post / "1.box"), *key), std::string("\0\x01\x02 second", 9));
  // The same bytes sealed twice never share a nonce.
  EXPECT_NE(ReadFile(post / "0.box")->substr(0, 24), ReadFile(post / "1.box")->substr(0, 24));

  auto entries = List(dir, host);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Post, 1042);
  EXPECT_EQ(entries[0].Text, "hello #world");
  EXPECT_GT(entries[0].Created, 0);
  ASSERT_EQ(entries[0].Files.size(), 2u);
  EXPECT_EQ(entries[0].Files[0].Name, "photo.png");
  // "first picture bytes" is 5+1+7+1+5 = 19 bytes. Size is the plaintext length, not the box
  // length.
  EXPECT_EQ(entries[0].Files[0].Size, 19);
  EXPECT_EQ(entries[0].Files[0].Box, "0.box");
  EXPECT_EQ(entries[0].Files[1].Name, "b.jpg");
  EXPECT_EQ(entries[0].Files[1].Box, "1.box");
  // The two-space indent comes from encode's dump call.
  EXPECT_NE(ReadFile(post / "index.json")->find("\n  \"created\""), std::string::npos) << "two-space indent";

  // Another post reuses the same key.
  ASSERT_FALSE(Save(dir, host, 7, "", {(root / "in" / "b.jpg").string()}));
  // A second post reads the existing key instead of making a new one.
  EXPECT_EQ(*ReadFile(dir / "archive.key"), *key);
}

TEST_F(ArchiveTest, NothingToArchiveWritesNothing) {
  ASSERT_FALSE(Save(dir, host, 1, "only a gif", {}));
  // Not even the data directory is created.
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(ArchiveTest, AnUnreadableFileKeepsThePostOutOfTheArchive) {
  quoll::testing::WriteFile(root / "in" / "a.png", "aaa");
  // The second path is missing, so box 0 is already written when Save fails, and the index is not
  // written.
  auto err = Save(dir, host, 5, "t", {(root / "in" / "a.png").string(), (root / "in" / "missing.png").string()});
  ASSERT_TRUE(err);
  EXPECT_NE(err->text.find("missing.png"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "archive" / host / "5" / "0.box"));
  EXPECT_FALSE(fs::exists(dir / "archive" / host / "5" / "index.json"));
  EXPECT_TRUE(List(dir, host).empty());
}

TEST_F(ArchiveTest, ListsNewestFirstAndSkipsDamagedIndexes) {
  // Created times 300, 200 and 100 give the order 3, 2, 10. Post 4's broken JSON and post 6's
  // missing index are left out.
  writeIndex(3, 300);
  writeIndex(10, 100);
  writeIndex(2, 200);
  quoll::testing::WriteFile(dir / "archive" / host / "4" / "index.json", "{not json");
  fs::create_directories(dir / "archive" / host / "6");  // boxes without an index
  std::vector<int64_t> posts;
  for (const auto& e : List(dir, host)) posts.push_back(e.Post);
  EXPECT_EQ(posts, (std::vector<int64_t>{3, 2, 10}));
  // A host with no directory lists nothing.
  EXPECT_TRUE(List(dir, "other-host").empty());
}

TEST_F(ArchiveTest, ExportsPlainFilesNamedByPostAndName) {
  quoll::testing::WriteFile(root / "in" / "photo.png", "picture");
  quoll::testing::WriteFile(root / "in" / "x" / "same.txt", "first");
  quoll::testing::WriteFile(root / "in" / "y" / "same.txt", "second");
  ASSERT_FALSE(Save(dir, host, 1042, "", {(root / "in" / "photo.png").string()}));
  ASSERT_FALSE(Save(dir, host, 9, "",
                    {(root / "in" / "x" / "same.txt").string(), (root / "in" / "y" / "same.txt").string()}));

  fs::path out = root / "out" / "quoll-archive";
  auto done = Export(dir, host, out);
  ASSERT_FALSE(done.Err) << done.Err->text;
  // Three files are counted: one from post 1042 and two from post 9, even though post 9's pair
  // lands on one output name.
  EXPECT_EQ(done.Count, 3);
  EXPECT_EQ(*ReadFile(out / "1042-photo.png"), "picture");
  EXPECT_EQ(quoll::testing::ModeOf(out / "1042-photo.png"), 0644u);
  EXPECT_EQ(quoll::testing::ModeOf(out), 0755u);
  // Two files of one post with the same name: the second replaces the first.
  EXPECT_EQ(*ReadFile(out / "9-same.txt"), "second");
}

TEST_F(ArchiveTest, ExportSkipsShortOrMissingBoxesAndStopsAtOneThatDoesNotOpen) {
  quoll::testing::WriteFile(root / "in" / "a.png", "aaa");
  ASSERT_FALSE(Save(dir, host, 1, "", {(root / "in" / "a.png").string()}));
  // Post 2's index names a missing box, and post 3's box is 23 bytes, one short of a nonce. Both
  // are skipped, so only post 1 counts.
  writeIndex(2, 1, R"([{"name":"gone.png","size":1,"box":"0.box"}])");
  writeIndex(3, 2, R"([{"name":"short.png","size":1,"box":"0.box"}])");
  quoll::testing::WriteFile(dir / "archive" / host / "3" / "0.box", std::string(23, 'x'));
  auto done = Export(dir, host, root / "out");
  ASSERT_FALSE(done.Err) << done.Err->text;
  EXPECT_EQ(done.Count, 1);

  // The same archive on a machine with another key.
  quoll::testing::WriteFile(root / "in" / "b.png", "bbb");
  ASSERT_FALSE(Save(dir, host, 4, "", {(root / "in" / "b.png").string()}));
  // The rewrite gives post 1 created 0. List therefore orders posts 4, 3, 2, 1, and post 4's box
  // under the wrong key stops the export before anything is written.
  writeIndex(1, 0, R"([{"name":"a.png","size":3,"box":"0.box"}])");  // exported last
  // A key of the right length passes readKey's checks but opens no box.
  std::string other(32, '\x07');
  quoll::testing::WriteFile(dir / "archive.key", other);
  fs::remove_all(root / "out");
  done = Export(dir, host, root / "out");
  ASSERT_TRUE(done.Err);
  EXPECT_EQ(done.Err->text, "the archive key of this device does not open b.png");
  EXPECT_EQ(done.Count, 0);
}

TEST_F(ArchiveTest, ExportNamesFromTheIndexNeverLeaveTheFolder) {
  quoll::testing::WriteFile(root / "in" / "a.png", "aaa");
  ASSERT_FALSE(Save(dir, host, 1, "", {(root / "in" / "a.png").string()}));
  fs::path index = dir / "archive" / host / "1" / "index.json";

  // The parent steps are stripped, so the file lands inside out as "1-evil.png".
  writeIndex(1, 1, R"([{"name":"../../evil.png","size":3,"box":"0.box"}])");
  auto done = Export(dir, host, root / "out");
  ASSERT_FALSE(done.Err) << done.Err->text;
  EXPECT_EQ(*ReadFile(root / "out" / "1-evil.png"), "aaa");
  EXPECT_FALSE(fs::exists(root / "evil.png"));

  // A name with no base name left is an error that stops the export.
  writeIndex(1, 1, R"([{"name":"..","size":3,"box":"0.box"}])");
  done = Export(dir, host, root / "out2");
  ASSERT_TRUE(done.Err);
  EXPECT_EQ(done.Err->text, "the file name \"..\" is not safe to write : the export stopped there");

  // A box name leading out of the post's directory is not read.
  quoll::testing::WriteFile(dir / "archive" / host / "outside.box", *ReadFile(dir / "archive" / host / "1" / "0.box"));
  // The box name differs from its safe base name, so the box is skipped without an error.
  writeIndex(1, 1, R"([{"name":"a.png","size":3,"box":"../outside.box"}])");
  done = Export(dir, host, root / "out3");
  ASSERT_FALSE(done.Err);
  EXPECT_EQ(done.Count, 0);
}

TEST_F(ArchiveTest, AnExistingKeyThatIsDamagedOrUnreadableIsNeverReplaced) {
  quoll::testing::WriteFile(root / "in" / "a.png", "aaa");
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* message;
  };
  std::vector<Case> cases = {
      {"31 bytes", [&] { quoll::testing::WriteFile(dir / "archive.key", std::string(31, 'k')); }, "is damaged (31 bytes instead of 32)"},
      {"empty", [&] { quoll::testing::WriteFile(dir / "archive.key", ""); }, "is damaged (0 bytes instead of 32)"},
      {"a directory", [&] { fs::create_directories(dir / "archive.key"); }, "cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty data directory, so the cases do not see each other's key
    // file.
    fs::remove_all(dir);
    c.make();
    auto before = ReadFile(dir / "archive.key");
    auto err = Save(dir, host, 1, "", {(root / "in" / "a.png").string()});
    ASSERT_TRUE(err);
    EXPECT_NE(err->text.find(c.message), std::string::npos) << err->text;
    EXPECT_NE(err->text.find("a new key would not open the archived files"), std::string::npos);
    // The damaged key stays an error on later calls, its bytes are unchanged and Export fails as
    // well.
    EXPECT_FALSE(Key(dir).ok());
    auto after = ReadFile(dir / "archive.key");
    EXPECT_EQ(before.ok(), after.ok());
    if (before.ok()) EXPECT_EQ(*before, *after);
    EXPECT_TRUE(Export(dir, host, root / "out").Err);
  }
}

}  // namespace quoll::archive
