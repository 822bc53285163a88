// The session: the configuration (settings, token, user) and the server
// client made from it. Commands that log in or out, or change the server,
// change both together here.
#pragma once

#include <memory>

#include "config/config.h"

namespace quoll::api {
class Client;
struct Session;
}  // namespace quoll::api

namespace quoll::app {

struct Session {
  config::Config Config;
  std::shared_ptr<api::Client> API;

  bool LoggedIn() const { return Config.LoggedIn(); }
  // A new client for the configured server address and token.
  void Connect();
  // Keeps a new session's token and user, and connects with them.
  void Start(const api::Session& s);
  // Forgets the token and user, and connects without them.
  void End();
};

}  // namespace quoll::app
