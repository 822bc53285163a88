// The fixture of the server's integration tests: a quoll-server of the
// test's own, clients registered on it, and short ways to read refusals.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "api/client.h"
#include "support/answers.h"
#include "support/server.h"

namespace quoll::testing {

using quoll::Result;
using quoll::Status;
using quoll::api::Client;
using quoll::api::NewPost;

inline NewPost text(std::string t) {
  NewPost p;
  p.Text = std::move(t);
  return p;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_.log();
  }

  Client anon() const { return Client(server_.url(), ""); }

  // A new account, and a client holding its session.
  Client user(const std::string& name) {
    Client c = anon();
    auto s = c.Register(name, "password-" + name, "Name of " + name);
    EXPECT_TRUE(s) << why(s);
    if (s) c.Token = s->Token;
    return c;
  }

  int64_t publish(const Client& c, NewPost p) {
    auto r = c.Publish(p);
    EXPECT_TRUE(r && r->Post) << why(r);
    return r && r->Post ? r->Post->ID : 0;
  }

  TestServer server_;
};

}  // namespace quoll::testing
