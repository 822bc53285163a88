// SQLite access for the server: a small pool of connections (WAL mode, one
// per worker at a time), cached prepared statements, and write transactions
// serialised inside the process. SQL text is always a literal of this program;
// values from requests only ever reach it through Bind.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quoll::server::store {

// An unexpected database failure (disk full, corrupt file). Requests answer
// it with a 500; refusals of the user's input never use it.
struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A prepared statement borrowed from a connection's cache; reset on scope exit.
class Stmt {
 public:
  explicit Stmt(sqlite3_stmt* s) : s_(s) {}
  Stmt(Stmt&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  Stmt(const Stmt&) = delete;
  ~Stmt();

  Stmt& Bind(int i, int64_t v);
  Stmt& Bind(int i, int v) { return Bind(i, static_cast<int64_t>(v)); }
  Stmt& Bind(int i, double v);
  Stmt& Bind(int i, std::string_view v);
  Stmt& Bind(int i, const char* v) { return Bind(i, std::string_view(v)); }
  Stmt& Bind(int i, const std::string& v) { return Bind(i, std::string_view(v)); }
  Stmt& Bind(int i, std::nullptr_t);
  Stmt& Bind(int i, std::optional<int64_t> v);

  // Advances to the next row; false at the end.
  bool Step();
  // Resets the statement early, so that it can be prepared again in scope.
  void Done();
  // Runs a statement that returns no rows.
  void Run();

  bool Null(int col) const;
  int64_t Int(int col) const;
  double Real(int col) const;
  std::string Text(int col) const;
  std::optional<int64_t> OptInt(int col) const;

 private:
  sqlite3_stmt* s_;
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
  sqlite3* raw() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

class Db;

// A connection taken from the pool, given back on scope exit.
class Handle {
 public:
  Handle(Db* db, std::unique_ptr<Conn> c) : db_(db), c_(std::move(c)) {}
  Handle(Handle&&) = default;
  ~Handle();
  Conn* operator->() const { return c_.get(); }
  Conn& operator*() const { return *c_; }

 private:
  Db* db_;
  std::unique_ptr<Conn> c_;
};

class Db {
 public:
  // Opens (creating) the database file and brings its schema up to date.
  explicit Db(std::string path);
  Handle Acquire();

 private:
  friend class Handle;
  friend class Tx;
  void Release(std::unique_ptr<Conn> c);

  std::string path_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> free_;
  std::mutex write_mu_;
};

// A read transaction: one snapshot for a whole request (a page never mixes
// two states of the database), and one lock of the WAL index instead of one
// per statement.
class Read {
 public:
  explicit Read(Db& db);
  ~Read();
  Read(const Read&) = delete;
  Conn* operator->() const { return &*h_; }
  Conn& operator*() const { return *h_; }

 private:
  Handle h_;
};

// A write transaction: one at a time in this process (BEGIN IMMEDIATE, so a
// reader never has to upgrade its lock and fail). Rolled back unless committed.
class Tx {
 public:
  explicit Tx(Db& db);
  ~Tx();
  Tx(const Tx&) = delete;
  Conn* operator->() const { return &*h_; }
  Conn& conn() const { return *h_; }
  void Commit();

 private:
  std::unique_lock<std::mutex> lock_;
  Handle h_;
  bool done_ = false;
};

}  // namespace quoll::server::store
