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

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(FilesTest, AtomicWriteCreatesParentsWithModesAndLeavesNoTemporaryFile) {
  fs::path file = dir / "a" / "b" / "config.json";
  ASSERT_FALSE(WriteFileAtomic(file, "first"));
  EXPECT_EQ(*ReadFile(file), "first");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(dir / "a"), 0700u);
  EXPECT_EQ(modeOf(dir / "a" / "b"), 0700u);

  ASSERT_FALSE(WriteFileAtomic(file, "second, longer than the first", 0644));
  EXPECT_EQ(*ReadFile(file), "second, longer than the first");
  EXPECT_EQ(modeOf(file), 0644u);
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

}  // namespace quoll
