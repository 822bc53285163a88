// Drafts sealed by the client for each device of the account. The server
// keeps the boxes as they come and checks only their shape: it never holds
// a key that opens them.
#include <cctype>

#include "device/device.h"
#include "store/internal.h"
#include "store/posting.h"

namespace quoll::server::store {
namespace {

constexpr int64_t kMaxDrafts = 100;
constexpr size_t kMaxBoxes = 64;  // above the 50 devices an account may have
constexpr size_t kMaxBox = 64 * 1024;
constexpr size_t kNonce = 24;
constexpr size_t kFingerprint = 64;

// A fingerprint as a client names it: a short run of letters and digits.
bool fingerprintLike(std::string_view fp) {
  if (fp.empty() || fp.size() > kFingerprint) return false;
  for (char ch : fp)
    if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
  return true;
}

// The "boxes" of a body, checked and written back as compact JSON.
Result<std::string> boxesField(const json& body) {
  auto it = body.find("boxes");
  if (it == body.end() || !it->is_object() || it->empty())
    return Invalid("\"boxes\" must hold the draft sealed for at least one device");
  if (it->size() > kMaxBoxes) return Invalid("too many boxes : one per device at most");
  json kept = json::object();
  for (const auto& [fp, box] : it->items()) {
    if (!fingerprintLike(fp) || !box.is_object()) return Invalid("a box must be named by a device fingerprint");
    auto sealed = TextField(box, "box");
    if (!sealed) return sealed.error();
    auto nonce = TextField(box, "nonce");
    if (!nonce) return nonce.error();
    auto from = TextField(box, "from");
    if (!from) return from.error();
    auto bytes = device::Unbase64(sealed->value_or(""));
    // An authenticator of 16 bytes and at least one byte of text.
    if (!bytes || bytes->size() <= 16 || bytes->size() > kMaxBox)
      return Invalid("a sealed draft must be base64 of 17 bytes to 64 KiB");
    auto n = device::Unbase64(nonce->value_or(""));
    if (!n || n->size() != kNonce) return Invalid("a nonce must be base64 of 24 bytes");
    if (!fingerprintLike(from->value_or(""))) return Invalid("\"from\" must be the fingerprint of the sealing device");
    kept[fp] = {{"box", **sealed}, {"nonce", **nonce}, {"from", **from}};
  }
  return Dump(kept);
}

}  // namespace

Result<std::string> Store::Drafts(int64_t user) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto s = c.Prepare("SELECT id, boxes, created, updated FROM drafts WHERE user = ?1 ORDER BY id");
    s.Bind(1, user);
    std::string out;
    Obj o(out);
    std::string& list = o.Key("drafts");
    list += '[';
    bool first = true;
    while (s.Step()) {
      if (!first) list += ',';
      first = false;
      Obj(list)
          .Int("id", s.Int("id"))
          .Raw("boxes", s.Text("boxes"))
          .Int("created", s.Int("created"))
          .Int("updated", s.Int("updated"))
          .End();
    }
    list += ']';
    // Revoked devices too: a draft sealed by one of them still names it.
    o.Raw("devices", DeviceList(c, user, true)).End();
    return out;
  });
}

Result<std::string> Store::SaveDraft(int64_t user, const json& body) {
  auto boxes = boxesField(body);
  if (!boxes) return boxes.error();
  auto id = IntField(body, "id", kIds);
  if (!id) return id.error();
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    int64_t draft = 0;
    if (*id) {
      c.Prepare("UPDATE drafts SET boxes = ?3, updated = ?4 WHERE id = ?1 AND user = ?2")
          .Bind(1, **id)
          .Bind(2, user)
          .Bind(3, *boxes)
          .Bind(4, now)
          .Run();
      if (c.Changes() == 0) return NotFound("you have no draft " + std::to_string(**id));
      draft = **id;
    } else {
      auto n = c.Prepare("SELECT COUNT(*) AS n FROM drafts WHERE user = ?1");
      n.Bind(1, user);
      n.Step();
      if (n.Int("n") >= kMaxDrafts)
        return Refuse(409, "too_many",
                      std::to_string(kMaxDrafts) + " drafts are kept already : /drafts rm one first");
      n.Done();
      c.Prepare("INSERT INTO drafts (user, boxes, created, updated) VALUES (?1, ?2, ?3, ?3)")
          .Bind(1, user)
          .Bind(2, *boxes)
          .Bind(3, now)
          .Run();
      draft = c.LastId();
    }
    std::string out;
    Obj(out).Int("id", draft).Int("updated", now).End();
    return Wrap("draft", out);
  });
}

Result<std::string> Store::DeleteDraft(int64_t user, int64_t id) {
  return db_->Write([&](Conn& c) -> Result<std::string> {
    c.Prepare("DELETE FROM drafts WHERE id = ?1 AND user = ?2").Bind(1, id).Bind(2, user).Run();
    if (c.Changes() == 0) return NotFound("you have no draft " + std::to_string(id));
    return std::string("{}");
  });
}

}  // namespace quoll::server::store
