/*
 * Tests for the settings file. They cover choosing the data directory from a map-backed
 * environment, defaults and the first save, round trips in table order, lenient loading of damaged
 * files, removal of stale temporaries, server normalisation and Host's short names. ConfigTest
 * points at a home directory inside a temporary directory. That home directory does not exist
 * until something writes there, so the first Save also shows that the directory gets created.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "base/files.h"
#include "base/testing.h"
#include "version/version.h"

namespace quoll::config {
namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  void write(const std::string& text) { ASSERT_FALSE(WriteFileAtomic(dir / "config.json", text)); }
  // This shadows config::Load, so the tests can call Load() on the fixture's directory.
  Config Load(std::string_view server = {}) { return config::Load(dir, server); }
  quoll::testing::TempDir tmp;
  fs::path dir = tmp.path() / "home";  // does not exist yet
};

TEST(ConfigDir, FromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    fs::path want;
  } cases[] = {
      {{{"QUOLL_HOME", "/data/q"}, {"HOME", "/home/u"}}, "/data/q"},
      {{{"QUOLL_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.quoll"},
      {{}, ".quoll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // A missing name gives an empty string, which Dir treats the same as an unset variable.
    auto env = [&](std::string_view name) {
      auto it = c.env.find(std::string(name));
      return it == c.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(Dir(env), c.want);
  }
}

TEST_F(ConfigTest, DefaultsWithoutFileAndFirstSaveCreatesTheDirectory) {
  Config c = Load();
  EXPECT_EQ(c.Server, version::DefaultServer());
  EXPECT_EQ(c.Media, "auto");
  EXPECT_EQ(c.Audio, "on");
  EXPECT_EQ(c.Width, 0);
  EXPECT_EQ(c.Color, "auto");
  EXPECT_EQ(c.Cell, "");
  EXPECT_EQ(c.Theme, "pink");
  EXPECT_EQ(c.Icons, "unicode");
  EXPECT_EQ(c.Scroll, "");
  EXPECT_FALSE(c.LoggedIn());

  // A false Status is success, as the read of the file below relies on.
  ASSERT_FALSE(c.Save());
  // Only Always fields appear. The server equals the default and is cleared; token, username, cell
  // and scroll are empty; user_id is 0. Width 0 is still written because width is Always.
  EXPECT_EQ(*ReadFile(dir / "config.json"),
            "{\n  \"media\": \"auto\",\n  \"audio\": \"on\",\n  \"width\": 0,\n  \"color\": \"auto\",\n"
            "  \"theme\": \"pink\",\n  \"icons\": \"unicode\"\n}");
}

TEST_F(ConfigTest, SavedSessionRoundTripsInTableOrder) {
  Config c = Load();
  c.Server = "https://example.org:8443";
  c.Token = "tok";
  c.Username = "alice";
  c.UserID = 7;
  c.Cell = "9x18";
  c.Scroll = "auto";
  ASSERT_FALSE(c.Save());
  auto text = *ReadFile(dir / "config.json");
  // Key positions check that the output keeps eachField's order instead of sorting the keys.
  EXPECT_LT(text.find("\"server\""), text.find("\"token\""));
  EXPECT_LT(text.find("\"user_id\""), text.find("\"media\""));
  Config back = Load();
  EXPECT_EQ(back.Server, c.Server);
  EXPECT_EQ(back.Token, "tok");
  EXPECT_EQ(back.UserID, 7);
  EXPECT_EQ(back.Cell, "9x18");
  EXPECT_EQ(back.Scroll, "auto");
}

// The same file is rewritten for each case. A wrong type, an out-of-range number or an unknown key
// costs only that field. An empty theme falls back to pink, while an empty color stays empty.
TEST_F(ConfigTest, BadFilesLoadLeniently) {
  struct Case {
    std::string file;
    std::string theme, color, media;
    int64_t width;
  } cases[] = {
      {"", "pink", "auto", "auto", 0},
      {"not json", "pink", "auto", "auto", 0},
      {"[1,2]", "pink", "auto", "auto", 0},
      {R"({"theme":"","color":""})", "pink", "", "auto", 0},
      {R"({"width":"wide","media":3,"theme":"green"})", "green", "auto", "auto", 0},
      {R"({"width":99999999999999999999})", "pink", "auto", "auto", 0},
      {R"({"width":60,"media":"","unknown":{"x":1}})", "pink", "auto", "auto", 60},
      // One value no reader can hold costs only itself.
      {R"({"width":1e400,"theme":"green"})", "green", "auto", "auto", 0},
      {R"({"later":{"n":[-1E+999]},"theme":"violet","width":70})", "violet", "auto", "auto", 70},
      {"{\"note\":\"bad \xff byte\",\"theme\":\"yellow\"}", "yellow", "auto", "auto", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file);
    // Each case calls Load afresh, so nothing carries over from the previous file.
    Config got = Load();
    EXPECT_EQ(got.Theme, c.theme);
    EXPECT_EQ(got.Color, c.color);
    EXPECT_EQ(got.Media, c.media);
    EXPECT_EQ(got.Width, c.width);
  }
}

TEST_F(ConfigTest, KeepsTheSessionBesideAnOutOfRangeNumber) {
  // The 1e400 rejects the whole document on the first parse. The session keys still have to load
  // through the retry on the mended text.
  write(R"({"server":"http://127.0.0.1:9","token":"tok","username":"alice","width":1e400})");
  Config c = Load();
  EXPECT_EQ(c.Server, "http://127.0.0.1:9");
  EXPECT_EQ(c.Token, "tok");
  EXPECT_EQ(c.Username, "alice");
}

TEST_F(ConfigTest, OpeningTheDirectoryRemovesStaleTemporaryFiles) {
  write("{}");
  fs::path stale = dir / ".refs.json.a1B2c3";
  ASSERT_FALSE(WriteFileAtomic(stale, "{\"next\""));
  // The file is aged by an hour so the load treats it as stale, while config.json, written the
  // same way, has to survive.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
  (void)Load();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(dir / "config.json"));
}

TEST_F(ConfigTest, ServerOverridesAndTrailingSlashes) {
  // A file naming the public server loads as the default server. The argument replaces the file's
  // server and loses its trailing slashes.
  write(R"({"server":")" + std::string(version::PublicServer()) + R"("})");
  EXPECT_EQ(Load().Server, version::DefaultServer());
  EXPECT_EQ(Load("http://127.0.0.1:9000//").Server, "http://127.0.0.1:9000");
}

// A missing scheme, an empty string or an empty host each give "server". A port is kept after an
// underscore.
TEST(ConfigHost, ShortNameForFiles) {
  struct Case {
    std::string server, host;
  } cases[] = {
      {"https://quoll.example", "quoll.example"},
      {"https://quoll.example:8443/api", "quoll.example_8443"},
      {"http://127.0.0.1:8080", "127.0.0.1_8080"},
      {"not a url", "server"},
      {"", "server"},
      {"http://", "server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    Config cfg;
    cfg.Server = c.server;
    EXPECT_EQ(cfg.Host(), c.host);
  }
}

}  // namespace quoll::config
