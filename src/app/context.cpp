/*
 * Builds the real process's Context; the terminal is probed first because its environment names
 * the data directory, and output goes to stdout.
 */
#include "app/context.h"

#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "term/editor.h"
#include "term/term.h"
#include "ui/text.h"

namespace quoll::app {

Context SystemContext() {
  Context c;
  c.Terminal = term::SystemProbe();
  c.Env = c.Terminal.env;
  c.Dir = config::Dir(c.Env);
  c.Clock = ui::Now;
  c.Write = [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); };
  c.Flush = [] { std::fflush(stdout); };
  c.Console = &term::SystemConsole();
  return c;
}

}  // namespace quoll::app
