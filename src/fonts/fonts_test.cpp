/*
 * Tests the font helpers. FallbackSettings is checked on many settings shapes, on comments and
 * trailing commas, on parse failures and on its exact output format. AddFallback is checked on
 * real files in a temporary directory: the backup is written first, nothing is touched on failure,
 * and nothing is done once the font is named. TerminalSettingsUnder is checked on its candidate
 * order. Install is checked with XDG_DATA_HOME and PATH pointed at a fake fc-cache script, so
 * registration success and failure can both be observed. The last test checks the embedded font's
 * header and family name.
 */
#include "fonts/fonts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/testing.h"

namespace quoll::fonts {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using quoll::testing::ScopedEnv;

// Compares documents as JSON values, so key order and whitespace do not matter. value() throws if
// no text was produced.
json parsed(const std::optional<std::string>& text) { return json::parse(text.value()); }

TEST(FallbackSettings, AddsTheFontToTheDefaultProfileFace) {
  // In "no profiles", root["profiles"] is first created as null, and a non-object is then wrapped
  // as {"list": ...}, which gives "list": null. In the comment-line case, the line "// "b": 2" is
  // emptied, so only blanks lie between "1," and "}" and the comma is dropped.
  struct Case {
    const char* name;
    const char* in;
    const char* want;  // the whole resulting document
  } cases[] = {
      {"face from the older fontFace",
       R"({"profiles": {"defaults": {"fontFace": "Consolas"}, "list": []}})",
       R"({"profiles": {"defaults": {"font": {"face": "Consolas, Symbols Nerd Font Mono"}}, "list": []}})"},
      {"font.face before fontFace",
       R"({"profiles": {"defaults": {"fontFace": "X", "font": {"face": "Fira Code", "size": 11}}}})",
       R"({"profiles": {"defaults": {"font": {"face": "Fira Code, Symbols Nerd Font Mono", "size": 11}}}})"},
      {"no face at all",
       R"({"theme": "dark", "profiles": {"defaults": {}}})",
       R"({"theme": "dark", "profiles": {"defaults": {"font": {"face": "Cascadia Mono, Symbols Nerd Font Mono"}}}})"},
      {"an empty face counts as none",
       R"({"profiles": {"defaults": {"font": {"face": ""}, "fontFace": ""}}})",
       R"({"profiles": {"defaults": {"font": {"face": "Cascadia Mono, Symbols Nerd Font Mono"}}}})"},
      {"profiles as a list",
       R"({"profiles": [{"name": "cmd"}]})",
       R"({"profiles": {"defaults": {"font": {"face": "Cascadia Mono, Symbols Nerd Font Mono"}}, "list": [{"name": "cmd"}]}})"},
      {"no profiles",
       R"({})",
       R"({"profiles": {"defaults": {"font": {"face": "Cascadia Mono, Symbols Nerd Font Mono"}}, "list": null}})"},
      {"defaults and font that are not objects",
       R"({"profiles": {"defaults": "x"}})",
       R"({"profiles": {"defaults": {"font": {"face": "Cascadia Mono, Symbols Nerd Font Mono"}}}})"},
      {"trailing commas in objects and lists",
       "{\"profiles\": {\"list\": [1, 2, ],\n \"defaults\": {\"fontFace\": \"Consolas\",\n},\n},\n}",
       R"({"profiles": {"defaults": {"font": {"face": "Consolas, Symbols Nerd Font Mono"}}, "list": [1, 2]}})"},
      {"a comma, then a comment line, then a brace",
       "// Windows Terminal settings\n{\n  \"a\": 1,\n  // \"b\": 2\n}\n",
       R"({"a": 1, "profiles": {"defaults": {"font": {"face": "Cascadia Mono, Symbols Nerd Font Mono"}}, "list": null}})"},
      {"comments after code and block comments",
       "{\"a\": 1, // one\n /* two, */ \"b\": [2, /* x */ ], }",
       R"({"a": 1, "b": [2], "profiles": {"defaults": {"font": {"face": "Cascadia Mono, Symbols Nerd Font Mono"}}, "list": null}})"},
      {"commas and slashes inside strings stay",
       R"({"cmd": "a ,} b", "url": "http://x/y,]", "profiles": {}})",
       R"({"cmd": "a ,} b", "url": "http://x/y,]", "profiles": {"defaults": {"font": {"face": "Cascadia Mono, Symbols Nerd Font Mono"}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = FallbackSettings(c.in);
    ASSERT_TRUE(got) << got.error().text;
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(parsed(*got), json::parse(c.want));
  }
}

TEST(FallbackSettings, LeavesAFileThatNamesTheFontAndRefusesOneThatDoesNotParse) {
  // The check is only a text search, so even a comment naming the font counts and the file is left
  // untouched.
  auto named = FallbackSettings("{\n// font: Symbols Nerd Font Mono\n}");
  ASSERT_TRUE(named);
  EXPECT_FALSE(named->has_value());

  // These fail in order: an unbalanced list, a root that is an array rather than an object, empty
  // text, and a stray brace after a trailing comment. Comments after code are passed through to
  // the parser.
  for (const char* bad : {"{\"profiles\": [}", "[1, 2]", "", "{\"a\": 1} // x\n}"}) {
    SCOPED_TRACE(bad);
    auto got = FallbackSettings(bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text,
              "settings.json could not be read : add « Symbols Nerd Font Mono » to the font of "
              "your profile by hand");
  }
}

TEST(FallbackSettings, WritesSortedKeysFourSpacesAndEscapesMarkup) {
  auto got = FallbackSettings(R"({"z": "<a & b>", "a": 1})");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(**got,
            "{\n    \"a\": 1,\n    \"profiles\": {\n        \"defaults\": {\n"
            "            \"font\": {\n"
            "                \"face\": \"Cascadia Mono, Symbols Nerd Font Mono\"\n"
            "            }\n        },\n        \"list\": null\n    },\n"
            "    \"z\": \"\\u003ca \\u0026 b\\u003e\"\n}\n");
}

class FontsFiles : public ::testing::Test {
 protected:
  // Every test writes under dir, so an empty temporary path must stop the test before anything
  // touches the current directory.
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  std::string read(const fs::path& p) { return ReadFile(p).value(); }
  quoll::testing::TempDir tmp;
  fs::path dir = tmp.path();
};

// Builds the instant from local calendar fields. tm_isdst = -1 lets mktime decide daylight saving,
// so BackupPath's local time gives back these same fields.
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The backup's name is the settings path with ".quoll-backup-" and the local time as
// YYYYMMDD-HHMMSS. The backup holds the original bytes, comment and trailing commas included.
TEST_F(FontsFiles, AddFallbackKeepsTheOriginalAsABackupFirst) {
  fs::path settings = dir / "settings.json";
  const std::string original = "// my settings\n{\"profiles\": {\"defaults\": {\"fontFace\": \"Consolas\",},},}\n";
  ASSERT_FALSE(WriteFileAtomic(settings, original));
  auto when = localTime(2025, 1, 31, 14, 25, 1);

  auto backup = AddFallback(settings, when);
  ASSERT_TRUE(backup) << backup.error().text;
  EXPECT_EQ(*backup, dir / "settings.json.quoll-backup-20250131-142501");
  EXPECT_EQ(read(*backup), original);
  json now = json::parse(read(settings));
  EXPECT_EQ(now["profiles"]["defaults"], json::parse(R"({"font": {"face": "Consolas, Symbols Nerd Font Mono"}})"));

  // Once it names the font, the file is left alone and no backup is made.
  std::string edited = read(settings);
  // The settings now name the font, so the second call returns an empty path and writes no backup,
  // even at a different time.
  auto again = AddFallback(settings, when + std::chrono::seconds(5));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(read(settings), edited);
  EXPECT_FALSE(fs::exists(BackupPath(settings, when + std::chrono::seconds(5))));
}

// The settings file is written only after its backup, so a parse failure or a blocked backup
// leaves the file as it was.
TEST_F(FontsFiles, AddFallbackTouchesNothingWhenItCannotParseOrKeepABackup) {
  fs::path settings = dir / "settings.json";
  ASSERT_FALSE(WriteFileAtomic(settings, "{ not json"));
  auto when = localTime(2025, 6, 1, 9, 5, 7);
  auto bad = AddFallback(settings, when);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text.find("could not be read"), std::string::npos);
  EXPECT_EQ(read(settings), "{ not json");
  EXPECT_FALSE(fs::exists(BackupPath(settings, when)));

  // A directory where the backup should go: the backup cannot be written.
  ASSERT_FALSE(WriteFileAtomic(settings, "{}"));
  // A directory at the backup's path makes the backup write fail.
  fs::create_directories(BackupPath(settings, when));
  auto blocked = AddFallback(settings, when);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(read(settings), "{}");

  // A missing settings file fails at the read, before any parsing.
  auto missing = AddFallback(dir / "absent.json", when);
  EXPECT_FALSE(missing);
}

// The files are created in the opposite order, and the preview edition's file is absent. The
// result must still follow the candidate order and skip the missing one.
TEST_F(FontsFiles, TerminalSettingsAreFoundInOrderUnderLocalAppData) {
  fs::path store = dir / "Packages" / "Microsoft.WindowsTerminal_8wekyb3d8bbwe" / "LocalState" / "settings.json";
  fs::path unpackaged = dir / "Microsoft" / "Windows Terminal" / "settings.json";
  ASSERT_FALSE(WriteFileAtomic(unpackaged, "{}"));
  ASSERT_FALSE(WriteFileAtomic(store, "{}"));
  EXPECT_EQ(TerminalSettingsUnder(dir), (std::vector<fs::path>{store, unpackaged}));
  EXPECT_TRUE(TerminalSettingsUnder(fs::path()).empty());
}

TEST_F(FontsFiles, InstallWritesTheFontIntoXdgDataHomeAndRefreshesFontconfig) {
  fs::path bin = dir / "bin", calls = dir / "calls";
  // The fake fc-cache appends its arguments to calls and exits with FC_FAIL, which defaults to 0.
  // Putting bin first on PATH makes Install run this script.
  ASSERT_FALSE(WriteFileAtomic(bin / "fc-cache",
                               "#!/bin/sh\necho \"$@\" >> '" + calls.string() + "'\nexit ${FC_FAIL:-0}\n",
                               0755));
  ScopedEnv xdg("XDG_DATA_HOME", (dir / "data").c_str());
  ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());

  auto got = Install();
  ASSERT_TRUE(got) << got.error().text;
  fs::path font = dir / "data" / "fonts" / "SymbolsNerdFontMono-Regular.ttf";
  EXPECT_EQ(got->Path, font);
  EXPECT_FALSE(got->Kept);
  EXPECT_EQ(read(font), FontData());
  EXPECT_EQ(quoll::testing::ModeOf(font), 0644u);
  EXPECT_EQ(quoll::testing::ModeOf(font.parent_path()), 0755u);
  // Registration ran fc-cache once with -f and the fonts directory.
  EXPECT_EQ(read(calls), "-f " + font.parent_path().string() + "\n");

  // A different file of that name, perhaps the user's complete font, stays.
  ASSERT_FALSE(WriteFileAtomic(font, "the user's own font", 0644));
  // A different file of that name is kept: Kept is true and the bytes stay the same.
  got = Install();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->Kept);
  EXPECT_EQ(read(font), "the user's own font");

  ScopedEnv fail("FC_FAIL", "1");
  // A failing fc-cache leaves the font copied, but the whole Install fails with the script's exit
  // status in the message.
  got = Install();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "font copied but not registered : fc-cache exited with status 1");
}

// Without XDG_DATA_HOME the fonts directory falls back to HOME/.local/share/fonts. With fc-cache
// not on PATH, registration is skipped and Install still succeeds.
TEST_F(FontsFiles, InstallWithoutFontconfigAndWithoutXdgDataHome) {
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", dir.c_str());
  ScopedEnv path("PATH", (dir / "nothing").c_str());
  auto got = Install();
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->Path, dir / ".local" / "share" / "fonts" / "SymbolsNerdFontMono-Regular.ttf");
  EXPECT_EQ(read(got->Path), FontData());
}

TEST(Font, IsATrueTypeFileNamedAfterTheNerdFont) {
  std::string_view data = FontData();
  ASSERT_GT(data.size(), 1000u);
  // A TrueType file starts with the version tag 00 01 00 00.
  EXPECT_EQ(data.substr(0, 4), std::string_view("\0\1\0\0", 4));
  // The family name as the name table holds it (UTF-16BE for Windows).
  std::string utf16;
  // UTF-16BE puts a zero high byte before each ASCII character of the family name.
  for (char c : kFamily) utf16 += std::string{'\0', c};
  EXPECT_NE(data.find(utf16), std::string_view::npos);
}

}  // namespace
}  // namespace quoll::fonts
