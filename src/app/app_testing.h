// Tests only: an App on a temporary data directory, with a fixed clock and
// terminal size, no terminal, 256 colours and plain icons, and its output
// captured in `out`.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/records.h"
#include "app/app.h"
#include "base/testing.h"

namespace quoll::app::testing {

using quoll::testing::Plain;
using quoll::testing::TempDir;

inline constexpr int64_t T0 = 1700000000;

// A world for an App: a data directory, the variables of `env`, the clock at
// `now`, a terminal of `columns` × `rows` that is not interactive, and `out`
// as standard output. The context reads the fields when asked, so a test can
// change them under a running App.
struct TestWorld {
  std::filesystem::path dir;
  std::map<std::string, std::string> env;
  int64_t now = T0;
  int columns = 80, rows = 24;
  std::string out;

  Context Ctx() {
    Context c;
    c.Dir = dir;
    c.Env = [this](std::string_view name) {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::string() : it->second;
    };
    c.Clock = [this] { return now; };
    c.Terminal.env = c.Env;
    c.Terminal.interactive = [] { return false; };
    c.Terminal.outputIsTerminal = [] { return false; };
    c.Terminal.query = [](std::string_view, char, std::chrono::milliseconds) { return std::string(); };
    c.Terminal.cellPixels = [] { return std::pair<int, int>(0, 0); };
    c.Terminal.size = [this] { return std::pair<int, int>(columns, rows); };
    c.Write = [this](std::string_view s) { out.append(s); };
    return c;
  }
};

// An App on a temporary data directory, talking to no server, with 256
// colours, plain icons and pictures off.
class AppTest : public ::testing::Test, public TestWorld {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home.path().empty());
    dir = home.path();
    env = {{"QUOLL_SERVER", "http://127.0.0.1:1"}};
    a = NewApp();
  }

  // A new App on the same directory (a later run).
  std::unique_ptr<App> NewApp() {
    auto app = App::New(Ctx());
    app->S = ui::Style{};
    app->session.Config.Media = "off";
    return app;
  }

  // The printed lines, without the final line break; and without colours.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
      v.push_back(out.substr(start, nl - start));
    if (start < out.size()) v.push_back(out.substr(start));
    return v;
  }
  std::vector<std::string> plainLines() const {
    std::vector<std::string> v;
    for (const std::string& l : lines()) v.push_back(Plain(l));
    return v;
  }

  TempDir home;
  std::unique_ptr<App> a;
};

// A record from its JSON form.
template <class T>
T decode(const std::string& json) {
  T v;
  EXPECT_TRUE(api::Decode(api::json::parse(json), v)) << json;
  return v;
}
inline api::Post post(const std::string& json) { return decode<api::Post>(json); }

}  // namespace quoll::app::testing
