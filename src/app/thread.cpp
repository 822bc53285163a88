// /thread: a post in its conversation, the posts it answers above it and the
// replies to it below.
#include "api/client.h"
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "app/lists.h"
#include "app/media.h"
#include "ui/text.h"

namespace quoll::app {

Status cmdThread(App& a, const Call& c) {
  auto id = a.post(c, 0);
  if (!id) return id.error();
  auto t = a.session.API->Thread(*id);
  if (!t) return t.error();
  const ui::Style& s = a.S;
  list(a, "Thread");
  std::vector<api::Post> page = t->Ancestors;
  page.push_back(t->Post);
  page.insert(page.end(), t->Replies.begin(), t->Replies.end());
  prefetch(a, page);
  a.lists.history.add(std::move(page));

  // The way down to the post is short and printed whole; only the replies
  // wait for the pager.
  for (const api::Post& p : t->Ancestors) {
    printPost(a, p, {.nested = true});
    a.Print(std::string(indent) + s.Dim("│") + "\n");
  }
  printPost(a, t->Post, {.focus = true});
  if (!t->Replies.empty()) {
    a.Print(std::string(indent) +
            s.Dim(fmt::format("── {} ──", ui::Plural(static_cast<int64_t>(t->Replies.size()), "reply", "replies"))) +
            "\n\n");
  }
  for (const api::Post& r : t->Replies) {
    int64_t next = a.refs.Next;
    if (printPaged(a, card(a, r, {.nested = true})) != Go::On) {
      a.refs.Rewind(next);
      break;
    }
  }
  a.refs.Save();
  a.signal("open", {t->Post.ID});
  a.Info("/reply {} <text> to answer", a.refs.Ref(t->Post.ID));
  return Ok();
}

}  // namespace quoll::app
