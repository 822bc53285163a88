// Posts that wait for their time: kept with the body they were sent with and
// published by the server when the time comes, through the same checks as a
// post published at once.
#include "store/internal.h"
#include "store/posting.h"
#include "store/text.h"

namespace quoll::server::store {
namespace {

// A post may wait 366 days at most; only the upper bound on `at` is checked here.
constexpr int64_t kMaxAhead = 366 * 24 * 3600;
// The number of waiting posts one author may have at once; reaching it gives a 409 refusal in
// `schedule`.
constexpr int64_t kMaxWaiting = 100;
// Each PublishDue call takes at most this many due posts, oldest first; any others wait for a
// later call.
constexpr int kDuePerRound = 100;

}  // namespace

// Counts the author's waiting posts, then runs a trial publish inside a savepoint that is rolled
// back. Only if both pass does it store the body without "at". The answer gives the new id, the
// time and the signature the trial produced.
Result<std::string> Store::schedule(int64_t user, const json& body, int64_t at) {
  int64_t now = Now();
  if (at - now > kMaxAhead) return Invalid("a post can wait a year at most : choose an earlier --at");
  auto reply_to = IntField(body, "reply_to", kIds);
  if (!reply_to) return reply_to.error();
  json kept = body;
  kept.erase("at");
  auto media = body.find("media");
  // Only a "media" array gives a count; a missing field or any other type stores 0.
  int64_t count = media != body.end() && media->is_array() ? static_cast<int64_t>(media->size()) : 0;
  return db_->Write([&](Conn& c) -> Result<std::string> {
    {
      auto s = c.Prepare("SELECT COUNT(*) AS n FROM scheduled WHERE author = ?1");
      s.Bind(1, user);
      s.Step();
      if (s.Int("n") >= kMaxWaiting)
        return Refuse(409, "too_many",
                      std::to_string(kMaxWaiting) + " posts are waiting already : cancel one with /scheduled");
    }
    // The post goes through every check now, so that a refusal comes while
    // the author is there to read it; the trial leaves nothing behind.
    c.Exec("SAVEPOINT trial");
    auto trial = PublishIn(c, user, body, limits_, now);
    c.Exec("ROLLBACK TO trial; RELEASE trial");
    // The trial's error is returned only after the rollback, so a refusal leaves no trace of the
    // attempt.
    if (!trial) return trial.error();
    c.Prepare(
         "INSERT INTO scheduled (author, at, body, text, media, reply_to, created) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .Bind(1, user)
        .Bind(2, at)
        .Bind(3, Dump(kept))
        .Bind(4, CleanText(body.value("text", "")))
        .Bind(5, count)
        .Bind(6, *reply_to)
        .Bind(7, now)
        .Run();
    int64_t id = c.LastId();
    std::string out;
    Obj o(out);
    Obj(o.Key("scheduled")).Int("id", id).Int("at", at).End();
    o.Str("signature", trial->signature).End();
    return out;
  });
}

// Due ids are read first, then each is published in its own write, so a refused post does not undo
// the others. A failing write returns its error at once. Posts published before it stay published,
// and the rest wait for the next call.
Result<int> Store::PublishDue() {
  int64_t now = Now();
  auto due = db_->Read([&](Conn& c) -> Result<std::vector<int64_t>> {
    std::vector<int64_t> ids;
    // Posts that already failed have a non-empty error and are skipped, so they are not retried on
    // every round.
    auto s = c.Prepare("SELECT id FROM scheduled WHERE error = '' AND at <= ?1 ORDER BY at, id LIMIT ?2");
    s.Bind(1, now).Bind(2, kDuePerRound);
    while (s.Step()) ids.push_back(s.Int("id"));
    return ids;
  });
  if (!due) return due.error();
  int published = 0;
  for (int64_t id : *due) {
    auto done = db_->Write([&](Conn& c) -> Result<bool> {
      int64_t author = 0;
      json body;
      {
        // Cancelled meanwhile: nothing to do.
        auto s = c.Prepare("SELECT author, body FROM scheduled WHERE id = ?1 AND error = ''");
        s.Bind(1, id);
        if (!s.Step()) return false;
        author = s.Int("author");
        // Parsing without exceptions turns a broken body into a value that is not an object, which
        // takes the "damaged" path below.
        body = json::parse(s.Text("body"), nullptr, false);
      }
      c.Exec("SAVEPOINT publish");
      auto post = body.is_object() ? PublishIn(c, author, body, limits_, now)
                                   : Result<Published>(Invalid("the stored post is damaged"));
      if (post) {
        c.Exec("RELEASE publish");
        // The row is deleted only after the publish succeeded within this same write.
        c.Prepare("DELETE FROM scheduled WHERE id = ?1").Bind(1, id).Run();
        return true;
      }
      // Kept with its reason, for the author to read in /scheduled.
      c.Exec("ROLLBACK TO publish; RELEASE publish");
      c.Prepare("UPDATE scheduled SET error = ?2 WHERE id = ?1").Bind(1, id).Bind(2, post.error().text).Run();
      return false;
    });
    if (!done) return done.error();
    if (*done) ++published;
  }
  return published;
}

// Lists every waiting post of the user, failed ones included with their error text, in the order
// they would be published.
Result<std::string> Store::Scheduled(int64_t user) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto s = c.Prepare(
        "SELECT id, at, text, media, reply_to, error FROM scheduled WHERE author = ?1 ORDER BY at, id");
    s.Bind(1, user);
    std::string list = "[";
    while (s.Step()) {
      if (list.size() > 1) list += ',';
      Obj p(list);
      p.Int("id", s.Int("id")).Int("at", s.Int("at")).Str("text", s.Text("text")).Int("media", s.Int("media"));
      p.OptInt("reply_to", s.OptInt("reply_to")).Str("error", s.Text("error")).End();
    }
    list += ']';
    return Wrap("scheduled", list);
  });
}

Result<std::string> Store::CancelScheduled(int64_t user, int64_t id) {
  return db_->Write([&](Conn& c) -> Result<std::string> {
    // The author is part of the match, so another user's id gets the same 404 as an id that does
    // not exist.
    c.Prepare("DELETE FROM scheduled WHERE id = ?1 AND author = ?2").Bind(1, id).Bind(2, user).Run();
    if (c.Changes() == 0) return NotFound("you have no scheduled post " + std::to_string(id));
    return std::string("{}");
  });
}

}  // namespace quoll::server::store
