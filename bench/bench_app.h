// The context of an App in a benchmark: a fixed clock, a terminal of 100
// columns that is not interactive, output into memory.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "app/app.h"

namespace quoll::bench {

inline app::Context AppContext(std::string& sink, const std::filesystem::path& dir) {
  app::Context ctx;
  ctx.Dir = dir;
  ctx.Env = [](std::string_view) { return std::string(); };
  ctx.Clock = [] { return int64_t{1700000000}; };
  ctx.Terminal.env = ctx.Env;
  ctx.Terminal.interactive = [] { return false; };
  ctx.Terminal.outputIsTerminal = [] { return false; };
  ctx.Terminal.size = [] { return std::pair<int, int>(100, 24); };
  ctx.Write = [&sink](std::string_view s) { sink.append(s); };
  return ctx;
}

}  // namespace quoll::bench
