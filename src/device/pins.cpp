/*
 * Remembers, per server, the signing key first seen for each fingerprint of each user, and refuses
 * any other key later shown under that fingerprint. LoadPins reads devices/<host>.json leniently
 * and keeps each entry that has a string key. Check works in memory and sets Added when it records
 * something new, so callers know to call Save. Save rewrites the whole file and clears Added only
 * on success.
 */
#include "device/pins.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "device/device.h"

namespace quoll::device {
using nlohmann::json;

Pins LoadPins(const std::filesystem::path& dir, std::string_view host) {
  Pins p;
  p.path = dir / "devices" / (std::string(host) + ".json");
  auto text = ReadFile(p.path);
  if (!text) return p;
  json j = json::parse(*text, nullptr, false);
  if (!j.is_object()) return p;
  auto users = j.find("users");
  if (users == j.end() || !users->is_object()) return p;
  for (const auto& [user, devices] : users->items()) {
    if (!devices.is_object()) continue;
    for (const auto& [fp, pin] : devices.items()) {
      if (!pin.is_object()) continue;
      auto sign = pin.find("sign");
      if (sign == pin.end() || !sign->is_string()) continue;  // a pin without its key is no pin
      Pin out;
      out.Sign = sign->get<std::string>();
      if (auto n = pin.find("name"); n != pin.end() && n->is_string()) out.Name = n->get<std::string>();
      if (auto s = pin.find("since"); s != pin.end() && s->is_number_integer()) out.Since = s->get<int64_t>();
      p.Users[user][fp] = std::move(out);
    }
  }
  return p;
}

bool Pins::Check(std::string_view user, std::string_view fp, std::string_view sign, std::string_view name) {
  // The fingerprint must be the key's own, so a key cannot take another device's slot. An
  // undecodable key yields "" and is refused.
  if (Fingerprint(sign) != fp || fp.empty()) return false;
  auto& devices = Users[std::string(user)];
  auto it = devices.find(std::string(fp));
  if (it == devices.end()) {
    // The pin records the current time as since.
    devices.emplace(std::string(fp), Pin{std::string(sign), std::string(name), static_cast<int64_t>(std::time(nullptr))});
    Added = true;
    return true;
  }
  return it->second.Sign == sign;
}

Status Pins::Save() {
  json users = json::object();
  for (const auto& [user, devices] : Users) {
    json d = json::object();
    for (const auto& [fp, pin] : devices) d[fp] = {{"sign", pin.Sign}, {"name", pin.Name}, {"since", pin.Since}};
    users[user] = std::move(d);
  }
  json j = {{"users", std::move(users)}};
  // The replace handler keeps invalid UTF-8 in a device name from making the dump throw.
  auto err = WriteFileAtomic(path, j.dump(2, ' ', false, json::error_handler_t::replace), 0600, 0700);
  if (!err) Added = false;
  return err;
}

}  // namespace quoll::device
