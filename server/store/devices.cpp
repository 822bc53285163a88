// The signing devices of accounts, and the check of post signatures.
#include "store/internal.h"
#include "store/posting.h"

namespace quoll::server::store {
namespace {

// Revoked devices stay in the table, and the count in RegisterDevice takes in every row of the
// account, so revoked devices still use up these places.
constexpr int64_t kMaxDevices = 50;
constexpr size_t kDeviceName = 40;

// A public key of 32 bytes in standard base64.
Result<std::string> keyField(const json& body, const char* key) {
  // An absent or null field turns into an empty text here, which cannot decode to 32 bytes, so a
  // key is required rather than optional.
  auto v = TextField(body, key);
  if (!v) return v.error();
  auto bytes = device::Unbase64(v->value_or(""));
  if (!bytes || bytes->size() != 32)
    return Invalid(std::string("\"") + key + "\" must be a 32-byte public key in base64");
  // The key is kept as the base64 text the client sent, not as the decoded bytes, so
  // RegisterDevice compares stored and sent keys as text.
  return **v;
}

}  // namespace

// Builds a JSON array as text in registration order; binding ?2 as 1 makes the OR true and lets
// revoked rows through, while 0 keeps only rows whose revoked is null.
std::string DeviceList(Conn& c, int64_t user, bool with_revoked) {
  auto s = c.Prepare(
      "SELECT fp, sign, box, name, created, seen, revoked FROM devices "
      "WHERE user = ?1 AND (?2 OR revoked IS NULL) ORDER BY id");
  s.Bind(1, user).Bind(2, with_revoked ? 1 : 0);
  std::string out = "[";
  while (s.Step()) {
    // The text is only "[" before the first device, so a comma goes before every device after it.
    if (out.size() > 1) out += ',';
    Obj d(out);
    d.Str("fp", s.Text("fp")).Str("sign", s.Text("sign")).Str("box", s.Text("box")).Str("name", s.Text("name"));
    d.Int("created", s.Int("created")).Int("seen", s.Int("seen")).OptInt("revoked", s.OptInt("revoked")).End();
  }
  out += ']';
  return out;
}

// All three fields may be absent. Their lengths are bounded before the emptiness test, so an
// oversized value is refused even when the rest is missing.
Result<Signature> SignatureField(const json& body) {
  auto fp = TextField(body, "device");
  if (!fp) return fp.error();
  auto sig = TextField(body, "signature");
  if (!sig) return sig.error();
  auto at = IntField(body, "signed_at", kTimes);
  if (!at) return at.error();
  Signature s{fp->value_or(""), sig->value_or(""), at->value_or(0)};
  if (s.device.size() > 64 || s.sig.size() > 200) return Invalid("that signature is malformed");
  if (s.empty()) return Signature{};
  return s;
}

// Answers one of "unsigned", "invalid" or "valid". The key is looked up only among the author's
// unrevoked devices, so a revoked device, or a fingerprint of another account, gives "invalid".
// The device's seen time moves only when the signature verifies.
std::string CheckSignature(Conn& c, const Signature& sig, const device::Fields& fields, int64_t now) {
  if (sig.empty()) return "unsigned";
  std::string key;
  {
    auto s = c.Prepare("SELECT sign FROM devices WHERE user = ?1 AND fp = ?2 AND revoked IS NULL");
    s.Bind(1, fields.Author).Bind(2, sig.device);
    if (!s.Step()) return "invalid";
    // The key is copied out inside the block, because the statement is reset when the block ends.
    key = s.Text("sign");
  }
  if (!device::Verify(key, sig.sig, device::Message(fields))) return "invalid";
  c.Prepare("UPDATE devices SET seen = ?3 WHERE user = ?1 AND fp = ?2")
      .Bind(1, fields.Author)
      .Bind(2, sig.device)
      .Bind(3, now)
      .Run();
  return "valid";
}

// One lookup per id, in the order of ids; a media row that does not exist gives an empty hash at
// its place, so the result always has as many entries as ids.
std::vector<std::string> MediaHashes(Conn& c, const std::vector<int64_t>& ids) {
  std::vector<std::string> out;
  for (int64_t id : ids) {
    auto s = c.Prepare("SELECT sha256 FROM media WHERE id = ?1");
    s.Bind(1, id);
    out.push_back(s.Step() ? s.Text("sha256") : "");
  }
  return out;
}

Result<std::string> Store::RegisterDevice(int64_t user, const json& body) {
  auto sign = keyField(body, "sign");
  if (!sign) return sign.error();
  auto box = keyField(body, "box");
  if (!box) return box.error();
  auto name_field = TextField(body, "name");
  if (!name_field) return name_field.error();
  auto name = LineField(name_field->value_or(""), "a device name", kDeviceName);
  if (!name) return name.error();
  if (name->empty()) *name = "device";
  // The fingerprint is always this server's own digest of the key: a client
  // cannot name a fingerprint that belongs to another key.
  const std::string fp = device::Fingerprint(*sign);
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    // A device already known by this fingerprint is updated in place: its box, name and seen
    // change, while created keeps its first value.
    auto s = c.Prepare("SELECT sign, revoked FROM devices WHERE user = ?1 AND fp = ?2");
    s.Bind(1, user).Bind(2, fp);
    if (s.Step()) {
      if (!s.Null("revoked"))
        return Refuse(403, "revoked", "this device was revoked : it cannot sign for this account again");
      if (s.Text("sign") != *sign) return Refuse(409, "conflict", "another key holds this fingerprint");
      s.Done();
      c.Prepare("UPDATE devices SET box = ?3, name = ?4, seen = ?5 WHERE user = ?1 AND fp = ?2")
          .Bind(1, user)
          .Bind(2, fp)
          .Bind(3, *box)
          .Bind(4, *name)
          .Bind(5, now)
          .Run();
    } else {
      s.Done();
      auto n = c.Prepare("SELECT COUNT(*) AS n FROM devices WHERE user = ?1");
      n.Bind(1, user);
      n.Step();
      // With 49 devices the count passes and the 50th is added; at 50 the next one is refused.
      if (n.Int("n") >= kMaxDevices)
        return Refuse(409, "too_many", "this account has " + std::to_string(kMaxDevices) +
                                           " devices already : revoke one with /devices revoke <fp>");
      n.Done();
      c.Prepare(
           "INSERT INTO devices (user, fp, sign, box, name, created, seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)")
          .Bind(1, user)
          .Bind(2, fp)
          .Bind(3, *sign)
          .Bind(4, *box)
          .Bind(5, *name)
          .Bind(6, now)
          .Run();
    }
    // Read back so that created is the stored time, which for a device registered again is the
    // time of its first registration, not now.
    auto d = c.Prepare("SELECT created, seen FROM devices WHERE user = ?1 AND fp = ?2");
    d.Bind(1, user).Bind(2, fp);
    d.Step();
    std::string out;
    Obj o(out);
    o.Str("fp", fp).Str("sign", *sign).Str("box", *box).Str("name", *name);
    o.Int("created", d.Int("created")).Int("seen", d.Int("seen")).End();
    return Wrap("device", out);
  });
}

Result<std::string> Store::Devices(int64_t user) {
  return db_->Read([&](Conn& c) -> Result<std::string> { return Wrap("devices", DeviceList(c, user, true)); });
}

Result<std::string> Store::UserDevices(std::string_view name) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto user = FindUser(c, name);
    if (!user) return user.error();
    // Revoked devices are left out: their posts show as signed by an unknown device.
    return Wrap("devices", DeviceList(c, *user, false));
  });
}

// Revoking a device already revoked changes no row, finds it still known and answers {} with its
// first revocation time kept; only an unknown fingerprint gives 404.
Result<std::string> Store::RevokeDevice(int64_t user, std::string_view fp) {
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    c.Prepare("UPDATE devices SET revoked = ?3 WHERE user = ?1 AND fp = ?2 AND revoked IS NULL")
        .Bind(1, user)
        .Bind(2, fp)
        .Bind(3, now)
        .Run();
    if (c.Changes() == 0) {
      auto s = c.Prepare("SELECT 1 AS known FROM devices WHERE user = ?1 AND fp = ?2");
      s.Bind(1, user).Bind(2, fp);
      if (!s.Step()) return NotFound("you have no device " + std::string(fp));
    }
    return std::string("{}");
  });
}

}  // namespace quoll::server::store
