// Device keys with the server, signature badges and /devices.
#include "app/signing.h"

#include <ctime>

#include <fmt/format.h>

#include "api/client.h"
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "app/lists.h"
#include "base/text.h"
#include "device/pins.h"
#include "ui/text.h"

namespace quoll::app {

namespace {

// "Dec 24 2026" in the local zone.
std::string monthDayYear(int64_t t) {
  // Indexed by tm_mon, which runs from 0 to 11.
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // tm_year counts from 1900, so 126 becomes 2026.
  return fmt::format("{} {} {}", months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
}

// A fingerprint in groups of four characters.
std::string pretty(std::string_view fp) {
  std::string out;
  // Example: "abcdefghij" gives "abcd efgh ij"; the last group may be shorter.
  for (size_t i = 0; i < fp.size(); i += 4) {
    if (i) out += ' ';
    out += fp.substr(i, 4);
  }
  return out;
}

// The author's devices, fetched once per name and kept in the App for later lookups. A failed
// fetch is stored as an empty list, so that name is not asked again.
const std::vector<api::Device>& devicesOf(App& a, const std::string& name) {
  auto& cache = a.signing.devices;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  auto fetched = a.session.API->UserDevices(name);
  return cache.emplace(name, fetched ? std::move(*fetched) : std::vector<api::Device>()).first->second;
}

}  // namespace

Result<device::Keys> device(App& a) {
  const config::Config& cfg = a.session.Config;
  if (!cfg.LoggedIn()) return Error("not logged in");
  auto keys = device::Load(a.ctx().Dir, cfg.Host(), cfg.Username);
  if (!keys) return keys.error();
  std::string fp = keys->Fingerprint();
  // The device is registered only when its fingerprint differs from the last one registered by
  // this App. A failed registration leaves that mark unchanged, so the next call tries again.
  if (fp != a.signing.registered) {
    auto d = a.session.API->RegisterDevice(keys->SignB64(), keys->BoxB64(), keys->Name);
    if (!d) return d.error();
    a.signing.registered = fp;
  }
  return keys;
}

// The fields a signature covers: author id, reply and quote ids, media hashes and poll labels in
// order, the time and the text. Any change to what goes in breaks verification of signatures made
// before.
device::Fields signedFields(const api::Post& p, int64_t signedAt, std::string text) {
  device::Fields f{p.Author.ID, {}, {}, {}, {}, signedAt, std::move(text)};
  if (p.ReplyTo) f.ReplyTo = p.ReplyTo->ID;
  if (p.Quote) f.QuoteOf = p.Quote->ID;
  for (const auto& m : p.Media) f.Media.push_back(m.SHA256);
  if (p.Poll)
    for (const auto& o : p.Poll->Options) f.Poll.push_back(o.Label);
  return f;
}

// The checks run in order: the device must be known, its key must match what was pinned, and then
// the signature must verify. The first failure decides the red tag.
std::string signatureTag(App& a, const api::Post& p) {
  if (!p.Signature) return "";
  const ui::Style& s = a.S;
  const std::string shield = s.Icon(ui::Icon::shield);
  const api::Device* found = nullptr;
  for (const auto& d : devicesOf(a, p.Author.Username))
    if (d.FP == p.Signature->Device) found = &d;  // the last one counts
  if (!found) return " " + s.Error(shield + " unknown device");

  device::Pins pins = device::LoadPins(a.ctx().Dir, a.session.Config.Host());
  if (!pins.Check(p.Author.Username, found->FP, found->Sign, found->Name))
    return " " + s.Error(shield + " device key changed");
  // The file changes only when a device is seen for the first time.
  if (pins.Added) (void)pins.Save();

  device::Fields f = signedFields(p, p.Signature->SignedAt, p.Text);
  if (!device::Verify(found->Sign, p.Signature->Sig, device::Message(f)))
    return " " + s.Error(shield + " bad signature");
  // On success the tag is a dim name and the first four characters of the fingerprint, both
  // sanitized.
  return s.Dim(" · " + shield + " " + SanitizeLine(found->Name) + " " + SanitizeLine(found->FP.substr(0, 4)));
}

Status cmdDevices(App& a, const Call& c) {
  if (Status err = a.requireLogin()) return err;
  // The revoke subcommand matches in any case and needs a fingerprint and a yes before the server
  // is asked.
  if (ToLower(c.Arg(0)) == "revoke") {
    const std::string fp = c.Arg(1);
    if (fp.empty()) return Error("which device ? /devices revoke <fp>");
    if (!a.confirm(fmt::format("Revoke {} ? Its posts will show « unknown device ».", SanitizeLine(fp))))
      return Error("kept");
    if (Status err = a.session.API->RevokeDevice(fp)) return err;
    a.Done("Device {} revoked", SanitizeLine(fp));
    return Ok();
  }

  std::string name = username(c.Arg(0));
  const bool own = name.empty() || name == a.self();
  if (name.empty()) name = a.self();
  Result<std::vector<api::Device>> list = std::vector<api::Device>();
  // For one's own list, this machine is registered first, so it appears in the list.
  if (own) {
    auto keys = device(a);
    if (!keys) return keys.error();
    list = a.session.API->Devices();
  } else {
    list = a.session.API->UserDevices(name);
  }
  if (!list) return list.error();
  // Without keys no device is marked as this one.
  auto keys = device::Load(a.ctx().Dir, a.session.Config.Host(), a.session.Config.Username);
  const std::string mine = keys ? keys->Fingerprint() : "";

  const ui::Style& s = a.S;
  header(a, "Devices of @" + SanitizeLine(name));
  const int64_t now = a.Now();
  // Each device takes a line of name and grouped fingerprint, plus a second line with its creation
  // date and last-seen age.
  for (const auto& d : *list) {
    std::string line = std::string(indent) + s.Icon(ui::Icon::shield) + "  " + s.Color(ui::Role::text, SanitizeLine(d.Name)) +
                       "  " + s.Dim(pretty(SanitizeLine(d.FP)));
    if (own && d.FP == mine) line += s.Accent("  this device");
    if (d.Revoked) line += s.Error("  revoked " + ui::Ago(*d.Revoked, now));
    a.Print(line + "\n");
    a.Print(std::string(indent) +
            s.Dim("   since " + monthDayYear(d.Created) + " · seen " + ui::Ago(d.Seen, now)) + "\n\n");
  }
  a.Info("Every post carries the device which signed it : the same fingerprint, the same machine");
  return Ok();
}

}  // namespace quoll::app
