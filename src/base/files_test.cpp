#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/testing.h"

namespace quoll {
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  quoll::testing::TempDir tmp;
  fs::path dir = tmp.path();
};

TEST_F(FilesTest, AtomicWriteCreatesParentsWithModesAndLeavesNoTemporaryFile) {
  fs::path file = dir / "a" / "b" / "config.json";
  ASSERT_FALSE(WriteFileAtomic(file, "first"));
  EXPECT_EQ(*ReadFile(file), "first");
  EXPECT_EQ(quoll::testing::ModeOf(file), 0600u);
  EXPECT_EQ(quoll::testing::ModeOf(dir / "a"), 0700u);
  EXPECT_EQ(quoll::testing::ModeOf(dir / "a" / "b"), 0700u);

  ASSERT_FALSE(WriteFileAtomic(file, "second, longer than the first", 0644));
  EXPECT_EQ(*ReadFile(file), "second, longer than the first");
  EXPECT_EQ(quoll::testing::ModeOf(file), 0644u);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir / "a" / "b")) ++entries;
  EXPECT_EQ(entries, 1) << "the temporary file must be gone";
}

TEST_F(FilesTest, FailedWriteKeepsTheOldFile) {
  fs::path file = dir / "keep.json";
  ASSERT_FALSE(WriteFileAtomic(file, "precious"));
  // A directory where the parent should be makes the write fail before any rename.
  fs::path blocked = dir / "keep.json" / "child";
  auto err = WriteFileAtomic(blocked, "x");
  ASSERT_TRUE(err);
  EXPECT_NE(err->text.find("cannot"), std::string::npos);
  EXPECT_EQ(*ReadFile(file), "precious");
}

TEST_F(FilesTest, ReadingAMissingFileIsAnError) {
  auto r = ReadFile(dir / "missing");
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(ReadFile(dir).ok()) << "a directory is not an empty file";
}

// Only our own temporary files, and only once nothing has written them for a
// while: another process may be in the middle of a write.
TEST_F(FilesTest, RemovesStaleTemporaryFilesOnly) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  struct Case {
    const char* name;
    bool stale;  // written long ago
    bool removed;
  } cases[] = {
      {".list.json.a1B2c3", true, true},
      {".config.json.XXz9Q0", true, true},
      {".list.json.d4E5f6", false, false},  // a write going on now
      {".notes", true, false},
      {"list.json.a1B2c3", true, false},
      {".list.json.a1B2c", true, false},
      {".list.json.a1-2c3", true, false},
      {".refs.json.3141592653", true, true},  // as Windows names them
      {".refs.json.31415926535", true, false},
      {".x.bak", true, false},
      {"list.json", true, false},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(WriteFileAtomic(dir / c.name, "x"));
    if (c.stale) fs::last_write_time(dir / c.name, old);
  }
  fs::create_directory(dir / ".dir.a1B2c3");
  fs::last_write_time(dir / ".dir.a1B2c3", old);
  RemoveStaleTemporaries(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(dir / c.name), !c.removed);
  }
  EXPECT_TRUE(fs::exists(dir / ".dir.a1B2c3"));
  RemoveStaleTemporaries(dir / "missing");  // no directory: nothing happens
}

}  // namespace quoll
