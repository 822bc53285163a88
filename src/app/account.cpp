// The account: registering, logging in and out, the password, the status
// line and the profile fields.
#include <cstdio>

#include "api/client.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/card.h"
#include "app/compose.h"
#include "app/keys.h"
#include "app/people.h"
#include "app/signing.h"
#include "device/device.h"
#include "base/text.h"
#include "emoji/emoji.h"
#include "term/term.h"
#include "ui/text.h"

namespace quoll::app {

namespace {

using api::json;

// Prints the prompt, reads a password without echo, ends the prompt's line.
Result<std::string> password(App& a, std::string_view promptText) {
  a.Print(promptText);
  // The flush puts the prompt on screen before the echo-less read blocks. The newline is printed
  // even when the read fails, so the next output starts on its own line.
  a.Flush();
  auto pw = term::ReadPassword();
  a.Print("\n");
  return pw;
}

// The new password, typed twice.
Result<std::string> newPassword(App& a, std::string_view first, std::string_view again) {
  auto pw = password(a, first);
  if (!pw) return pw.error();
  auto repeat = password(a, again);
  if (!repeat) return repeat.error();
  // The two entries are compared exactly; this function checks no other rule on the password.
  if (*pw != *repeat) return Error("the passwords differ");
  return *pw;
}

// The user name of the first argument, else asked for.
Result<std::string> nameOrAsk(App& a, const Call& c) {
  // username trims, drops one leading "@" and lowercases: "@Alice" gives "alice". A missing
  // argument or a bare "@" gives an empty name, and the user is asked instead.
  std::string name = username(c.Arg(0));
  if (!name.empty()) return name;
  auto typed = a.ask("  username : @");
  if (!typed) return typed.error();
  return username(*typed);
}

// The unread counts belong to the account: they start again with a session.
void saveSession(App& a, const api::Session& s) {
  // The session is started before the config is saved, so the saved config holds the new session.
  // A failed save only warns.
  a.session.Start(s);
  a.unread = {};
  a.SaveConfig();
}

// "<display name in bold> <@name dim>" for the welcome lines.
std::string who(const App& a, const api::User& u) {
  // Someone with no display name is shown by user name in both places.
  std::string name = u.Name.empty() ? u.Username : u.Name;
  return a.S.Bold(SanitizeLine(name)) + " " + a.S.Dim(std::string("@").append(SanitizeLine(u.Username)));
}

// "3", "[3]", "-2", "p1042": the first word of /edit names a post.
bool namesPost(std::string_view word) {
  // Brackets are stripped from both ends, then one sign is allowed before the digits, so "[3]",
  // "3]" and "-2" are numbers and a bare "+" is not. The "p" form is tested on the untouched word
  // and needs a digit second, so the profile field "pin" is not a post.
  std::string_view w = word;
  while (!w.empty() && (w.front() == '[' || w.front() == ']')) w.remove_prefix(1);
  while (!w.empty() && (w.back() == '[' || w.back() == ']')) w.remove_suffix(1);
  std::string_view digits = w;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  bool id = word.size() >= 2 && word[0] == 'p' && word[1] >= '0' && word[1] <= '9';
  return number || id;
}

Status editPost(App& a, std::string_view word, std::string_view value) {
  // The number is resolved first, so an unknown post fails before a missing text is reported.
  auto id = a.refs.Resolve(word);
  if (!id) return id.error();
  if (value.empty()) return Error("the new text ? /edit 3 the corrected text");
  api::NewPost change;
  change.Text = emoji::Replace(withBreaks(value));
  // The correction is signed over the post's other fields as they stand; a
  // post or a device that cannot be had sends it unsigned.
  auto post = a.session.API->Post(*id);
  if (post) {
    if (auto keys = device(a)) {
      // The signed fields combine the fetched post with the current time and the cleaned new text,
      // with our own user ID as author.
      device::Fields f = signedFields(*post, a.Now(), device::Clean(change.Text));
      f.Author = a.session.Config.UserID;
      change.Device = keys->Fingerprint();
      change.SignedAt = f.SignedAt;
      change.Signature = keys->Sign(device::Message(f));
    }
  }
  auto edited = a.session.API->EditPost(*id, change);
  if (!edited) return edited.error();
  a.Done("Post edited");
  a.Print("\n");
  printPost(a, *edited, CardOptions{.last = true});
  return Ok();
}

}  // namespace

Status cmdRegister(App& a, const Call& c) {
  // Refused before any prompt, since a password cannot be read without a terminal.
  if (!a.Interactive()) return Error("registering asks for a password : run it in a terminal");
  auto name = nameOrAsk(a, c);
  if (!name) return name.error();
  auto pw = newPassword(a, "  password (8+ characters) : ", "  again : ");
  if (!pw) return pw.error();
  auto display = a.ask("  display name " + a.S.Dim("(Enter : " + SanitizeLine(*name) + ") ") + ": ");
  if (!display) return display.error();
  auto session = a.session.API->Register(*name, *pw, *display);
  if (!session) return session.error();
  saveSession(a, *session);
  a.Done("Welcome to Quoll, {}", who(a, session->User));
  setupKeys(a, true);
  a.Info("Next : /feed to look around, /post hello #introductions, /help for everything");
  return Ok();
}

Status cmdLogin(App& a, const Call& c) {
  if (!a.Interactive()) return Error("logging in asks for a password : run it in a terminal");
  auto name = nameOrAsk(a, c);
  if (!name) return name.error();
  auto pw = password(a, "  password : ");
  if (!pw) return pw.error();
  auto session = a.session.API->Login(*name, *pw);
  if (!session) return session.error();
  saveSession(a, *session);
  a.Done("Logged in as {}", who(a, session->User));
  setupKeys(a, false);
  // Forced so the counts are fetched now despite the 20-second throttle. After registering, the
  // counts just reset to zero are left as they are.
  a.refreshUnread(true);
  return Ok();
}

Status cmdLogout(App& a, const Call&) {
  if (!a.session.LoggedIn()) {
    a.Info("You are not logged in.");
    return Ok();
  }
  (void)a.session.API->Logout();
  std::string name = a.self();
  a.session.End();
  a.unread = {};
  a.SaveConfig();
  a.Done("Logged out @{} (the message key stays on this device)", SanitizeLine(name));
  return Ok();
}

Status cmdPassword(App& a, const Call&) {
  if (Status err = a.requireLogin()) return err;
  if (!a.Interactive()) return Error("changing the password asks for it : run it in a terminal");
  auto current = password(a, "   current password : ");
  if (!current) return current.error();
  auto pw = newPassword(a, "   new password (8+ characters) : ", "   again : ");
  if (!pw) return pw.error();
  auto closed = a.session.API->ChangePassword(*current, *pw);
  if (!closed) return closed.error();
  // Exactly one gets the singular; 0 and more go through ui::Count with "sessions".
  std::string count = *closed == 1 ? "1 other session" : ui::Count(*closed) + " other sessions";
  a.Done("Password changed{}", a.S.Dim(fmt::format(" · {} logged out", count)));
  return Ok();
}

Status cmdStatus(App& a, const Call& c) {
  if (Status err = a.requireLogin()) return err;
  std::string text = emoji::Replace(TrimSpace(c.Raw));
  // After trimming and emoji replacement, "off", "clear" or "none" (exact case) send an empty
  // status, which clears it.
  if (text == "off" || text == "clear" || text == "none") text.clear();
  auto user = a.session.API->UpdateProfile(json{{"status", text}});
  if (!user) return user.error();
  if (text.empty())
    a.Done("Status cleared");
  else
    a.Done("Status set for 24 h : {}", a.S.Accent(SanitizeLine(text)));
  return Ok();
}

Status cmdEdit(App& a, const Call& c) {
  if (Status err = a.requireLogin()) return err;
  std::string field = ToLower(c.Arg(0));
  std::string_view raw = c.Raw;
  std::string value(TrimSpace(StartsWith(raw, c.Arg(0)) ? raw.substr(c.Arg(0).size()) : raw));
  // A post reference is checked first, so "/edit 3 text" never reaches the profile fields.
  if (namesPost(field)) return editPost(a, field, value);

  // Typed as /bio, the whole text is the bio: "/bio I like tea".
  if (c.Word == "bio" && field != "bio") {
    field = "bio";
    value = std::string(TrimSpace(raw));
  }
  // Removal words clear avatar, banner, accent, pin and link. Name and bio take them literally, so
  // "/edit bio none" sets the bio to "none".
  bool removal = value.empty() || value == "none" || value == "off";
  json change;
  if (field == "name" || field == "bio") {
    change[field] = emoji::Replace(withBreaks(value));
  } else if (field == "username" || field == "handle" || field == "@") {
    std::string handle = username(value);
    if (handle.empty()) return Error("which username ? /edit username new_name");
    // confirm answers no without a terminal, so a script cannot change the user name.
    if (!a.confirm(fmt::format("Become @{} ? You can change it again in 30 days.", SanitizeLine(handle))))
      return Error("kept");
    change["username"] = handle;
  } else if (field == "avatar" || field == "banner") {
    if (removal) {
      change[field] = nullptr;
    } else {
      // The file path may be quoted. Only the first uploaded ID is used.
      auto ids = upload(a, {unquote(value)});
      if (!ids) return ids.error();
      change[field] = ids->front();
    }
  } else if (field == "accent" || field == "color") {
    if (removal) {
      change["accent"] = nullptr;
    } else {
      std::string theme = ToLower(value);
      if (!ui::IsTheme(theme)) return Error("accent : pink, green, violet or yellow");
      change["accent"] = theme;
    }
  } else if (field == "pin" || field == "pinned") {
    if (removal) {
      change["pinned"] = nullptr;
    } else {
      auto id = a.refs.Resolve(value);
      if (!id) return id.error();
      change["pinned"] = *id;
    }
  } else if (field == "unpin") {
    change["pinned"] = nullptr;
  } else if (field == "link" || field == "site" || field == "website") {
    // The link is cleared with an empty string, where the other fields use null.
    change["link"] = removal ? std::string() : value;
  } else {
    return Error("edit what ? name, bio, username, avatar, banner, accent, pin, or /edit <n> <text> for a post");
  }

  auto user = a.session.API->UpdateProfile(change);
  if (!user) return user.error();
  // Only a user name change is copied into the local config. It uses the handle that was sent, not
  // the server's answer.
  if (change.contains("username")) {
    a.session.Config.Username = change["username"].get<std::string>();
    a.SaveConfig();
  }
  a.Done("Profile updated");
  printProfile(a, *user);
  return Ok();
}

}  // namespace quoll::app
