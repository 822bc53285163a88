/*
 * Starts the processes that the integration tests drive: quoll-server for TestServer, and any
 * program for RunProgram and RunQuoll. spawn forks, points standard input, output and error at the
 * given descriptors, and execs with this process's environment plus overrides. RunProgram feeds
 * input and gathers both outputs through pipes in one poll loop, and waitFor reaps the child or
 * kills it at a deadline. TestServer waits for the server's first stdout line to learn its
 * address, sends its stderr to server.log, and stops it with SIGTERM on destruction.
 */
#include "support/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves environ undeclared in the headers, so it is declared here.
extern char** environ;

namespace quoll::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The environment of this process with `extra` entries replacing or adding
// variables, as execve wants it.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    // The name is the text before '='. An entry without '=' counts as a whole name, because find
    // gives npos and substr then takes everything. With extra {"QUOLL_HOME=/x"}, an inherited
    // QUOLL_HOME is dropped and the new entry is appended at the end.
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra)
      if (std::string_view(x).substr(0, x.find('=')) == name) replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers point into the strings of list, so list must outlive them and must not change size.
// The closing nullptr is the terminator execve needs.
std::vector<char*> pointers(std::vector<std::string>& list) {
  std::vector<char*> out;
  for (auto& s : list) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv[0] with the given descriptors as its standard input, output and
// error (each closed in this process afterwards).
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra_env, int in, int out,
            int err) {
  std::vector<std::string> env = environment(extra_env);
  // argv is taken by value so that the strings args points into live through the exec.
  std::vector<char*> args = pointers(argv), envp = pointers(env);
  pid_t pid = fork();
  if (pid == 0) {
    // The descriptors are duplicated onto 0, 1 and 2 before the originals are closed. Descriptors
    // 0 to 2 are skipped when closing so that the duplicated copies survive.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : {in, out, err})
      if (fd > 2) close(fd);
    execve(args[0], args.data(), envp.data());
    // Exit code 127 marks a failed exec, and _exit skips the parent's exit handlers and buffers.
    _exit(127);
  }
  // The parent closes its copies of the child's ends. Otherwise the read ends would never see end
  // of file after the child exits.
  for (int fd : {in, out, err})
    if (fd > 2) close(fd);
  return pid;
}

// Checks every 10 ms without blocking. Past the deadline it sends SIGKILL and reaps with a
// blocking wait. It returns the exit code, or -1 for a kill or any death by signal.
int waitFor(pid_t pid, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TestServer::TestServer(std::vector<std::string> extra) {
  const char* bin = std::getenv("QUOLL_SERVER_BIN");
  if (!bin || !*bin) {
    error_ = "QUOLL_SERVER_BIN is not set";
    return;
  }
  if (dir_.path().empty()) {
    error_ = "cannot make a temporary directory";
    return;
  }
  data_ = dir_.path() / "data";
  // Port 0 lets the system pick a free port, and the server reports the real address on standard
  // output.
  std::vector<std::string> argv = {bin, "--listen", "127.0.0.1:0", "--data", data_.string(), "--fast-hash"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  int out[2];
  if (pipe(out) != 0) {
    error_ = "cannot make a pipe";
    return;
  }
  int in = open("/dev/null", O_RDONLY);
  // The server's standard error goes to server.log, which log() and the start-up error message
  // read.
  int log_fd = open((dir_.path() / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_ = spawn(argv, {}, in, out[1], log_fd);

  // The server prints its address once it accepts connections.
  std::string text;
  // poll waits 200 ms at a time so the 180-second deadline is checked even while the server is
  // silent.
  auto deadline = Clock::now() + std::chrono::seconds(180);
  while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    // A read of 0 means the server closed its standard output, usually by exiting, so waiting
    // longer cannot help.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  const std::string prefix = "listening on ";
  size_t at = text.find(prefix);
  size_t nl = text.find('\n');
  if (at == std::string::npos || nl == std::string::npos) {
    error_ = "quoll-server did not start: " + text + "\n" + log();
    return;
  }
  url_ = text.substr(at + prefix.size(), nl - at - prefix.size());
}

TestServer::~TestServer() {
  // Only a spawned server is signalled. It gets SIGTERM and 20 seconds before waitFor kills it.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitFor(pid_, std::chrono::seconds(20));
  }
}

std::string TestServer::log() const { return readAll(dir_.path() / "server.log"); }

Run RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string_view input,
               int seconds) {
  Run run;
  // A child that stops reading its input must not end this process.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // If any pipe cannot be made, the Run keeps status -1 and nothing is started.
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
  pid_t pid = spawn(argv, env, in[0], out[1], err[1]);
  // Non-blocking writes let a child that reads slowly never stall the loop, so output keeps being
  // drained.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  // With no input, standard input is closed at once so the child sees end of file.
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  bool open_out = true, open_err = true;
  while ((open_out || open_err) && Clock::now() < deadline) {
    // poll ignores entries with a negative descriptor, so closed streams and a closed input drop
    // out of the wait.
    pollfd p[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (!open_out) p[0].fd = -1;
    if (!open_err) p[1].fd = -1;
    if (poll(p, 3, 200) <= 0) continue;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are handled too, so a read returning 0 or an error marks that stream
      // finished.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
      } else {
        (i == 0 ? open_out : open_err) = false;
      }
    }
    if (in[1] >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Partial writes advance written. Input is closed once everything is sent or a write fails,
      // so the child sees end of file.
      if (n < 0 || written == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  // Streams still open here mean the deadline passed, so the child is killed before it is reaped.
  if (open_out || open_err) kill(pid, SIGKILL);
  run.status = waitFor(pid, std::chrono::seconds(seconds));
  return run;
}

Run RunQuoll(const std::filesystem::path& home, const std::string& server, const std::vector<std::string>& args,
             std::string_view input, int seconds) {
  const char* bin = std::getenv("QUOLL_BIN");
  Run run;
  if (!bin || !*bin) {
    run.err = "QUOLL_BIN is not set";
    return run;
  }
  std::vector<std::string> argv = {bin};
  argv.insert(argv.end(), args.begin(), args.end());
  // The client binary is run with its home and server given through the environment.
  return RunProgram(argv, {"QUOLL_HOME=" + home.string(), "QUOLL_SERVER=" + server}, input, seconds);
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // An unreadable file yields "(unreadable)" so it can be shown directly in a failure message.
  if (!in) return "(unreadable)";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace quoll::testing
