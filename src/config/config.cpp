/*
 * Reads and writes config.json in the data directory, and derives a short file-name piece from the
 * server address. Load and Encode both walk the one field table in eachField, so the keys, their
 * order and the rule for leaving a field out are defined once. Load starts from a default Config
 * and copies in each key whose JSON type matches the field. It then normalises the server address
 * and refills empty settings from the defaults. Save writes Encode's text, and Host works only
 * from Server.
 */
#include "config/config.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/text.h"
#include "version/version.h"

namespace quoll::config {
namespace fs = std::filesystem;
using nlohmann::json;

// Each variable is consulted in turn and the first non-empty value wins. An empty variable counts
// as unset, so QUOLL_HOME="" falls through to $HOME/.quoll.
fs::path Dir(const std::function<std::string(std::string_view)>& env) {
  if (std::string home = env("QUOLL_HOME"); !home.empty()) return home;
  if (std::string home = env("HOME"); !home.empty()) return fs::path(home) / ".quoll";
  return ".quoll";
}

namespace {

// How a field is written: always, or left out when empty or 0.
enum class Keep { Always, NotEmpty };

// The fields of config.json, in the order of the file: the one list that
// reading and writing share.
template <class C, class F>
void eachField(C& c, F&& f) {
  f("server", c.Server, Keep::NotEmpty);
  f("token", c.Token, Keep::NotEmpty);
  f("username", c.Username, Keep::NotEmpty);
  f("user_id", c.UserID, Keep::NotEmpty);
  f("media", c.Media, Keep::Always);
  f("audio", c.Audio, Keep::Always);
  f("width", c.Width, Keep::Always);
  f("color", c.Color, Keep::Always);
  f("cell", c.Cell, Keep::NotEmpty);
  f("theme", c.Theme, Keep::Always);
  f("icons", c.Icons, Keep::Always);
  f("scroll", c.Scroll, Keep::NotEmpty);
}

// Copies a key of the right type into the field; anything else leaves it.
void take(const json& j, const char* key, std::string& field) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) field = it->get<std::string>();
}

// Only JSON integers are taken. A string, a float or an unsigned value above INT64_MAX leaves the
// field as it was, so {"width":99999999999999999999} keeps width 0.
void take(const json& j, const char* key, int64_t& field) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_number_integer()) {
    // An unsigned value this large has no int64_t equal to it, so it is refused before
    // get<int64_t> converts it.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return;
    field = it->get<int64_t>();
  }
}

// These overloads are chosen by field type inside Encode's generic lambda. They define "empty" for
// Keep::NotEmpty as an empty string or a zero integer.
bool empty(const std::string& s) { return s.empty(); }
bool empty(int64_t n) { return n == 0; }

}  // namespace

Config Load(const fs::path& dir, std::string_view server) {
  const Config defaults;
  Config c;
  // File is set before any reading, so Save writes back to the same path even when the file was
  // missing or unreadable.
  c.File = dir / "config.json";
  c.Server = std::string(version::DefaultServer());
  RemoveStaleTemporaries(dir);
  if (auto text = ReadFile(c.File)) {
    // With exceptions off, bad text gives a discarded value instead of throwing. The text gets one
    // more try after MendJSON.
    json j = json::parse(*text, nullptr, false);
    if (j.is_discarded()) j = json::parse(MendJSON(*text), nullptr, false);
    // JSON that is not an object, such as [1,2], leaves every field at its default.
    if (j.is_object()) eachField(c, [&](const char* key, auto& field, Keep) { take(j, key, field); });
  }
  // An empty server and the public server both become the default server. A non-empty argument
  // then wins over the file, and ServerAddress shapes the result; the tests expect trailing
  // slashes to be dropped.
  if (c.Server.empty() || c.Server == version::PublicServer()) c.Server = std::string(version::DefaultServer());
  if (!server.empty()) c.Server = std::string(server);
  c.Server = std::string(version::ServerAddress(c.Server));
  // These settings act as their default when empty; colour keeps its empty value.
  for (auto field : {&Config::Media, &Config::Audio, &Config::Theme, &Config::Icons})
    if ((c.*field).empty()) c.*field = defaults.*field;
  return c;
}

std::string Encode(const Config& c) {
  Config copy = c;
  // The default server is written as no key at all, because server is a NotEmpty field.
  if (copy.Server == version::DefaultServer()) copy.Server.clear();
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  eachField(copy, [&](const char* key, const auto& field, Keep keep) {
    if (keep == Keep::Always || !empty(field)) o[key] = field;
  });
  // The output is indented by two spaces. The replace handler substitutes invalid UTF-8 instead of
  // throwing, so a bad byte in a field does not stop the save.
  return o.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status Config::Save() const { return WriteFileAtomic(File, Encode(*this)); }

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
    // A byte at or below space, or DEL, rejects the whole host rather than being rewritten.
    if (static_cast<unsigned char>(ch) <= ' ' || ch == '\x7f') return "server";
    // The host was already cut at the first '/', so here only ':' is ever rewritten.
    out.push_back(ch == ':' || ch == '/' ? '_' : ch);
  }
  return out;
}

}  // namespace quoll::config
