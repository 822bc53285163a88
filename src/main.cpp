// quoll: a terminal client for a social network.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/shell.h"
#include "term/term.h"
#include "version/version.h"

using namespace quoll;

namespace {

int finish(app::App& a, const Status& err) {
  a.Wait();
  int code = 0;
  if (err && !app::IsQuit(err)) {
    a.Fail(*err);
    code = 1;
  }
  std::fflush(stdout);
  // Background tasks still running after the bounded wait are abandoned.
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "-v" || args[0] == "--version")) {
    std::printf("quoll %.*s\n", static_cast<int>(version::Version().size()), version::Version().data());
    return 0;
  }
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) args = {"help"};

  // A server that closes a connection early must not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  term::Setup();
  auto a = app::App::New(app::SystemContext());
  if (args.empty()) {
    if (a->Interactive()) {
      Status err = app::runShell(*a);
      a->Wait();
      std::fflush(stdout);
      if (err && !app::IsQuit(err)) {
        std::fprintf(stderr, "%s\n", err->text.c_str());
        std::_Exit(1);
      }
      std::_Exit(0);
    }
    args = {"help"};
  }
  std::string line = args[0];
  if (args.size() > 1) line.append(" ").append(app::joinArgs(std::vector<std::string>(args.begin() + 1, args.end())));
  return finish(*a, a->Run(line));
}
