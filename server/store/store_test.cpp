// The store's edge: failures of the database come out as 500 refusals, never
// as exceptions; a write commits exactly when its function answers a value;
// columns are read by name.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "server/media/media.h"
#include "store/db.h"
#include "store/store.h"
#include "support/server.h"

namespace {

using namespace quoll::server::store;
using quoll::Result;
using quoll::testing::TempDir;

// Gives the HTTP status a refusal carries, or -1 when the error holds no Refusal, so a test can
// tell a plain error from a refused one.
int statusOf(const quoll::Error& e) {
  const Refusal* r = RefusalOf(e);
  return r ? r->status : -1;
}

// The refusal's cause is the inner detail, here the database's own message, kept apart from the
// text the client sees; it is empty when the error holds no Refusal.
std::string causeOf(const quoll::Error& e) {
  const Refusal* r = RefusalOf(e);
  return r ? r->cause : "";
}

// Runs SQL through a connection of its own, outside the store, so the store only meets the change
// when it next touches those tables. The error text is copied before sqlite3_free so the last
// assertion can still print it.
void exec(const std::filesystem::path& db, const char* sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(h, sql, nullptr, nullptr, &err);
  std::string why = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(h);
  ASSERT_EQ(rc, SQLITE_OK) << why;
}

TEST(StoreEdge, ABrokenDatabaseIsARefusalNotAnException) {
  TempDir dir;
  auto st = Store::Open({dir.path(), true, "http://quoll.test"});
  ASSERT_TRUE(st) << st.error().text;
  auto session = (*st)->Register({{"username", "alice"}, {"password", "correct horse"}});
  ASSERT_TRUE(session) << session.error().text;
  int64_t alice = json::parse(*session)["user"]["id"].get<int64_t>();
  ASSERT_TRUE((*st)->Publish(alice, {{"text", "before"}}));

  // Tables go missing behind the store's back, as after a damaged file.
  exec(dir.path() / "quoll.db", "DROP TABLE posts; DROP TABLE sessions;");
  // Each case drives one operation that reads or writes the dropped posts or sessions tables. A
  // Status is true when it holds an error, so every case must answer one.
  struct Case {
    const char* what;
    std::function<quoll::Status()> run;
  } cases[] = {
      {"publish", [&] { return (*st)->Publish(alice, {{"text", "after"}}).status(); }},
      {"feed", [&] { return (*st)->Feed(alice, "foryou", std::nullopt, {}).status(); }},
      {"thread", [&] { return (*st)->Thread(alice, 1).status(); }},
      {"authenticate", [&] { return (*st)->Authenticate("some-token").status(); }},
      {"logout", [&] { return (*st)->Logout("some-token").status(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    quoll::Status err;
    // ASSERT_NO_THROW catches any exception a case lets out. The error must be a 500 with the
    // generic client text, while its cause keeps SQLite's "no such table".
    ASSERT_NO_THROW(err = c.run());
    ASSERT_TRUE(err);
    EXPECT_EQ(statusOf(*err), 500);
    EXPECT_EQ(err->text, "the server failed on this request : try again later");
    EXPECT_NE(causeOf(*err).find("no such table"), std::string::npos) << causeOf(*err);
  }
  // What does not touch the broken tables still works.
  EXPECT_TRUE((*st)->Me(alice));
}

TEST(StoreEdge, OpeningAFileAsTheDataDirectoryFails) {
  TempDir dir;
  std::ofstream(dir.path() / "file") << "not a directory";
  // A regular file given as the data directory: Open can create neither the directory nor the
  // database inside it.
  Result<std::unique_ptr<Store>> st = Store::Open({dir.path() / "file", true, ""});
  EXPECT_FALSE(st);
  // A database file that is no database.
  std::filesystem::create_directory(dir.path() / "data");
  // 4096 bytes of 'x' under the database's name make a file SQLite cannot read as a database, and
  // Open must answer that as a 500 refusal.
  std::ofstream(dir.path() / "data" / "quoll.db") << std::string(4096, 'x');
  st = Store::Open({dir.path() / "data", true, ""});
  ASSERT_FALSE(st);
  EXPECT_EQ(statusOf(st.error()), 500);
}

TEST(StoreEdge, WritesCommitOnlyAValue) {
  TempDir dir;
  auto db = Db::Open((dir.path() / "t.db").string());
  ASSERT_TRUE(db) << db.error().text;
  // Inserts one user inside a Write transaction. With refuse set, the callback answers an error
  // after the insert has run, and that must roll the row back.
  auto insert = [&](const char* name, bool refuse) {
    return (*db)->Write([&](Conn& c) -> Result<int64_t> {
      c.Prepare("INSERT INTO users (username, created, pass) VALUES (?1, 0, '')").Bind(1, name).Run();
      if (refuse) return Invalid("no");
      return c.LastId();
    });
  };
  EXPECT_TRUE(insert("kept", false));
  EXPECT_FALSE(insert("refused", true));
  // A failure after the insert (a column the query does not have) rolls back
  // too, and leaves the connection fit for the next transaction.
  auto broken = (*db)->Write([](Conn& c) -> Result<int64_t> {
    c.Prepare("INSERT INTO users (username, created, pass) VALUES ('broken', 0, '')").Run();
    auto s = c.Prepare("SELECT id FROM users WHERE username = 'broken'");
    s.Step();
    // Reading a column the query does not select fails inside the callback. It must come out as a
    // 500 whose cause names the column, with the insert before it undone.
    return s.Int("no_such_column");
  });
  ASSERT_FALSE(broken);
  EXPECT_EQ(statusOf(broken.error()), 500);
  EXPECT_NE(causeOf(broken.error()).find("no_such_column"), std::string::npos);

  // group_concat over every remaining user must give only "kept". That shows both the refused and
  // the broken insert rolled back, and that the connection still serves a read.
  auto names = (*db)->Read([](Conn& c) -> Result<std::string> {
    auto s = c.Prepare("SELECT group_concat(username, ',') AS names FROM users");
    s.Step();
    return s.Text("names");
  });
  ASSERT_TRUE(names) << names.error().text;
  EXPECT_EQ(*names, "kept");
}

TEST(StoreEdge, DecodesAndHashesWaitForAPlace) {
  TempDir dir;
  auto st = Store::Open({dir.path(), true, ""});
  ASSERT_TRUE(st) << st.error().text;
  auto session = (*st)->Register({{"username", "alice"}, {"password", "correct horse"}});
  ASSERT_TRUE(session) << session.error().text;
  int64_t alice = json::parse(*session)["user"]["id"].get<int64_t>();
  // Sixteen threads run at once: eight uploads that decode an image and eight wrong-password
  // logins that hash. All must finish, the uploads succeeding and the logins answering 403, and
  // each gate's peak must lie between 1 and its places.
  const std::string picture = quoll::server::media::Avatar(7);
  std::vector<std::thread> clients;
  std::atomic<int> uploaded{0}, refused{0};
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      if ((*st)->Upload(alice, picture, "")) uploaded++;
    });
    clients.emplace_back([&] {
      auto r = (*st)->Login({{"username", "alice"}, {"password", "wrong password"}});
      if (!r && statusOf(r.error()) == 403) refused++;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(uploaded.load(), 8);
  EXPECT_EQ(refused.load(), 8);
  EXPECT_GE(Decodes().peak(), 1);
  EXPECT_LE(Decodes().peak(), Decodes().places());
  EXPECT_GE(Hashes().peak(), 1);
  EXPECT_LE(Hashes().peak(), Hashes().places());
}

}  // namespace
