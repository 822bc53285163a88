// The test binary knows where the programs it drives were built, so that it
// runs the same under ctest and by hand. The environment may override both.
//
// Under ctest HOME is a directory of the build that must stay empty: no test
// may read or write the developer's own data directory ($HOME/.quoll), and a
// test after which it exists fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const bool kPathsSet = [] {
  ::setenv("QUOLL_BIN", QUOLL_BIN_PATH, 0);
  ::setenv("QUOLL_SERVER_BIN", QUOLL_SERVER_BIN_PATH, 0);
  return true;
}();

// ctest runs every test in a process of its own, so this check after the
// run names the one test that touched the directory.
class HomeUntouched : public ::testing::Environment {
 public:
  explicit HomeUntouched(std::filesystem::path data) : data_(std::move(data)) {}
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);  // left by an earlier run
  }
  void TearDown() override {
    std::error_code ec;
    if (!std::filesystem::exists(data_, ec)) return;
    ADD_FAILURE() << "a test touched " << data_ << ": tests must use a data directory of their own";
    std::filesystem::remove_all(data_, ec);
  }

 private:
  std::filesystem::path data_;
};

// Only where ctest pointed HOME at the guarded directory: a run by hand must
// not fail on the developer's real data.
const bool kHomeGuarded = [] {
  const char* home = std::getenv("HOME");
  const char* guard = std::getenv("QUOLL_TEST_HOME");
  if (!home || !guard || std::string(home) != guard) return false;
  ::testing::AddGlobalTestEnvironment(new HomeUntouched(std::filesystem::path(home) / ".quoll"));
  return true;
}();

}  // namespace
