// Acting on posts named by their number on screen: like and repost and their
// take-backs, "fewer like this", and deleting one's own post.
#include "app/actions.h"

#include "api/client.h"
#include "app/app.h"
#include "app/commands.h"
#include "base/text.h"
#include "ui/text.h"

namespace quoll::app {

std::string toggleLine(App& a, std::string_view what, bool on, bool changed, const api::Post& p) {
  const ui::Style& s = a.S;
  std::string outcome;
  if (what == "like")
    outcome = on ? s.Color(ui::Role::accent, "♥") + " liked" : "♡ unliked";
  else
    outcome = on ? s.Color(ui::Role::accent, "↻") + " reposted" : "↻ repost removed";
  if (!changed) outcome += s.Dim(" (already)");
  std::string excerpt = "“" + ui::Truncate(Sanitize(p.Text), 40) + "” · @" + SanitizeLine(p.Author.Username);
  return fmt::format("  {} {} {}\n", outcome, s.Accent(fmt::format("[{}]", a.refs.Ref(p.ID))), s.Dim(excerpt));
}

namespace {

// Sets or takes back a like or a repost on every post named, in order; the
// first failure ends the command, and the posts before it stay done.
Status toggle(App& a, const Call& c, std::string_view what, bool on) {
  if (auto err = a.requireLogin()) return err;
  if (c.Args.empty()) return Error(fmt::format("which post ? /{} 3", c.Name));
  for (const std::string& arg : c.Args) {
    auto id = a.refs.Resolve(arg);
    if (!id) return id.error();
    auto r = a.session.API->Toggle(*id, what, on);
    if (!r) return r.error();
    a.Print(toggleLine(a, what, on, r->Changed, r->Post));
  }
  return Ok();
}

}  // namespace

Status cmdLike(App& a, const Call& c) { return toggle(a, c, "like", true); }
Status cmdUnlike(App& a, const Call& c) { return toggle(a, c, "like", false); }
Status cmdRepost(App& a, const Call& c) { return toggle(a, c, "repost", true); }
Status cmdUnrepost(App& a, const Call& c) { return toggle(a, c, "repost", false); }

Status cmdHide(App& a, const Call& c) {
  if (auto err = a.requireLogin()) return err;
  auto id = a.post(c, 0);
  if (!id) return id.error();
  if (auto err = a.session.API->Events({api::Event{*id, "hide"}})) return err;
  a.Done("Got it : fewer posts like this one");
  return Ok();
}

Status cmdDelete(App& a, const Call& c) {
  if (auto err = a.requireLogin()) return err;
  auto id = a.post(c, 0);
  if (!id) return id.error();
  auto p = a.session.API->Post(*id);
  if (!p) return p.error();
  // Only a person at a console is asked; a script deletes what it names.
  if (a.Interactive() &&
      !a.confirm(fmt::format("Delete “{}” ?", ui::Truncate(Sanitize(p->Text), 40))))
    return Error("kept");
  if (auto err = a.session.API->Delete(*id)) return err;
  a.Done("Deleted");
  return Ok();
}

}  // namespace quoll::app
