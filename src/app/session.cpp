/*
 * Each change of token or user ends with Connect, which replaces API with a client built from the
 * configured server and token.
 */
#include "app/session.h"

#include "api/client.h"

namespace quoll::app {

void Session::Connect() { API = std::make_shared<api::Client>(Config.Server, Config.Token); }

void Session::Start(const api::Session& s) {
  Config.Token = s.Token;
  Config.Username = s.User.Username;
  Config.UserID = s.User.ID;
  Connect();
}

void Session::End() {
  Config.Token.clear();
  Config.Username.clear();
  Config.UserID = 0;
  Connect();
}

}  // namespace quoll::app
