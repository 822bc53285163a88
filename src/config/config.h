// The settings and the login session, kept in config.json in the data directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace quoll::config {

struct Config {
  std::string Server;
  std::string Token;
  std::string Username;
  int64_t UserID = 0;
  std::string Media = "auto";
  std::string Audio = "on";
  int64_t Width = 0;
  std::string Color = "auto";
  std::string Cell;
  std::string Theme = "pink";
  std::string Icons = "unicode";
  std::string Scroll;

  bool LoggedIn() const { return !Token.empty(); }
  // A short name of the server's host (with its port) for file names.
  std::string Host() const;
  // Writes config.json whole and atomically, mode 0600.
  Status Save() const;
};

// The data directory: $QUOLL_HOME, else ~/.quoll, else ./.quoll.
std::filesystem::path Dir();

// Reads config.json with its defaults and the QUOLL_SERVER override. Never
// fails: a missing or malformed file gives the defaults.
Config Load();

// The JSON text that Save writes (exposed for tests).
std::string Encode(const Config& c);

}  // namespace quoll::config
