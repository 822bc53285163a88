// The font set-up on Linux and macOS: the user's font directory, and on
// Linux fontconfig's cache brought up to date.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fonts/system.h"

extern char** environ;

namespace quoll::fonts::sys {
namespace fs = std::filesystem;

namespace {

Result<fs::path> homeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return fs::path(pw->pw_dir);
  return Error("the home directory is not known : set HOME");
}

// The program's path when it is an executable file in a directory of PATH.
std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string full = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
    start = end + 1;
  }
  return {};
}

// Runs a program with its output discarded and waits for it.
Status run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int err = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string name = fs::path(args[0]).filename().string();
  if (err != 0) return Error("cannot start " + name + " : " + std::strerror(err));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error("cannot wait for " + name + " : " + std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Ok();
  if (WIFEXITED(status))
    return Error(name + " exited with status " + std::to_string(WEXITSTATUS(status)));
  return Error(name + " was stopped by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace

Result<fs::path> UserFontsDir() {
  auto home = homeDir();
#ifdef __APPLE__
  if (!home) return home.error();
  return *home / "Library" / "Fonts";
#else
  // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return fs::path(xdg) / "fonts";
  if (!home) return home.error();
  return *home / ".local" / "share" / "fonts";
#endif
}

Status Register(const fs::path& font) {
#ifdef __APPLE__
  (void)font;  // macOS picks up new files in ~/Library/Fonts by itself
  return Ok();
#else
  // fontconfig finds the new file at its next scan anyway; refreshing its
  // cache of the directory makes it visible at once.
  std::string fcCache = findOnPath("fc-cache");
  if (fcCache.empty()) return Ok();
  return run({fcCache, "-f", font.parent_path().string()});
#endif
}

fs::path LocalAppData() { return {}; }

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace quoll::fonts::sys
