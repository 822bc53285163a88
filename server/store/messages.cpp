// Direct messages: message keys, conversations, sealed messages and sealed
// files. The server relays what the two correspondents sealed for each other
// and only ever holds boxes, nonces and fingerprints, never a plaintext.
#include <sodium.h>

#include "e2e/codec.h"
#include "e2e/e2e.h"
#include "store/internal.h"

namespace quoll::server::store {
namespace {

// Page size of Conversation. It asks for one row more than this, and the extra row is handed to
// Cut with the rest.
constexpr int kMessagesPage = 50;
// Inbox lists at most this many conversations, those whose newest message has the highest id
// first.
constexpr int kConversations = 200;
// 64 << 10 is 65536 bytes. sealedField caps the decoded "box" of SendMessage at this size.
constexpr size_t kMaxBox = 64 << 10;  // bytes of one sealed message
// The nonce and MAC of crypto_secretbox, 24 + 16 = 40 bytes. UploadMessageFile refuses anything
// shorter and allows this much above the media size limit.
constexpr size_t kSealedOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

// A user's stored messages key and its fingerprint, as PublishKey last wrote them.
struct Keyed {
  std::string key, fp;
};

Keyed keyOf(Conn& c, int64_t user) {
  auto s = c.Prepare("SELECT msg_key, key_fp FROM users WHERE id = ?1");
  s.Bind(1, user);
  // An unknown user yields an empty Keyed rather than an error, so callers must test the fields
  // themselves.
  if (!s.Step()) return {};
  return {s.Text("msg_key"), s.Text("key_fp")};
}

// The sender may write to the recipient when the recipient follows them or
// has written to them before.
bool canWrite(Conn& c, int64_t sender, int64_t recipient) {
  // A viewer id of 0 and writing to oneself are refused without running a query.
  if (sender == 0 || sender == recipient) return false;
  auto s = c.Prepare(
      "SELECT EXISTS(SELECT 1 FROM follows WHERE follower = ?2 AND followee = ?1) "
      "OR EXISTS(SELECT 1 FROM messages WHERE sender = ?2 AND recipient = ?1) AS can");
  // ?1 is the sender and ?2 the recipient. Once A has written to B, B may answer A even if A does
  // not follow B.
  s.Bind(1, sender).Bind(2, recipient);
  return s.Step() && s.Int("can") != 0;
}

// SendMessage and UploadMessageFile both use this when canWrite says no.
Error cannotWrite(std::string_view name) {
  return Refuse(403, "cannot_write",
                "@" + std::string(name) + " does not follow you : you can write once they follow you or write to you");
}

// The Message record of one row, or "null".
std::string message(Conn& c, int64_t id) {
  auto s = c.Prepare(
      "SELECT sender, recipient, box, nonce, sender_fp, recipient_fp, created FROM messages WHERE id = ?1");
  s.Bind(1, id);
  // An unknown id gives the JSON literal null, which callers splice into arrays and fields as is.
  if (!s.Step()) return "null";
  std::string out;
  // The box, nonce and fingerprints go out exactly as stored, still in base64.
  Obj(out)
      .Int("id", id)
      .Int("sender", s.Int("sender"))
      .Int("recipient", s.Int("recipient"))
      .Str("box", s.Text("box"))
      .Str("nonce", s.Text("nonce"))
      .Str("sender_fp", s.Text("sender_fp"))
      .Str("recipient_fp", s.Text("recipient_fp"))
      .Int("created", s.Int("created"))
      .End();
  return out;
}

// A base64 text field of a sealed message, with the size its bytes must have.
Result<std::string> sealedField(const json& body, const char* key, size_t min, size_t max) {
  auto v = TextField(body, key);
  if (!v) return v.error();
  std::string text = v->value_or("");
  auto bytes = e2e::fromB64(text);
  // Missing, null or empty text, text that is not base64, and a decoded size outside [min, max]
  // all give the same error. For the nonce, min and max are both 24, so only exactly 24 decoded
  // bytes pass.
  if (text.empty() || !bytes || bytes->size() < min || bytes->size() > max) {
    return Invalid(std::string("\"") + key + "\" is not a sealed message part in base64");
  }
  // The base64 text is returned and later stored, not the decoded bytes.
  return text;
}

// The correspondent named in a request: a user other than the caller.
Result<int64_t> correspondent(Conn& c, int64_t user, std::string_view name) {
  auto other = FindUser(c, name);
  if (!other) return other.error();
  // An unknown name fails with FindUser's error, and naming oneself fails before any permission
  // check.
  if (*other == user) return Invalid("you cannot write to yourself");
  return *other;
}

}  // namespace

// Replaces any earlier key of the caller. The returned fingerprint is what SendMessage then
// expects as "sender_fp".
Result<std::string> Store::PublishKey(int64_t user, const json& body) {
  auto key = TextField(body, "key");
  if (!key) return key.error();
  // A missing or null "key" and one that decodeKey rejects get the same bad_key refusal.
  if (!*key || !e2e::decodeKey(**key)) {
    return Refuse(422, "bad_key", "that is not a messages public key : 32 bytes in base64");
  }
  // The fingerprint is derived from the text as sent, before the write transaction opens.
  std::string fp = e2e::Fingerprint(**key);
  return db_->Write([&](Conn& c) -> Result<std::string> {
    c.Prepare("UPDATE users SET msg_key = ?2, key_fp = ?3 WHERE id = ?1").Bind(1, user).Bind(2, **key).Bind(3, fp).Run();
    return Dump({{"key_fp", fp}});
  });
}

// A user with no key yet comes back with empty "key" and "key_fp". The "username" echoes the name
// of the request rather than one read from the row.
Result<std::string> Store::MessageKey(int64_t viewer, std::string_view name) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto id = FindUser(c, name);
    if (!id) return id.error();
    Keyed k = keyOf(c, *id);
    std::string out;
    Obj o(out);
    Obj(o.Key("user")).Int("id", *id).Str("username", name).End();
    o.Str("key", k.key).Str("key_fp", k.fp).Bool("can_write", canWrite(c, viewer, *id)).End();
    return out;
  });
}

Result<std::string> Store::Inbox(int64_t user) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    struct Conv {
      int64_t with, last, unread;
    };
    std::vector<Conv> convs;
    {
      // Each message counts toward the other party of its pair. "last" is the highest id in that
      // pair, and "unread" counts only messages addressed to the user and not yet read.
      auto s = c.Prepare(
          "SELECT CASE WHEN sender = ?1 THEN recipient ELSE sender END AS other, MAX(id) AS last, "
          "SUM(recipient = ?1 AND read = 0) AS unread FROM messages WHERE sender = ?1 OR recipient = ?1 "
          "GROUP BY other ORDER BY last DESC LIMIT ?2");
      s.Bind(1, user).Bind(2, kConversations);
      while (s.Step()) convs.push_back({s.Int("other"), s.Int("last"), s.Int("unread")});
    }
    // This total covers every unread message of the user, including conversations beyond the
    // listed 200.
    int64_t unread = 0;
    {
      auto s = c.Prepare("SELECT COUNT(*) AS unread FROM messages WHERE recipient = ?1 AND read = 0");
      s.Bind(1, user);
      if (s.Step()) unread = s.Int("unread");
    }
    View v(c, user, Now(), options_.public_url);
    std::string out;
    Obj o(out);
    std::string& list = o.Key("conversations");
    list += '[';
    for (const auto& conv : convs) {
      // The array starts as "[", so a comma goes before every element but the first.
      if (list.back() != '[') list += ',';
      // "updated" is the created time of the conversation's newest message. It stays 0 if that row
      // is not found.
      int64_t updated = 0;
      {
        auto s = c.Prepare("SELECT created FROM messages WHERE id = ?1");
        s.Bind(1, conv.last);
        if (s.Step()) updated = s.Int("created");
      }
      Obj(list)
          .Raw("with", v.User(conv.with))
          .Int("unread", conv.unread)
          .Raw("last", message(c, conv.last))
          .Int("updated", updated)
          .End();
    }
    list += ']';
    o.Int("unread", unread).End();
    return out;
  });
}

Result<std::string> Store::Conversation(int64_t user, std::string_view name, std::optional<int64_t> before) {
  // A write transaction, because opening a conversation marks messages read.
  return db_->Write([&](Conn& c) -> Result<std::string> {
    auto other = correspondent(c, user, name);
    if (!other) return other.error();
    std::vector<int64_t> ids;
    {
      auto s = c.Prepare(
          "SELECT id FROM messages WHERE ((sender = ?1 AND recipient = ?2) OR (sender = ?2 AND recipient = ?1)) "
          "AND id < ?3 ORDER BY id DESC LIMIT ?4");
      // Newest first and strictly older than "before". Without "before" the bound is kNoCursor.
      s.Bind(1, user).Bind(2, *other).Bind(3, before.value_or(kNoCursor)).Bind(4, kMessagesPage + 1);
      while (s.Step()) ids.push_back(s.Int("id"));
    }
    // Cut gets the page size and each row's id as its cursor, and yields "next" for the following
    // page.
    auto next = Cut(ids, kMessagesPage, +[](const int64_t& id) { return id; });
    // Reading the conversation reads everything the other side sent in it.
    c.Prepare("UPDATE messages SET read = 1 WHERE sender = ?2 AND recipient = ?1 AND read = 0")
        .Bind(1, user)
        .Bind(2, *other)
        .Run();
    View v(c, user, Now(), options_.public_url);
    std::string out;
    Obj o(out);
    o.Raw("with", v.User(*other));
    std::string& list = o.Key("messages");
    list += '[';
    for (int64_t id : ids) {
      if (list.back() != '[') list += ',';
      list += message(c, id);
    }
    list += ']';
    // can_write tells the client whether it may answer, for example when the other side no longer
    // follows the caller.
    o.Bool("can_write", canWrite(c, user, *other)).OptInt("next", next).End();
    return out;
  });
}

Result<std::string> Store::SendMessage(int64_t user, std::string_view name, const json& body) {
  // All body fields are checked before the transaction. The box must decode to at least
  // crypto_box_MACBYTES (16) and at most 65536 bytes, and the nonce to exactly
  // crypto_box_NONCEBYTES (24).
  auto box = sealedField(body, "box", crypto_box_MACBYTES, kMaxBox);
  if (!box) return box.error();
  auto nonce = sealedField(body, "nonce", crypto_box_NONCEBYTES, crypto_box_NONCEBYTES);
  if (!nonce) return nonce.error();
  // The fingerprints the client sealed for are only compared below. The row stores the server's
  // own values.
  auto sender_fp = TextField(body, "sender_fp");
  if (!sender_fp) return sender_fp.error();
  auto recipient_fp = TextField(body, "recipient_fp");
  if (!recipient_fp) return recipient_fp.error();
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    auto to = correspondent(c, user, name);
    if (!to) return to.error();
    if (!canWrite(c, user, *to)) return cannotWrite(name);
    Keyed mine = keyOf(c, user), theirs = keyOf(c, *to);
    // A recipient who never published a key cannot be written to; the 409 "no_key" refusal tells
    // the client why.
    if (theirs.key.empty()) return Refuse(409, "no_key", "@" + std::string(name) + " has no messages key yet");
    // A message sealed with keys the server no longer holds would be
    // unreadable on the devices that have the current ones.
    if (sender_fp->value_or("") != mine.fp || recipient_fp->value_or("") != theirs.fp) {
      // The reply carries the sender's current fingerprint so the client can see which key to
      // fetch again.
      return RefuseWith(409, "key_changed", "a messages key changed : fetch it again and resend",
                        {{"sender_fp", mine.fp}});
    }
    // Only the sealed parts and fingerprints are stored. "read" is not set here.
    c.Prepare(
         "INSERT INTO messages (sender, recipient, box, nonce, sender_fp, recipient_fp, created) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .Bind(1, user)
        .Bind(2, *to)
        .Bind(3, *box)
        .Bind(4, *nonce)
        .Bind(5, mine.fp)
        .Bind(6, theirs.fp)
        .Bind(7, now)
        .Run();
    // The new row is read back through message(), so the reply has the same shape as the records
    // of Conversation.
    return Wrap("message", message(c, c.LastId()));
  });
}

Result<std::string> Store::UploadMessageFile(int64_t user, std::string_view to_name, std::string_view bytes) {
  // The size is checked before the transaction. With a media_size of 8 << 20, bodies up to 8388648
  // bytes pass, and the refusal names "8 MB" because media_size >> 20 rounds down.
  if (static_cast<int64_t>(bytes.size()) > limits_.media_size + static_cast<int64_t>(kSealedOverhead)) {
    return Refuse(413, "too_large",
                  "that file is too large : at most " + std::to_string(limits_.media_size >> 20) + " MB");
  }
  // Anything shorter than nonce plus MAC cannot be a secretbox.
  if (bytes.size() < kSealedOverhead) return Invalid("that is not a sealed file");
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    auto to = correspondent(c, user, to_name);
    if (!to) return to.error();
    if (!canWrite(c, user, *to)) return cannotWrite(to_name);
    c.Prepare("INSERT INTO message_files (sender, recipient, bytes, created) VALUES (?1, ?2, ?3, ?4)")
        .Bind(1, user)
        .Bind(2, *to)
        .Blob(3, bytes)
        .Bind(4, now)
        .Run();
    std::string out;
    Obj o(out);
    // Only the new id is returned. Either correspondent fetches the bytes later with MessageFile.
    Obj(o.Key("file")).Int("id", c.LastId()).End();
    o.End();
    return out;
  });
}

Result<std::optional<std::string>> Store::MessageFile(int64_t user, int64_t id) {
  return db_->Read([&](Conn& c) -> Result<std::optional<std::string>> {
    // Only the sender or the recipient of the file matches. For anyone else, as for an unknown id,
    // the result is an empty optional.
    auto s = c.Prepare("SELECT bytes FROM message_files WHERE id = ?1 AND (sender = ?2 OR recipient = ?2)");
    s.Bind(1, id).Bind(2, user);
    if (!s.Step()) return std::optional<std::string>();
    return std::optional<std::string>(s.Text("bytes"));
  });
}

}  // namespace quoll::server::store
