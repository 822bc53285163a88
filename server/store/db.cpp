/*
 * Wraps SQLite for the store. Conn owns one database handle and a cache of prepared statements.
 * Stmt is a short-lived cursor over one cached statement that binds parameters and reads columns
 * by name. Db hands out pooled connections and transactions, and Txn begins a transaction on an
 * acquired connection, rolling it back on destruction unless End was called. SQLite failures are
 * thrown as DbError. Db::Open first brings the schema up to date by running each kMigrations entry
 * that user_version does not yet record, and turns any failure into an Error through Failed.
 */
#include "store/db.h"

#include <string>
#include <utility>

namespace quoll::server::store {
namespace {

// Appends SQLite's message for the handle to the description; a null handle is reported as out of
// memory. Being noreturn lets callers such as Step end without a return statement.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw DbError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Each entry brings the schema from version i to i + 1. Entries are only
// ever appended, so an existing data directory upgrades in place.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL DEFAULT '',
  bio TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL,
  pass TEXT NOT NULL,
  avatar INTEGER,
  banner INTEGER,
  premium INTEGER NOT NULL DEFAULT 0,
  premium_until INTEGER,
  accent TEXT NOT NULL DEFAULT '',
  pinned INTEGER,
  status TEXT NOT NULL DEFAULT '',
  status_until INTEGER,
  link TEXT NOT NULL DEFAULT '',
  link_verified INTEGER,
  renamed INTEGER,
  followers INTEGER NOT NULL DEFAULT 0,
  following INTEGER NOT NULL DEFAULT 0,
  posts INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE sessions (
  hash TEXT PRIMARY KEY,
  user INTEGER NOT NULL,
  created INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_user ON sessions(user);
CREATE TABLE media (
  id INTEGER PRIMARY KEY,
  owner INTEGER NOT NULL,
  kind TEXT NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  alt TEXT NOT NULL DEFAULT '',
  sha256 TEXT NOT NULL,
  original TEXT NOT NULL,
  w640 TEXT NOT NULL DEFAULT '',
  w320 TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL
);
CREATE TABLE posts (
  id INTEGER PRIMARY KEY,
  author INTEGER NOT NULL,
  text TEXT NOT NULL,
  created INTEGER NOT NULL,
  reply_to INTEGER,
  root INTEGER,
  quote_of INTEGER,
  removed INTEGER NOT NULL DEFAULT 0,
  edited INTEGER,
  tags TEXT NOT NULL DEFAULT '[]',
  mentions TEXT NOT NULL DEFAULT '[]',
  media TEXT NOT NULL DEFAULT '[]',
  has_poll INTEGER NOT NULL DEFAULT 0,
  sig_device TEXT NOT NULL DEFAULT '',
  sig TEXT NOT NULL DEFAULT '',
  signed_at INTEGER NOT NULL DEFAULT 0,
  likes INTEGER NOT NULL DEFAULT 0,
  reposts INTEGER NOT NULL DEFAULT 0,
  replies INTEGER NOT NULL DEFAULT 0,
  quotes INTEGER NOT NULL DEFAULT 0,
  views INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX posts_reply ON posts(reply_to, id);
CREATE INDEX posts_author ON posts(author, id);
CREATE TABLE activity (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  actor INTEGER NOT NULL,
  post INTEGER NOT NULL,
  repost INTEGER,
  reply INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX activity_actor ON activity(actor, seq);
CREATE INDEX activity_post ON activity(post);
CREATE TABLE tags (
  key TEXT NOT NULL,
  post INTEGER NOT NULL,
  author INTEGER NOT NULL,
  created INTEGER NOT NULL,
  PRIMARY KEY (key, post)
) WITHOUT ROWID;
CREATE INDEX tags_created ON tags(created);
CREATE INDEX tags_post ON tags(post);
CREATE TABLE likes (
  id INTEGER PRIMARY KEY,
  user INTEGER NOT NULL,
  post INTEGER NOT NULL,
  created INTEGER NOT NULL,
  UNIQUE (user, post)
);
CREATE TABLE reposts (
  id INTEGER PRIMARY KEY,
  user INTEGER NOT NULL,
  post INTEGER NOT NULL,
  created INTEGER NOT NULL,
  UNIQUE (user, post)
);
CREATE TABLE follows (
  id INTEGER PRIMARY KEY,
  follower INTEGER NOT NULL,
  followee INTEGER NOT NULL,
  created INTEGER NOT NULL,
  UNIQUE (follower, followee)
);
CREATE INDEX follows_followee ON follows(followee, id);
CREATE TABLE poll_options (
  post INTEGER NOT NULL,
  idx INTEGER NOT NULL,
  label TEXT NOT NULL,
  votes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (post, idx)
) WITHOUT ROWID;
CREATE TABLE polls (
  post INTEGER PRIMARY KEY,
  ends INTEGER NOT NULL
);
CREATE TABLE votes (
  post INTEGER NOT NULL,
  user INTEGER NOT NULL,
  option INTEGER NOT NULL,
  PRIMARY KEY (post, user)
) WITHOUT ROWID;
CREATE TABLE seen (
  user INTEGER NOT NULL,
  post INTEGER NOT NULL,
  PRIMARY KEY (user, post)
) WITHOUT ROWID;
CREATE TABLE hidden (
  user INTEGER NOT NULL,
  post INTEGER NOT NULL,
  author INTEGER NOT NULL,
  PRIMARY KEY (user, post)
) WITHOUT ROWID;
CREATE TABLE notifications (
  id INTEGER PRIMARY KEY,
  user INTEGER NOT NULL,
  kind TEXT NOT NULL,
  actor INTEGER NOT NULL,
  post INTEGER,
  read INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL
);
CREATE INDEX notifications_user ON notifications(user, id);
CREATE INDEX notifications_unread ON notifications(user, read);
CREATE VIRTUAL TABLE posts_fts USING fts5(text, tokenize = 'unicode61 remove_diacritics 2');
)sql",
    // Views per reader, post and day; views per author, day and post (the
    // statistics); boosts, their impressions by hour and bought boosts.
    R"sql(
CREATE TABLE views (
  post INTEGER NOT NULL,
  user INTEGER NOT NULL,
  day INTEGER NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (post, user, day)
) WITHOUT ROWID;
CREATE TABLE post_days (
  author INTEGER NOT NULL,
  day INTEGER NOT NULL,
  post INTEGER NOT NULL,
  views INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (author, day, post)
) WITHOUT ROWID;
CREATE TABLE boosts (
  id INTEGER PRIMARY KEY,
  user INTEGER NOT NULL,
  post INTEGER NOT NULL,
  kind TEXT NOT NULL,
  starts INTEGER NOT NULL,
  ends INTEGER NOT NULL,
  impressions INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX boosts_user ON boosts(user, id);
CREATE INDEX boosts_post ON boosts(post, ends);
CREATE INDEX boosts_ends ON boosts(ends);
CREATE TABLE boost_hours (
  boost INTEGER NOT NULL,
  hour INTEGER NOT NULL,
  impressions INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (boost, hour)
) WITHOUT ROWID;
CREATE TABLE boost_credits (
  user INTEGER PRIMARY KEY,
  credits INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX likes_post ON likes(post, created);
CREATE INDEX reposts_post ON reposts(post, created);
CREATE INDEX posts_quote ON posts(quote_of);
CREATE INDEX follows_new ON follows(followee, created);
)sql",
    // Direct messages: the public messages key of each account, the sealed
    // messages, and the sealed files sent with them.
    R"sql(
ALTER TABLE users ADD COLUMN msg_key TEXT NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN key_fp TEXT NOT NULL DEFAULT '';
CREATE TABLE messages (
  id INTEGER PRIMARY KEY,
  sender INTEGER NOT NULL,
  recipient INTEGER NOT NULL,
  box TEXT NOT NULL,
  nonce TEXT NOT NULL,
  sender_fp TEXT NOT NULL,
  recipient_fp TEXT NOT NULL,
  created INTEGER NOT NULL,
  read INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX messages_sender ON messages(sender, recipient, id);
CREATE INDEX messages_recipient ON messages(recipient, read);
CREATE TABLE message_files (
  id INTEGER PRIMARY KEY,
  sender INTEGER NOT NULL,
  recipient INTEGER NOT NULL,
  bytes BLOB NOT NULL,
  created INTEGER NOT NULL
);
)sql",
    // Signing devices, and posts waiting for their time.
    R"sql(
CREATE TABLE devices (
  id INTEGER PRIMARY KEY,
  user INTEGER NOT NULL,
  fp TEXT NOT NULL,
  sign TEXT NOT NULL,
  box TEXT NOT NULL,
  name TEXT NOT NULL,
  created INTEGER NOT NULL,
  seen INTEGER NOT NULL,
  revoked INTEGER,
  UNIQUE (user, fp)
);
CREATE TABLE scheduled (
  id INTEGER PRIMARY KEY,
  author INTEGER NOT NULL,
  at INTEGER NOT NULL,
  body TEXT NOT NULL,
  text TEXT NOT NULL,
  media INTEGER NOT NULL,
  reply_to INTEGER,
  error TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL
);
CREATE INDEX scheduled_author ON scheduled(author, at);
CREATE INDEX scheduled_due ON scheduled(at) WHERE error = '';
)sql",
    // Drafts: their boxes, sealed for each device by the client.
    R"sql(
CREATE TABLE drafts (
  id INTEGER PRIMARY KEY,
  user INTEGER NOT NULL,
  boxes TEXT NOT NULL,
  created INTEGER NOT NULL,
  updated INTEGER NOT NULL
);
CREATE INDEX drafts_user ON drafts(user, id);
)sql",
    // Videos (frame strips, sound, flags), the GIF catalogue, and the
    // media the server shows on its own (the demonstration video).
    R"sql(
ALTER TABLE media ADD COLUMN duration_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE media ADD COLUMN fps INTEGER NOT NULL DEFAULT 0;
ALTER TABLE media ADD COLUMN frames INTEGER NOT NULL DEFAULT 0;
ALTER TABLE media ADD COLUMN frame_width INTEGER NOT NULL DEFAULT 0;
ALTER TABLE media ADD COLUMN frame_height INTEGER NOT NULL DEFAULT 0;
ALTER TABLE media ADD COLUMN audio INTEGER NOT NULL DEFAULT 0;
ALTER TABLE media ADD COLUMN hd INTEGER NOT NULL DEFAULT 0;
ALTER TABLE media ADD COLUMN gif INTEGER NOT NULL DEFAULT 0;
ALTER TABLE media ADD COLUMN source_name TEXT NOT NULL DEFAULT '';
ALTER TABLE media ADD COLUMN source_url TEXT NOT NULL DEFAULT '';
CREATE TABLE gifs (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  tags TEXT NOT NULL DEFAULT '',
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  imports INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE easter (
  name TEXT PRIMARY KEY,
  media INTEGER NOT NULL
) WITHOUT ROWID;
)sql",
};

}  // namespace

Stmt::~Stmt() { Done(); }

// Resets the statement and clears its bindings, so the cached statement is ready for the next
// Prepare of the same SQL. Nulling p_ turns a second call, such as the destructor's after an
// explicit Done, into a no-op.
void Stmt::Done() {
  if (p_) {
    sqlite3_reset(raw());
    sqlite3_clear_bindings(raw());
    p_ = nullptr;
  }
}

// Each Bind throws on failure and returns the statement, so calls chain as in Bind(1, a).Bind(2,
// b). Indexes are SQLite's 1-based parameter numbers.
Stmt& Stmt::Bind(int i, int64_t v) {
  if (sqlite3_bind_int64(raw(), i, v) != SQLITE_OK) fail(sqlite3_db_handle(raw()), "bind");
  return *this;
}
Stmt& Stmt::Bind(int i, double v) {
  if (sqlite3_bind_double(raw(), i, v) != SQLITE_OK) fail(sqlite3_db_handle(raw()), "bind");
  return *this;
}
// SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed string may go away before Step. The
// length is narrowed to int.
Stmt& Stmt::Bind(int i, std::string_view v) {
  if (sqlite3_bind_text(raw(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(sqlite3_db_handle(raw()), "bind");
  return *this;
}
Stmt& Stmt::Bind(int i, std::nullptr_t) {
  if (sqlite3_bind_null(raw(), i) != SQLITE_OK) fail(sqlite3_db_handle(raw()), "bind");
  return *this;
}
Stmt& Stmt::Blob(int i, std::string_view v) {
  if (sqlite3_bind_blob64(raw(), i, v.data(), v.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(sqlite3_db_handle(raw()), "bind");
  return *this;
}
// An empty optional binds SQL NULL.
Stmt& Stmt::Bind(int i, std::optional<int64_t> v) {
  return v ? Bind(i, *v) : Bind(i, nullptr);
}

// Returns true while a row is ready and false once the statement is done; any other result code
// throws.
bool Stmt::Step() {
  int rc = sqlite3_step(raw());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(sqlite3_db_handle(raw()), "query");
}

// Steps until done and drops any rows, for statements where only the effect matters.
void Stmt::Run() {
  while (Step()) {
  }
}

// Finds a column by the name SQLite reported when the statement was prepared, so computed columns
// need an AS name matching what callers ask for. The search is linear; a missing name throws with
// the SQL text.
int Stmt::index(std::string_view column) const {
  const auto& names = p_->columns;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == column) return static_cast<int>(i);
  throw DbError("the query has no column \"" + std::string(column) + "\": " + sqlite3_sql(raw()));
}

bool Stmt::Null(std::string_view column) const { return sqlite3_column_type(raw(), index(column)) == SQLITE_NULL; }
int64_t Stmt::Int(std::string_view column) const { return sqlite3_column_int64(raw(), index(column)); }
double Stmt::Real(std::string_view column) const { return sqlite3_column_double(raw(), index(column)); }
// Reads the text before its byte count, the order in which SQLite's count matches the returned
// text. A NULL column yields an empty string, and zero bytes inside the text are kept.
std::string Stmt::Text(std::string_view column) const {
  int i = index(column);
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(raw(), i));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(raw(), i))) : std::string();
}
// Unlike Int, which reads NULL as 0, this tells NULL apart by the column's type.
std::optional<int64_t> Stmt::OptInt(std::string_view column) const {
  int i = index(column);
  if (sqlite3_column_type(raw(), i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(raw(), i);
}

// Opens the file at path, creating it if needed. NOMUTEX leaves locking to the caller, so one Conn
// is used by one thread at a time. When opening fails, SQLite may still have allocated a handle,
// so it is closed before throwing.
Conn::Conn(const std::string& path) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open " + path + ": " + msg);
  }
  // Waits up to 10 seconds for a lock held by another connection before an operation fails as
  // busy.
  sqlite3_busy_timeout(db_, 10000);
  try {
    // WAL lets readers go on while one writer works. With foreign keys off, SQLite enforces no
    // references between tables.
    Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = OFF;");
  } catch (...) {
    // A file that is no database: the destructor does not run for a
    // constructor that throws.
    sqlite3_close(db_);
    throw;
  }
}

Conn::~Conn() {
  // Cached statements are finalized first, because SQLite will not close a handle that still has
  // open statements.
  for (auto& [sql, p] : cache_) sqlite3_finalize(p.stmt);
  sqlite3_close(db_);
}

// Looks sql up in the cache. On a miss it prepares the SQL as long-lived, records its column names
// once, and stores it. The returned Stmt points into the cache, so all uses of one SQL text share
// a single statement: one must be finished before the next is stepped.
Stmt Conn::Prepare(const char* sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return Stmt(&it->second);
  Prepared p;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &p.stmt, nullptr) != SQLITE_OK)
    fail(db_, "prepare");
  int n = sqlite3_column_count(p.stmt);
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(p.stmt, i);
    p.columns.emplace_back(name ? name : "");
  }
  return Stmt(&cache_.emplace(sql, std::move(p)).first->second);
}

void Conn::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "failed";
    sqlite3_free(err);
    throw DbError(msg);
  }
}

// Row id of the latest insert on this connection, which Store::Boost reads right after its insert.
int64_t Conn::LastId() const { return sqlite3_last_insert_rowid(db_); }
int Conn::Changes() const { return sqlite3_changes(db_); }

Handle::~Handle() {
  // Returns the connection to the pool unless the handle no longer holds one.
  if (c_) db_->release(std::move(c_));
}

// Any exception from migrate is returned as an Error value through Failed, rather than escaping
// Open.
Result<std::unique_ptr<Db>> Db::Open(const std::string& path) {
  static std::once_flag configured;
  // Before SQLite's first use: no allocation statistics, whose global mutex
  // every worker would otherwise take on each malloc.
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  std::unique_ptr<Db> db(new Db(path));
  try {
    db->migrate();
  } catch (...) {
    return Failed(std::current_exception());
  }
  return db;
}

// user_version holds how many kMigrations entries have been applied. Each missing entry runs in
// its own BEGIN IMMEDIATE transaction together with the bump of user_version. A failure rolls back
// only that step and rethrows, leaving earlier steps in place. With version 2 and six entries,
// entries 2 to 5 run and the version ends at 6; a version at or above the count runs none.
void Db::migrate() {
  Conn c(path_);
  int64_t version = 0;
  {
    auto s = c.Prepare("PRAGMA user_version");
    if (s.Step()) version = s.Int("user_version");
  }
  const int64_t latest = static_cast<int64_t>(std::size(kMigrations));
  for (int64_t v = version; v < latest; ++v) {
    c.Exec("BEGIN IMMEDIATE");
    try {
      c.Exec(kMigrations[v]);
      c.Exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
      c.Exec("COMMIT");
    } catch (...) {
      c.Exec("ROLLBACK");
      throw;
    }
  }
}

// Reuses the most recently released connection. Only when none is free does it open a new one, and
// it does so outside the lock, so opening a file does not hold up other threads.
Handle Db::acquire() {
  {
    std::lock_guard lock(mu_);
    if (!free_.empty()) {
      auto c = std::move(free_.back());
      free_.pop_back();
      return Handle(this, std::move(c));
    }
  }
  return Handle(this, std::make_unique<Conn>(path_));
}

void Db::release(std::unique_ptr<Conn> c) {
  std::lock_guard lock(mu_);
  free_.push_back(std::move(c));
}

// A write transaction begins with BEGIN IMMEDIATE, which takes the write lock up front so a later
// write cannot fail while upgrading a read lock; reads use plain BEGIN. open_ is set only after
// BEGIN succeeds, so a failed BEGIN leaves nothing to roll back.
Db::Txn::Txn(Db& db, bool write) : h_(db.acquire()) {
  h_->Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
  open_ = true;
}

// Rolls back a transaction that was never ended. If that rollback throws, the handle is passed to
// Discard and the exception stops here, since a destructor must not throw.
Db::Txn::~Txn() {
  if (!open_) return;
  try {
    h_->Exec("ROLLBACK");
  } catch (...) {
    h_.Discard();
  }
}

// If COMMIT or ROLLBACK throws, open_ stays true and the destructor tries a rollback.
void Db::Txn::End(bool commit) {
  h_->Exec(commit ? "COMMIT" : "ROLLBACK");
  open_ = false;
}

// Rethrowing is the only way to inspect an exception_ptr. A standard exception keeps its message;
// anything else becomes unknown failure.
Error Failed(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return Internal(x.what());
  } catch (...) {
    return Internal("unknown failure");
  }
}

}  // namespace quoll::server::store
