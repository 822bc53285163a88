// Helpers for integration tests: a quoll-server of their own, and runs of the
// quoll client against it.
//
//   quoll::testing::TestServer server;               // fresh data directory
//   ASSERT_TRUE(server.ok()) << server.error();
//   quoll::api::Client client(server.url(), "");
//   auto run = quoll::testing::RunQuoll(home, server.url(), {"feed"});
//   EXPECT_EQ(run.status, 0) << run.err;
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing.h"

namespace quoll::testing {

// quoll-server ($QUOLL_SERVER_BIN) on a free loopback port, with a fresh data
// directory and fast password hashing, stopped (SIGTERM) at the end. Extra
// arguments such as "--demo" are passed on.
class TestServer {
 public:
  explicit TestServer(std::vector<std::string> extra = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;

  bool ok() const { return error_.empty(); }
  // Why the server did not start (its log included).
  const std::string& error() const { return error_; }
  // "http://127.0.0.1:<port>".
  const std::string& url() const { return url_; }
  const std::filesystem::path& data() const { return data_; }
  // What the server wrote to standard error so far (one line per request).
  std::string log() const;

 private:
  TempDir dir_;
  std::filesystem::path data_;
  std::string url_;
  std::string error_;
  pid_t pid_ = -1;
};

struct Run {
  int status = -1;  // exit status; -1 when killed or not started
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the quoll client ($QUOLL_BIN) with the arguments, QUOLL_HOME=home and
// QUOLL_SERVER=server, standard input fed from `input` (then closed). Killed
// after `seconds`.
Run RunQuoll(const std::filesystem::path& home, const std::string& server,
             const std::vector<std::string>& args, std::string_view input = {}, int seconds = 60);

// Runs any program the same way (argument vector, no shell), with extra
// environment entries "NAME=value".
Run RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               std::string_view input = {}, int seconds = 60);

// A whole file, or "(unreadable)".
std::string Slurp(const std::filesystem::path& p);

}  // namespace quoll::testing
