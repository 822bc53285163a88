// Accounts, sessions and the user's own profile.
#include <sodium.h>

#include "base/text.h"
#include "store/internal.h"
#include "store/text.h"

namespace quoll::server::store {
namespace {

// Measured in bytes. It is checked before any hashing or verifying, so no longer input reaches the
// password hash.
constexpr size_t kMaxPassword = 1024;
// A status lasts one day from when it was set.
constexpr int64_t kStatusLife = 24 * 3600;
// Thirty days must pass between username changes.
constexpr int64_t kRenameEvery = 30 * 24 * 3600;

// fast (from options_.fast_hash) picks libsodium's minimum limits instead of the interactive ones.
// The stored string carries its own salt and limits, so checkPassword needs nothing else.
Result<std::string> hashPassword(std::string_view password, bool fast) {
  char out[crypto_pwhash_STRBYTES];
  unsigned long long ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  size_t mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  // The hash runs inside Hashes().Run, and the answer is crypto_pwhash_str's return value.
  int failed = Hashes().Run([&] { return crypto_pwhash_str(out, password.data(), password.size(), ops, mem); });
  if (failed != 0) return Internal("out of memory while hashing a password");
  return std::string(out);
}

bool checkPassword(const std::string& hash, std::string_view password) {
  // Verification reads the limits from the stored string, so hashes made with either setting are
  // checked the same way.
  return Hashes().Run([&] { return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()); }) == 0;
}

// Session tokens are 32 random bytes; only their SHA-256 is stored, so a
// copy of the database opens no session.
std::string tokenHash(std::string_view token) {
  unsigned char h[crypto_hash_sha256_BYTES];
  // The 32-byte digest becomes 64 lowercase hex characters plus the terminator.
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  char hex[sizeof h * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

// Starts a session inside the write transaction; answers the Session record
// (token and user).
std::string openSession(Conn& c, int64_t user, int64_t now, const std::string& public_url) {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  // 32 bytes encode to 43 URL-safe characters without padding; the buffer also holds the
  // terminating NUL.
  char token[sodium_base64_ENCODED_LEN(sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(token, sizeof token, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // Only the token's hash is stored. The token itself leaves the server once, in this answer.
  c.Prepare("INSERT INTO sessions (hash, user, created) VALUES (?1, ?2, ?3)")
      .Bind(1, tokenHash(token))
      .Bind(2, user)
      .Bind(3, now)
      .Run();
  // Renders the user through View, so the answer has the same shape as other user objects.
  View v(c, user, now, public_url);
  std::string out;
  Obj(out).Str("token", token).Raw("user", v.User(user)).End();
  return out;
}

// A user name as people type it: blanks, one "@" and capitals do not count.
std::string normalName(std::string_view typed) {
  // " @Alice " becomes "alice": trimmed, lowered, then one leading "@" dropped.
  std::string name = ToLower(TrimSpace(typed));
  if (StartsWith(name, "@")) name.erase(0, 1);
  return name;
}

// A missing field gives an empty name, which then goes to ValidUsername like any other.
Result<std::string> newUsername(const json& body) {
  auto typed = TextField(body, "username");
  if (!typed) return typed.error();
  std::string name = normalName(typed->value_or(""));
  if (!ValidUsername(name))
    return Refuse(422, "invalid_username", "user names have 3 to 20 characters : a-z, 0-9 and _");
  return name;
}

Result<std::string> newPassword(const json& body, const char* key) {
  auto pw = TextField(body, key);
  if (!pw) return pw.error();
  std::string p = pw->value_or("");
  // The minimum is counted with Runes but the maximum in bytes; the short check runs first.
  if (Runes(p) < 8) return Refuse(422, "weak_password", "passwords need at least 8 characters");
  if (p.size() > kMaxPassword) return Invalid("that password is too long");
  return p;
}

}  // namespace

Result<std::string> Store::Register(const json& body) {
  auto name = newUsername(body);
  if (!name) return name.error();
  const std::string& username = *name;
  auto password = newPassword(body, "password");
  if (!password) return password.error();
  auto display_in = TextField(body, "name");
  if (!display_in) return display_in.error();
  // The display name is optional; when empty, it falls back to the username below.
  auto display = LineField(display_in->value_or(""), "the name", 50);
  if (!display) return display.error();
  if (display->empty()) *display = username;

  // Hashing happens before the write transaction opens, so its cost is not spent inside it.
  auto hash = hashPassword(*password, options_.fast_hash);
  if (!hash) return hash.error();
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    // The name check and the insert share one Write callback, so a taken name returns before
    // anything is inserted.
    auto taken = c.Prepare("SELECT 1 FROM users WHERE username = ?1");
    taken.Bind(1, username);
    if (taken.Step()) return Refuse(409, "username_taken", "@" + username + " is taken : pick another name");
    taken.Done();
    c.Prepare("INSERT INTO users (username, name, created, pass) VALUES (?1, ?2, ?3, ?4)")
        .Bind(1, username)
        .Bind(2, *display)
        .Bind(3, now)
        .Bind(4, *hash)
        .Run();
    // LastId is the id of the user just inserted, so the new account is signed in at once.
    return openSession(c, c.LastId(), now, options_.public_url);
  });
}

Result<std::string> Store::Login(const json& body) {
  auto name_in = TextField(body, "username");
  if (!name_in) return name_in.error();
  auto pw = TextField(body, "password");
  if (!pw) return pw.error();
  std::string username = normalName(name_in->value_or(""));
  const std::string password = pw->value_or("");
  // Unknown users and wrong passwords get the same refusal, so the answer does not tell which one
  // failed.
  auto wrong = Refuse(403, "wrong_credentials", "wrong username or password");
  // Over-long passwords are refused before any lookup or hashing.
  if (password.size() > kMaxPassword) return wrong;

  struct Account {
    int64_t id = 0;
    std::string hash;
  };
  auto account = db_->Read([&](Conn& c) -> Result<Account> {
    auto s = c.Prepare("SELECT id, pass FROM users WHERE username = ?1");
    s.Bind(1, username);
    // With no row, id stays 0, which is read below as an unknown user.
    if (!s.Step()) return Account{};
    return Account{s.Int("id"), s.Text("pass")};
  });
  if (!account) return account.error();
  // The password is verified outside any transaction. Only a match opens a session, in a separate
  // write.
  if (account->id == 0 || !checkPassword(account->hash, password)) return wrong;
  int64_t now = Now();
  return db_->Write(
      [&](Conn& c) -> Result<std::string> { return openSession(c, account->id, now, options_.public_url); });
}

Result<int64_t> Store::Authenticate(std::string_view token) {
  // Empty or over-long tokens answer 0 (no user) without touching the database.
  if (token.empty() || token.size() > 256) return int64_t{0};
  // The hash is computed before Read and moved into the callback.
  return db_->Read([hash = tokenHash(token)](Conn& c) -> Result<int64_t> {
    auto s = c.Prepare("SELECT user FROM sessions WHERE hash = ?1");
    s.Bind(1, hash);
    // 0 means no session matches.
    return s.Step() ? s.Int("user") : 0;
  });
}

Result<std::string> Store::Logout(std::string_view token) {
  return db_->Write([&](Conn& c) -> Result<std::string> {
    // An unknown token deletes nothing and still answers "{}".
    c.Prepare("DELETE FROM sessions WHERE hash = ?1").Bind(1, tokenHash(token)).Run();
    return std::string("{}");
  });
}

Result<std::string> Store::ChangePassword(int64_t user, std::string_view token, const json& body) {
  auto current = TextField(body, "current");
  if (!current) return current.error();
  auto password = newPassword(body, "password");
  if (!password) return password.error();
  auto hash = db_->Read([&](Conn& c) -> Result<std::string> {
    auto s = c.Prepare("SELECT pass FROM users WHERE id = ?1");
    s.Bind(1, user);
    return s.Step() ? s.Text("pass") : std::string();
  });
  if (!hash) return hash.error();
  const std::string cur = current->value_or("");
  // The current password gets the same byte limit as in Login before it is verified.
  if (cur.size() > kMaxPassword || !checkPassword(*hash, cur))
    return Refuse(403, "wrong_password", "the current password is wrong");
  // The new hash is made between the read and the write, outside both.
  auto fresh = hashPassword(*password, options_.fast_hash);
  if (!fresh) return fresh.error();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    c.Prepare("UPDATE users SET pass = ?2 WHERE id = ?1").Bind(1, user).Bind(2, *fresh).Run();
    // A new password ends every other session of the account.
    c.Prepare("DELETE FROM sessions WHERE user = ?1 AND hash <> ?2")
        .Bind(1, user)
        .Bind(2, tokenHash(token))
        .Run();
    // closed is c.Changes() read right after the DELETE: the number of other sessions ended.
    return Dump({{"closed", c.Changes()}});
  });
}

Result<std::string> Store::Me(int64_t user) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    // Both counts stay 0 if the query returns no row.
    int64_t unread = 0, messages = 0;
    {
      // One statement with two subqueries counts unread notifications and unread messages
      // together.
      auto s = c.Prepare(
          "SELECT (SELECT COUNT(*) FROM notifications WHERE user = ?1 AND read = 0) AS unread, "
          "(SELECT COUNT(*) FROM messages WHERE recipient = ?1 AND read = 0) AS messages");
      s.Bind(1, user);
      if (s.Step()) {
        unread = s.Int("unread");
        messages = s.Int("messages");
      }
    }
    View v(c, user, Now(), options_.public_url);
    std::string out;
    Obj me(out);
    me.Raw("user", v.User(user));
    me.Raw("unread", Dump({{"notifications", unread}, {"messages", messages}}));
    // The client gets the server's limits along with the profile.
    me.Raw("limits", Dump({{"post_length", limits_.post_length},
                           {"video_duration", limits_.video_duration},
                           {"edit_window", limits_.edit_window}}));
    me.End();
    return out;
  });
}

Status Store::SetPremium(int64_t user, int64_t until) {
  // The Write's bool is discarded; only success or failure is returned.
  return db_
      ->Write([&](Conn& c) -> Result<bool> {
        c.Prepare("UPDATE users SET premium = 1, premium_until = ?2 WHERE id = ?1")
            .Bind(1, user)
            .Bind(2, until)
            .Run();
        return true;
      })
      .status();
}

namespace {

// One checked change of the profile, applied inside the transaction.
struct Change {
  // The update statement: ?1 is the user, ?2 the new value, and ?3 is used only for the status
  // expiry.
  const char* sql;
  // text binds ?2, and with number also binds ?3. number alone binds ?2. null binds NULL to ?2.
  std::optional<std::string> text;
  std::optional<int64_t> number;
  bool null = false;
};

Result<std::optional<int64_t>> ownMedia(Conn& c, int64_t user, const json& body, const char* key) {
  auto id = IntField(body, key, kIds);
  // A failed parse or a zero id is passed back unchanged; zero later clears the field.
  if (!id || !*id) return id;
  auto s = c.Prepare("SELECT owner, kind FROM media WHERE id = ?1");
  s.Bind(1, **id);
  if (!s.Step()) return NotFound("no media " + std::to_string(**id));
  if (s.Int("owner") != user) return Forbidden("media " + std::to_string(**id) + " is not yours");
  // A profile picture may move (a short video, played as a loop); a banner may not.
  const bool avatar = std::string_view(key) == "avatar";
  // Only avatars may be videos; a banner must be an image.
  if (s.Text("kind") != "image" && !(avatar && s.Text("kind") == "video"))
    return Invalid(std::string("the ") + key + (avatar ? " must be an image or a video" : " must be an image"));
  return id;
}

Result<std::string> checkLink(std::string_view in) {
  std::string link(TrimSpace(in));
  // An empty link is accepted as is, which clears the profile link.
  if (link.empty()) return link;
  if (!StartsWith(link, "http://") && !StartsWith(link, "https://")) link = "https://" + link;
  if (link.size() > 200) return Invalid("that link is too long : at most 200 characters");
  for (unsigned char ch : link)
    if (ch <= ' ' || ch == 0x7f || ch == '"' || ch == '<' || ch == '>')
      return Invalid("a link has no blanks, quotes or control characters");
  if (link.find('.', link.find("://") + 3) == std::string::npos)
    return Invalid("that link has no host name : https://example.com");
  return link;
}

}  // namespace

Result<std::string> Store::UpdateMe(int64_t user, const json& body) {
  int64_t now = Now();
  // Every field is checked and queued in changes first. The UPDATEs run only after all checks
  // pass, so a refusal partway writes nothing.
  std::vector<Change> changes;
  std::optional<std::string> rename;
  return db_->Write([&](Conn& c) -> Result<std::string> {

    if (body.contains("name")) {
      auto v = TextField(body, "name");
      if (!v) return v.error();
      auto name = LineField(v->value_or(""), "the name", 50);
      if (!name) return name.error();
      changes.push_back({"UPDATE users SET name = ?2 WHERE id = ?1", *name, {}, false});
    }
    if (body.contains("bio")) {
      auto v = TextField(body, "bio");
      if (!v) return v.error();
      std::string bio = CleanText(v->value_or(""));
      if (Runes(bio) > 300) return Invalid("the bio is too long : at most 300 characters");
      changes.push_back({"UPDATE users SET bio = ?2 WHERE id = ?1", bio, {}, false});
    }
    if (body.contains("username")) {
      auto typed = newUsername(body);
      if (!typed) return typed.error();
      const std::string& name = *typed;
      auto s = c.Prepare("SELECT username, renamed FROM users WHERE id = ?1");
      s.Bind(1, user);
      s.Step();
      // Sending the current username again changes nothing and skips the 30-day rule.
      if (s.Text("username") != name) {
        auto renamed = s.OptInt("renamed");
        if (renamed && now - *renamed < kRenameEvery)
          return Refuse(409, "too_soon", "you changed your username less than 30 days ago : try again later");
        // The first statement is finished before the next one is prepared.
        s.Done();
        auto taken = c.Prepare("SELECT 1 FROM users WHERE username = ?1");
        taken.Bind(1, name);
        if (taken.Step()) return Refuse(409, "username_taken", "@" + name + " is taken : pick another name");
        // The rename is held back and applied last, with renamed set to now.
        rename = name;
      }
    }
    for (const char* key : {"avatar", "banner"}) {
      if (!body.contains(key)) continue;
      auto id = ownMedia(c, user, body, key);
      if (!id) return id.error();
      // A zero id sets null, which stores NULL and clears the picture.
      changes.push_back({std::string_view(key) == "avatar" ? "UPDATE users SET avatar = ?2 WHERE id = ?1"
                                                            : "UPDATE users SET banner = ?2 WHERE id = ?1",
                         {}, *id, !*id});
    }
    if (body.contains("accent")) {
      auto v = TextField(body, "accent");
      if (!v) return v.error();
      std::string accent = ToLower(v->value_or(""));
      if (!accent.empty() && accent != "pink" && accent != "green" && accent != "violet" && accent != "yellow")
        return Invalid("accent : pink, green, violet or yellow");
      changes.push_back({"UPDATE users SET accent = ?2 WHERE id = ?1", accent, {}, false});
    }
    if (body.contains("pinned")) {
      auto id = IntField(body, "pinned", kIds);
      if (!id) return id.error();
      // Zero unpins; any other id must be a live post by this user.
      if (*id) {
        auto author = LivePost(c, **id);
        if (!author) return author.error();
        if (*author != user) return Forbidden("you can only pin your own posts");
      }
      changes.push_back({"UPDATE users SET pinned = ?2 WHERE id = ?1", {}, *id, !*id});
    }
    if (body.contains("link")) {
      auto v = TextField(body, "link");
      if (!v) return v.error();
      auto link = checkLink(v->value_or(""));
      if (!link) return link.error();
      // A changed link drops its verification.
      changes.push_back({"UPDATE users SET link = ?2, link_verified = NULL WHERE id = ?1", *link, {}, false});
    }
    if (body.contains("status")) {
      auto v = TextField(body, "status");
      if (!v) return v.error();
      auto status = LineField(v->value_or(""), "the status", 100);
      if (!status) return status.error();
      // An empty status gets no expiry; otherwise it lasts kStatusLife from now.
      changes.push_back({"UPDATE users SET status = ?2, status_until = ?3 WHERE id = ?1", *status,
                         status->empty() ? std::optional<int64_t>() : now + kStatusLife, false});
    }

    for (const auto& ch : changes) {
      auto s = c.Prepare(ch.sql);
      s.Bind(1, user);
      // With text set, ?3 is bound only when number holds a value, so a cleared status leaves ?3
      // unbound.
      if (ch.text) {
        s.Bind(2, *ch.text);
        if (ch.number) s.Bind(3, *ch.number);
      } else if (ch.null) {
        s.Bind(2, nullptr);
      } else {
        s.Bind(2, ch.number);
      }
      s.Run();
    }
    if (rename)
      c.Prepare("UPDATE users SET username = ?2, renamed = ?3 WHERE id = ?1")
          .Bind(1, user)
          .Bind(2, *rename)
          .Bind(3, now)
          .Run();
    // Answers the user as it is after all changes, wrapped under "user".
    View v(c, user, now, options_.public_url);
    return Wrap("user", v.User(user));
  });
}

}  // namespace quoll::server::store
