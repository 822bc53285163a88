#include "config/config.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "version/version.h"

namespace quoll::config {
namespace fs = std::filesystem;
using nlohmann::json;

fs::path Dir() {
  if (const char* home = std::getenv("QUOLL_HOME"); home && *home) return fs::path(home);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".quoll";
  return fs::path(".quoll");
}

namespace {

// Copies a key of the right type into the field; anything else leaves it.
void take(const json& j, const char* key, std::string& field) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) field = it->get<std::string>();
}

void take(const json& j, const char* key, int64_t& field) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return;
    field = it->get<int64_t>();
  }
}

void stripSlashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

}  // namespace

Config Load() {
  Config c;
  c.Server = std::string(version::DefaultServer());
  if (auto text = ReadFile(Dir() / "config.json")) {
    json j = json::parse(*text, nullptr, false);
    if (j.is_object()) {
      take(j, "server", c.Server);
      take(j, "token", c.Token);
      take(j, "username", c.Username);
      take(j, "user_id", c.UserID);
      take(j, "media", c.Media);
      take(j, "audio", c.Audio);
      take(j, "width", c.Width);
      take(j, "color", c.Color);
      take(j, "cell", c.Cell);
      take(j, "theme", c.Theme);
      take(j, "icons", c.Icons);
      take(j, "scroll", c.Scroll);
    }
  }
  if (c.Server.empty() || c.Server == version::PublicServer()) c.Server = std::string(version::DefaultServer());
  if (const char* env = std::getenv("QUOLL_SERVER"); env && *env) c.Server = env;
  stripSlashes(c.Server);
  if (c.Media.empty()) c.Media = "auto";
  if (c.Audio.empty()) c.Audio = "on";
  if (c.Theme.empty()) c.Theme = "pink";
  if (c.Icons.empty()) c.Icons = "unicode";
  return c;
}

std::string Encode(const Config& c) {
  nlohmann::ordered_json o;
  std::string server = c.Server == version::DefaultServer() ? "" : c.Server;
  if (!server.empty()) o["server"] = server;
  if (!c.Token.empty()) o["token"] = c.Token;
  if (!c.Username.empty()) o["username"] = c.Username;
  if (c.UserID != 0) o["user_id"] = c.UserID;
  o["media"] = c.Media;
  o["audio"] = c.Audio;
  o["width"] = c.Width;
  o["color"] = c.Color;
  if (!c.Cell.empty()) o["cell"] = c.Cell;
  o["theme"] = c.Theme;
  o["icons"] = c.Icons;
  if (!c.Scroll.empty()) o["scroll"] = c.Scroll;
  return o.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status Config::Save() const { return WriteFileAtomic(Dir() / "config.json", Encode(*this)); }

std::string Config::Host() const {
  std::string_view s = Server;
  size_t p = s.find("://");
  std::string_view rest;
  if (p != std::string_view::npos) {
    std::string_view scheme = s.substr(0, p);
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return "server";
    for (char ch : scheme)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.') return "server";
    rest = s.substr(p + 3);
  } else if (s.substr(0, 2) == "//") {
    rest = s.substr(2);
  } else {
    return "server";
  }
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (host.empty()) return "server";
  std::string out;
  for (char ch : host) {
    if (static_cast<unsigned char>(ch) <= ' ' || ch == '\x7f') return "server";
    out.push_back(ch == ':' || ch == '/' ? '_' : ch);
  }
  return out;
}

}  // namespace quoll::config
