// The settings and the login session, kept in config.json in the data directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quoll::config {

// The fields and their defaults; the keys of config.json are listed once, in
// config.cpp.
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

  // Where Save writes (config.json in the data directory); not in the file.
  std::filesystem::path File;

  bool LoggedIn() const { return !Token.empty(); }
  // A short name of the server's host (with its port) for file names.
  std::string Host() const;
  // Writes File whole and atomically, mode 0600, creating its directory.
  Status Save() const;
};

// The data directory as the environment names it: $QUOLL_HOME, else
// $HOME/.quoll, else ./.quoll.
std::filesystem::path Dir(const std::function<std::string(std::string_view name)>& env);

// Reads config.json of the data directory with its defaults; a server
// address that is not empty (QUOLL_SERVER) replaces the file's. Never fails:
// a missing or malformed file gives the defaults.
Config Load(const std::filesystem::path& dir, std::string_view server = {});

// The JSON text that Save writes (exposed for tests).
std::string Encode(const Config& c);

}  // namespace quoll::config
