// The messages key of this device, the pins of correspondents' keys, and /keys.
#include "app/keys.h"

#include <fmt/format.h>

#include "api/client.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/people.h"
#include "base/text.h"

namespace quoll::app {
namespace {

const std::filesystem::path& dataDir(const App& a) { return a.ctx().Dir; }
std::string host(const App& a) { return a.session.Config.Host(); }

// Read afresh from the data directory for the configured host on every call, rather than kept in
// the App.
e2e::Pins loadPins(const App& a) { return e2e::LoadPins(dataDir(a), host(a)); }

// The short form of the fingerprint of a key in base64.
std::string shortOf(std::string_view key) { return prettyShort(e2e::Fingerprint(key)); }

// keys() makes and publishes a pair when the device has none, so showing the key can be what
// creates it.
Status showKey(App& a) {
  auto pair = keys(a);
  if (!pair) return pair.error();
  a.Print("\n");
  a.Printf("  {} {}\n", a.S.Dim("your key on this device"), a.S.Bold(e2e::Pretty(pair->Fingerprint())));
  a.Info("Your private key never leaves this device. Compare fingerprints out of Quoll with /keys verify @name");
  a.Print("\n");
  return Ok();
}

Status verifyKey(App& a, const std::string& name) {
  if (name.empty()) return Error("whose key ? /keys verify @name");
  auto info = a.session.API->Key(name);
  if (!info) return info.error();
  // Returning here, before keys(), means that asking about a correspondent with no key never makes
  // the user's own pair.
  if (info->Key.empty()) return Error(fmt::format("@{} has no messages key yet", SanitizeLine(name)));
  auto pair = keys(a);
  if (!pair) return pair.error();
  e2e::Pins pins = loadPins(a);
  // The pin is found by the username the server returns, not by the name typed. When changed is
  // set, was is the fingerprint pinned before.
  auto [changed, was] = pins.Check(info->User.Username, info->Key);
  auto line = [&](const std::string& who, const std::string& fp) {
    a.Printf("  {} {}\n", a.S.Dim(fmt::format("{:<12}", who)), a.S.Bold(e2e::Pretty(fp)));
  };
  a.Print("\n");
  line("@" + SanitizeLine(name), e2e::Fingerprint(info->Key));
  line("you", pair->Fingerprint());
  if (changed)
    a.Warn("This key is new : it was {}. /keys trust @{} once you checked it", e2e::Pretty(was), SanitizeLine(name));
  else
    a.Info("Read them to each other (call, in person) : the same digits mean nobody is in the middle");
  a.Print("\n");
  return Ok();
}

// Pins whatever key the server returns now, without comparing it first. The confirmation reads the
// fingerprint back from the pin that Trust stored.
Status trustKey(App& a, const std::string& name) {
  auto info = a.session.API->Key(name);
  if (!info) return info.error();
  e2e::Pins pins = loadPins(a);
  pins.Trust(info->User.Username, info->Key);
  const e2e::Pin& pin = pins.Users[info->User.Username];
  a.Done("You trust the key {} of @{}", prettyShort(pin.FP), SanitizeLine(name));
  return Ok();
}

Status exportKey(App& a, const std::string& path) {
  if (path.empty()) return Error("where ? /keys export quoll-key.json");
  auto pair = keys(a);
  if (!pair) return pair.error();
  if (auto err = pair->Export(path)) return err;
  a.Done("Key written to {} : it opens all your messages, keep it secret and delete it once imported",
         SanitizeLine(path));
  return Ok();
}

Status importKey(App& a, const std::string& path) {
  auto pair = e2e::Import(path);
  if (!pair) return pair.error();
  // The pair is saved as this device's key before it is published, so a failed publish still
  // leaves the imported key in place and returns the error.
  if (auto err = pair->Save(dataDir(a), host(a), a.self())) return err;
  auto published = a.session.API->PublishKey(pair->PublicB64());
  if (!published) return published.error();
  a.Done("Key imported : {}", prettyShort(pair->Fingerprint()));
  return Ok();
}

Status resetKey(App& a) {
  if (!a.confirm("A new key makes your past messages unreadable here. Continue ?")) return Error("kept");
  auto pair = newKeys(a);
  if (!pair) return pair.error();
  a.Done("New key {} : your contacts will be asked to trust it", prettyShort(pair->Fingerprint()));
  return Ok();
}

}  // namespace

Result<e2e::KeyPair> keys(App& a) {
  // Load tells a failure (an error) apart from the lack of a key file (an empty optional). Only
  // the lack of a file leads to newKeys, so a failed read never replaces the key.
  auto loaded = e2e::Load(dataDir(a), host(a), a.self());
  if (!loaded) return loaded.error();
  if (*loaded) return **loaded;
  return newKeys(a);
}

Result<e2e::KeyPair> newKeys(App& a) {
  auto [pair, err] = e2e::Generate(dataDir(a), host(a), a.self());
  // Generate returns its error beside the pair. On an error the pair is dropped and nothing is
  // published.
  if (err) return *err;
  auto published = a.session.API->PublishKey(pair.PublicB64());
  if (!published) return published.error();
  return pair;
}

void setupKeys(App& a, bool newAccount) {
  // The steps are the same for a new account, whose profile has no key yet.
  (void)newAccount;
  auto me = a.session.API->Me();
  if (!me) return;
  const std::string& serverFP = me->User.KeyFP;
  auto loaded = e2e::Load(dataDir(a), host(a), a.self());
  std::optional<e2e::KeyPair> pair = loaded ? *loaded : std::nullopt;
  // When neither side has a key, one is made. When only the server has one, there is just a
  // warning. When only this device has one, it is published and a failure is ignored. When both
  // have keys with different fingerprints, there is a warning. Matching keys need nothing.
  if (!pair && serverFP.empty()) {
    auto made = newKeys(a);
    if (!made) return;
    // Only the first 19 characters of the pretty fingerprint are shown, followed by an ellipsis.
    a.Info("🔒 Messages key created on this device : {} …", e2e::Pretty(made->Fingerprint()).substr(0, 19));
  } else if (!pair) {
    a.Warn(
        "Your messages key is on another device. /keys import <file> to bring it here, or /keys reset to use "
        "this device (the other one stops reading new messages)");
  } else if (serverFP.empty()) {
    (void)a.session.API->PublishKey(pair->PublicB64());
  } else if (serverFP != pair->Fingerprint()) {
    a.Warn("The server holds the key of another device for your messages. /keys reset to receive them here");
  }
}

Result<api::KeyInfo> peer(App& a, std::string_view name) {
  auto info = a.session.API->Key(name);
  if (!info) return info.error();
  // A correspondent without a key is returned unchecked, with an empty Key for the caller to
  // handle.
  if (!info->Key.empty()) {
    e2e::Pins pins = loadPins(a);
    auto [changed, was] = pins.Check(info->User.Username, info->Key);
    // A changed key becomes an error naming the pinned short fingerprint and the short form of the
    // fetched one, so the caller gets no key until /keys trust.
    if (changed) {
      std::string who = SanitizeLine(info->User.Username);
      return Error(fmt::format(
          "⚠ the key of @{} changed (was {}, now {}). New device, or someone in the middle ? Check it with them "
          "out of Quoll, then /keys trust @{}",
          who, prettyShort(was), shortOf(info->Key), who));
    }
  }
  return *info;
}

Status cmdKeys(App& a, const Call& c) {
  if (auto err = a.requireLogin()) return err;
  // The subcommand is case-insensitive and defaults to show. verify and trust pass the second
  // argument through username(), while export and import use it as a path, as typed.
  std::string what = ToLower(c.Arg(0));
  if (what.empty() || what == "show") return showKey(a);
  if (what == "verify") return verifyKey(a, username(c.Arg(1)));
  if (what == "trust") return trustKey(a, username(c.Arg(1)));
  if (what == "export") return exportKey(a, c.Arg(1));
  if (what == "import") return importKey(a, c.Arg(1));
  if (what == "reset") return resetKey(a);
  return Error("/keys, /keys verify @name, /keys trust @name, /keys export <file>, /keys import <file>, /keys reset");
}

}  // namespace quoll::app
