/*
 * Table-driven test of SafeBaseName. Each row pairs an input with the base name it should give, or
 * with refusal and the exact error text.
 */
#include "base/names.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace quoll {

TEST(SafeBaseName, KeepsOnlyAPlainNameInsideTheFolder) {
  struct Row {
    std::string in;
    std::string want;  // empty: refused
  };
  // The rows cover both separators, a trailing slash, dot names, C0 controls, DEL, a UTF-8 encoded
  // C1 control, and multibyte text that must pass unchanged.
  const Row rows[] = {
      {"notes.pdf", "notes.pdf"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\bob\\photo.png", "photo.png"},
      {"dir/", ""},
      {"", ""},
      {".", ""},
      {"a/..", ""},
      {"..\\..", ""},
      {"bell\a.txt", ""},
      {"esc\x1b[2J.txt", ""},
      {"del\x7f", ""},
      {"c1\xc2\x9b.txt", ""},
      {"caf\xc3\xa9 \xe2\x80\x94 ok.txt", "caf\xc3\xa9 \xe2\x80\x94 ok.txt"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    auto got = SafeBaseName(r.in);
    // An empty want can stand for refusal because an accepted name is never empty.
    if (r.want.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text, "the file name " + Quote(r.in) + " is not safe to write");
    } else {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(*got, r.want);
    }
  }
}

}  // namespace quoll
