// SQLite access for the server: a small pool of connections (WAL mode, one
// per worker at a time), cached prepared statements, and write transactions
// serialised inside the process. SQL text is always a literal of this program;
// values from requests only ever reach it through Bind.
//
// Every query runs inside Db::Read or Db::Write, which are the edge of the
// data layer: a failure of SQLite (thrown as DbError below them) comes out of
// them as an Error value, never as an exception.
//
//   return db.Write([&](Conn& c) -> Result<std::string> {
//     auto s = c.Prepare("SELECT author, likes FROM posts WHERE id = ?1");
//     s.Bind(1, id);
//     if (!s.Step()) return NotFound("no post " + std::to_string(id));
//     int64_t likes = s.Int("likes");  // columns are read by name
//     ...
//     return answer;  // committed, since it is a value; an Error rolls back
//   });
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "store/errors.h"

namespace quoll::server::store {

// An unexpected database failure (disk full, corrupt file, a query naming a
// column it does not have). Thrown only below Db::Read and Db::Write, which
// turn it into Internal(...).
struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A statement prepared once per connection, with the names of its columns.
struct Prepared {
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> columns;
};

// A prepared statement borrowed from a connection's cache; reset on scope exit.
class Stmt {
 public:
  explicit Stmt(const Prepared* p) : p_(p) {}
  Stmt(Stmt&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Stmt(const Stmt&) = delete;
  ~Stmt();

  // Parameters are numbered as in the SQL text (?1, ?2, ...).
  Stmt& Bind(int i, int64_t v);
  Stmt& Bind(int i, int v) { return Bind(i, static_cast<int64_t>(v)); }
  Stmt& Bind(int i, double v);
  Stmt& Bind(int i, std::string_view v);
  Stmt& Bind(int i, const char* v) { return Bind(i, std::string_view(v)); }
  Stmt& Bind(int i, const std::string& v) { return Bind(i, std::string_view(v)); }
  Stmt& Bind(int i, std::nullptr_t);
  Stmt& Bind(int i, std::optional<int64_t> v);
  Stmt& Blob(int i, std::string_view bytes);

  // Advances to the next row; false at the end.
  bool Step();
  // Resets the statement early, so that it can be prepared again in scope.
  void Done();
  // Runs a statement that returns no rows.
  void Run();

  // The current row's value of a column, by the name the query gives it:
  // the column's own name, or its alias (`COUNT(*) AS n`). A name the query
  // does not have is a DbError, so a changed query never shifts fields.
  bool Null(std::string_view column) const;
  int64_t Int(std::string_view column) const;
  double Real(std::string_view column) const;
  std::string Text(std::string_view column) const;
  std::optional<int64_t> OptInt(std::string_view column) const;

 private:
  int index(std::string_view column) const;
  sqlite3_stmt* raw() const { return p_->stmt; }

  const Prepared* p_;
};

class Conn {
 public:
  explicit Conn(const std::string& path);
  ~Conn();
  Conn(const Conn&) = delete;

  // The cached statement for this SQL literal (prepared on first use).
  Stmt Prepare(const char* sql);
  void Exec(const char* sql);
  int64_t LastId() const;
  int Changes() const;

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, Prepared> cache_;
};

class Db;

// A connection taken from the pool, given back on scope exit.
class Handle {
 public:
  Handle(Db* db, std::unique_ptr<Conn> c) : db_(db), c_(std::move(c)) {}
  Handle(Handle&&) = default;
  ~Handle();
  // Closes the connection instead of giving it back.
  void Discard() { c_.reset(); }
  Conn* operator->() const { return c_.get(); }
  Conn& operator*() const { return *c_; }

 private:
  Db* db_;
  std::unique_ptr<Conn> c_;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

class Db {
 public:
  // Opens (creating) the database file and brings its schema up to date.
  static Result<std::unique_ptr<Db>> Open(const std::string& path);

  // Runs fn(Conn&) -> Result<T> in a read transaction: one snapshot for the
  // whole request (a page never mixes two states of the database).
  template <class F>
  auto Read(F&& fn) -> std::invoke_result_t<F&, Conn&>;

  // Runs fn(Conn&) -> Result<T> in a write transaction, one at a time in
  // this process (BEGIN IMMEDIATE, so a reader never has to upgrade its lock
  // and fail). Committed when fn answers a value; rolled back when it
  // answers an Error or SQLite fails.
  template <class F>
  auto Write(F&& fn) -> std::invoke_result_t<F&, Conn&>;

 private:
  explicit Db(std::string path) : path_(std::move(path)) {}
  void migrate();
  Handle acquire();
  void release(std::unique_ptr<Conn> c);
  friend class Handle;

  // A transaction on a pooled connection; rolled back unless ended, and a
  // connection that cannot even roll back is closed instead of pooled.
  class Txn {
   public:
    Txn(Db& db, bool write);
    ~Txn();
    Txn(const Txn&) = delete;
    Conn& conn() const { return *h_; }
    void End(bool commit);

   private:
    Handle h_;
    bool open_ = false;
  };

  std::string path_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> free_;
  std::mutex write_mu_;
};

// What any exception below the edge becomes.
Error Failed(const std::exception_ptr& e);

template <class F>
auto Db::Read(F&& fn) -> std::invoke_result_t<F&, Conn&> {
  static_assert(IsResult<std::invoke_result_t<F&, Conn&>>::value, "a query answers a Result");
  try {
    Txn tx(*this, false);
    auto r = fn(tx.conn());
    tx.End(true);
    return r;
  } catch (...) {
    return Failed(std::current_exception());
  }
}

template <class F>
auto Db::Write(F&& fn) -> std::invoke_result_t<F&, Conn&> {
  static_assert(IsResult<std::invoke_result_t<F&, Conn&>>::value, "a query answers a Result");
  try {
    std::lock_guard lock(write_mu_);
    Txn tx(*this, true);
    auto r = fn(tx.conn());
    tx.End(r.ok());
    return r;
  } catch (...) {
    return Failed(std::current_exception());
  }
}

}  // namespace quoll::server::store
