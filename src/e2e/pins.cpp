/*
 * Keeps the per-server JSON file of correspondents' pinned message keys and applies trust on first
 * use. LoadPins reads leniently, keeping what is well typed and dropping the rest field by field.
 * Check compares the fingerprint of the offered key with the pin: it pins a first key, or records
 * a different one as Pending. Trust promotes a key to the trusted one. Check, when it changes
 * something, and Trust rewrite the whole file through Save and ignore its errors, so the in-memory
 * pins still answer when the file cannot be written.
 */
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "e2e/e2e.h"

namespace quoll::e2e {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// A missing or non-string field leaves `out` as it was, so the Pin defaults stand.
void readText(const json& j, const char* key, std::string& out) {
  if (auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
}

Pin readPin(const json& j) {
  Pin p;
  readText(j, "fp", p.FP);
  readText(j, "key", p.Key);
  readText(j, "pending", p.Pending);
  if (auto it = j.find("since"); it != j.end() && it->is_number_integer()) p.Since = it->get<int64_t>();
  if (auto it = j.find("known"); it != j.end() && it->is_object()) {
    for (const auto& [fp, key] : it->items()) {
      // Known entries that are not strings are dropped one by one: {"x":1,"y":"z"} keeps only y.
      if (key.is_string()) p.Known[fp] = key.get<std::string>();
    }
  }
  return p;
}

}  // namespace

Pins LoadPins(const fs::path& dir, const std::string& host) {
  Pins pins;
  // The path is set before reading, so Save writes to the same place even when nothing could be
  // loaded.
  pins.path = dir / "pins" / (host + ".json");
  auto data = ReadFile(pins.path);
  // A missing or unreadable file gives empty pins.
  if (!data) return pins;
  json j = json::parse(*data, nullptr, false);
  if (!j.is_object()) return pins;
  auto users = j.find("users");
  if (users == j.end() || !users->is_object()) return pins;
  for (const auto& [name, pin] : users->items()) {
    // Entries that are not objects are skipped ("bob": 3); an empty object is kept with default
    // fields.
    if (pin.is_object()) pins.Users[name] = readPin(pin);
  }
  return pins;
}

Status Pins::Save() const {
  // An explicit object, so pins with no users are written as {} rather than null.
  nlohmann::ordered_json users = nlohmann::ordered_json::object();
  for (const auto& [name, p] : Users) {
    nlohmann::ordered_json o;
    o["fp"] = p.FP;
    o["key"] = p.Key;
    o["since"] = p.Since;
    o["known"] = nlohmann::ordered_json::object();
    for (const auto& [fp, key] : p.Known) o["known"][fp] = key;
    if (!p.Pending.empty()) o["pending"] = p.Pending;
    users[name] = std::move(o);
  }
  nlohmann::ordered_json j;
  j["users"] = std::move(users);
  // Indented by two spaces. Invalid UTF-8 in a name or key is replaced with U+FFFD instead of
  // throwing.
  return WriteFileAtomic(path, j.dump(2, ' ', false, json::error_handler_t::replace) + "\n", 0600, 0700);
}

std::pair<bool, std::string> Pins::Check(const std::string& user, const std::string& key) {
  // Comparison is by fingerprint, not key text. Every key that is not base64 gets the empty
  // fingerprint, so two such keys count as the same.
  std::string fp = Fingerprint(key);
  if (auto it = Users.find(user); it != Users.end()) {
    Pin& pin = it->second;
    // Seeing the trusted key again leaves any pending key as it is, and saves nothing.
    if (pin.FP == fp) return {false, ""};
    // Only the latest different key is kept pending; a third key replaces the second.
    pin.Pending = key;
    (void)Save();  // an unwritable pins file only means the change is asked about again
    return {true, pin.FP};
  }
  // A first key becomes trusted at once, with Known holding just that key.
  Users[user] = Pin{fp, key, now(), {{fp, key}}, ""};
  (void)Save();
  return {false, ""};
}

void Pins::Trust(const std::string& user, const std::string& key) {
  Pin& pin = Users[user];
  // An empty key means "trust the pending one". With neither, nothing changes and nothing is
  // saved.
  std::string chosen = key.empty() ? pin.Pending : key;
  if (chosen.empty()) return;
  pin.FP = Fingerprint(chosen);
  pin.Key = chosen;
  pin.Since = now();
  pin.Pending.clear();
  // Known is keyed by fingerprint, so trusting a key already in it does not grow it.
  pin.Known[pin.FP] = chosen;
  (void)Save();
}

}  // namespace quoll::e2e
