// An App for printing tests: a fresh data directory, a fixed terminal width
// and clock, 256 colours with plain icons, and output captured in `out`.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/records.h"
#include "app/app.h"
#include "app/view.h"

namespace quoll::app::testing {

inline constexpr int64_t T0 = 1700000000;

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quoll-view-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    ::setenv("QUOLL_HOME", dir.c_str(), 1);
    ::setenv("QUOLL_SERVER", "http://127.0.0.1:1", 1);
    columns(80);
    a = App::New();
    a->S = ui::Style{};
    a->Config.Media = "off";
    a->Config.Token.clear();
    a->capture = &out;
    fixClock(T0);
  }
  void TearDown() override {
    fixClock(0);
    std::filesystem::remove_all(dir);
    ::unsetenv("QUOLL_HOME");
    ::unsetenv("QUOLL_SERVER");
    ::unsetenv("COLUMNS");
  }
  static void columns(int n) { ::setenv("COLUMNS", std::to_string(n).c_str(), 1); }

  // The printed lines, without the final line break.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
      v.push_back(out.substr(start, nl - start));
    if (start < out.size()) v.push_back(out.substr(start));
    return v;
  }

  std::filesystem::path dir;
  std::unique_ptr<App> a;
  std::string out;
};

// A post from its JSON form.
inline api::Post post(const std::string& json) {
  api::Post p;
  bool ok = api::Decode(api::json::parse(json), p);
  EXPECT_TRUE(ok) << json;
  return p;
}

}  // namespace quoll::app::testing
