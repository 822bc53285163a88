// The test binary knows where the programs it drives were built, so that it
// runs the same under ctest and by hand. The environment may override both.
#include <cstdlib>

namespace {
const bool kPathsSet = [] {
  ::setenv("QUOLL_BIN", QUOLL_BIN_PATH, 0);
  ::setenv("QUOLL_SERVER_BIN", QUOLL_SERVER_BIN_PATH, 0);
  return true;
}();
}  // namespace
