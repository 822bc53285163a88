// The reading commands against a quoll-server of their own: the feeds page by
// page, /more, /back and /top in later runs, search and hashtags.
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>
#include <stdlib.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "api/client.h"
#include "app/app.h"
#include "app/app_testing.h"
#include "app/history.h"
#include "base/files.h"
#include "support/server.h"

namespace {

using quoll::testing::RunQuoll;
using quoll::testing::TempDir;
using quoll::testing::TestServer;
namespace api = quoll::api;
namespace app = quoll::app;

// Forwards every request to the server and remembers the query of each feed
// request, so a test can see what the client asked for.
class Recorder {
 public:
  // One handler serves every method and path: it records the query of each /api/feed request and
  // counts each /api/events request. It then replays the request on a new httplib::Client, passing
  // on only the Authorization and User-Agent headers, and copies back the status, body and content
  // type. The handler runs on the server's threads while the test reads feeds() from its own
  // thread, so feeds_ is guarded by mu_ and events_ is atomic.
  explicit Recorder(const std::string& target) : target_(target) {
    auto forward = [this](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/api/feed") {
        std::lock_guard lock(mu_);
        // Copying into a std::map keeps only the first value of a repeated parameter and sorts the
        // keys, so tests can only look parameters up by name.
        feeds_.emplace_back(req.params.begin(), req.params.end());
      }
      if (req.path == "/api/events") ++events_;
      httplib::Client c(target_);
      httplib::Headers h;
      for (const char* k : {"Authorization", "User-Agent"})
        if (req.has_header(k)) h.emplace(k, req.get_header_value(k));
      std::string type = req.get_header_value("Content-Type");
      // Only GET, POST and DELETE routes are registered below, so any request that is not a GET or
      // a POST is a DELETE.
      httplib::Result r = req.method == "GET"    ? c.Get(req.target, h)
                          : req.method == "POST" ? c.Post(req.target, h, req.body, type)
                                                 : c.Delete(req.target, h, req.body, type);
      // When the upstream cannot be reached, the client gets a 502 instead of an empty 200, so the
      // failure shows up as an error in the test.
      if (!r) {
        res.status = 502;
        return;
      }
      res.status = r->status;
      res.set_content(r->body, r->get_header_value("Content-Type"));
    };
    // The ".*" pattern matches every path, so nothing reaches httplib's default 404.
    srv_.Get(".*", forward);
    srv_.Post(".*", forward);
    srv_.Delete(".*", forward);
    // Bound before listening: connections wait in the backlog until then.
    port_ = srv_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it runs on its own thread; the destructor must call stop()
    // before join(), or join() would wait forever.
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
  }
  ~Recorder() {
    srv_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy taken under the lock, so the caller can iterate it while new requests are still
  // being recorded.
  std::vector<std::map<std::string, std::string>> feeds() {
    std::lock_guard lock(mu_);
    return feeds_;
  }
  int events() const { return events_; }

 private:
  std::string target_;
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::map<std::string, std::string>> feeds_;
  std::atomic<int> events_ = 0;
};

using quoll::testing::Plain;

// Flattens the pages in order, and each page's posts in display order, so the first IDs are those
// of the first page.
std::vector<int64_t> idsOf(const app::History& h) {
  std::vector<int64_t> ids;
  for (const auto& page : h.Pages)
    for (const auto& p : page) ids.push_back(p.ID);
  return ids;
}

// True when no ID repeats, including for an empty list, since the set then has as many elements as
// the vector.
bool unique(const std::vector<int64_t>& ids) { return std::set<int64_t>(ids.begin(), ids.end()).size() == ids.size(); }

class Reading : public ::testing::Test {
 protected:
  // The writer publishes posts 1 to 30 in that order, so post number 30 is the newest and post
  // number 1 the oldest.
  static constexpr int posts = 30;

  // Every test starts from the same network: one writer with 30 posts. In-process runs use the
  // "inproc" data directory and one-shot runs use "oneshot", so the two never share a stored list.
  // Both reach the server only through the proxy, which lets tests inspect the feed queries.
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.error();
    api::Client writer(server.url(), "");
    auto s = writer.Register("writer", "password-writer", "Writer");
    ASSERT_TRUE(s) << s.error().text;
    writer.Token = s->Token;
    for (int i = 1; i <= posts; ++i) {
      api::NewPost p;
      // Every fifth post (5, 10, 15, 20, 25 and 30) mentions a kangaroo and carries #quollfive,
      // which makes six tagged posts.
      p.Text = "post number " + std::to_string(i) + (i % 5 == 0 ? " about a kangaroo #quollfive" : "");
      auto r = writer.Publish(p);
      ASSERT_TRUE(r) << r.error().text;
    }
    world.dir = home.path() / "inproc";
    world.env = {{"QUOLL_SERVER", proxy.url()}};
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server.log();
  }

  // A session of a new reader who follows the writer.
  std::string reader() {
    // Registers a separate "reader" account that follows the writer, so its Following feed holds
    // all 30 posts, and returns its token for an App session.
    api::Client c(server.url(), "");
    auto s = c.Register("reader", "password-reader", "Reader");
    EXPECT_TRUE(s);
    c.Token = s->Token;
    EXPECT_TRUE(c.Follow("writer", true));
    return s->Token;
  }

  // Background reports refer to the App, which must outlive them; Wait gives
  // up after 3 seconds, so a slow machine gets a few of them.
  static void settle(app::App& a) {
    // Ten calls give pending background reports up to about half a minute in all before the App is
    // destroyed.
    for (int i = 0; i < 10; ++i) a.Wait();
  }

  // An interactive session in this process; /more until the list ends.
  std::unique_ptr<app::App> readAll(const std::string& feed, const std::string& token) {
    // Runs the feed command once, then "more" while the list says it continues. Wait is called
    // before each "more" so the previous page's background work finishes first. At most ten
    // continuations are made, so a list that never ends fails the final EXPECT instead of looping
    // forever.
    auto a = app::App::New(world.Ctx());
    a->shell = true;
    a->session.Config.Token = token;
    a->session.Connect();
    quoll::Status err = a->Run(feed);
    EXPECT_FALSE(err) << err->text;
    for (int i = 0; i < 10 && a->lists.more; ++i) {
      a->Wait();
      err = a->Run("more");
      EXPECT_FALSE(err) << err->text;
    }
    EXPECT_FALSE(a->lists.more);
    settle(*a);
    return a;
  }

  std::string run(const std::vector<std::string>& args, int status = 0) {
    // Runs the client as a separate process with the "oneshot" data directory, so consecutive
    // calls share list.json and refs.json, as real runs would. It checks the exit status and
    // returns the output after Plain, the form the expected strings below are written against.
    auto r = RunQuoll(home.path() / "oneshot", proxy.url(), args);
    EXPECT_EQ(r.status, status) << r.out << r.err;
    return Plain(r.out);
  }

  // Members are built in declaration order, so the server exists before the proxy reads its URL.
  // They are destroyed in reverse, so the proxy stops before the server.
  TestServer server;
  Recorder proxy{server.url()};
  TempDir home;
  quoll::app::testing::TestWorld world;
};

TEST_F(Reading, LoggedOutForYouNeverShowsAPostTwice) {
  // With an empty token the session is logged out, so the client itself must keep already shown
  // posts out of later pages.
  auto a = readAll("feed", "");
  std::vector<int64_t> ids = idsOf(a->lists.history);
  EXPECT_TRUE(unique(ids));
  // At least two pages are needed for the request checks below to see an exclude parameter at all.
  ASSERT_GE(a->lists.history.Pages.size(), 2u);
  EXPECT_EQ(ids.size(), static_cast<size_t>(posts));

  // Each request names every post shown before it.
  auto feeds = proxy.feeds();
  ASSERT_GE(feeds.size(), 2u);
  // The first request has nothing to exclude. The second sends page 0's IDs in display order,
  // joined by commas; a first page of posts 30 and 29 would give "30,29".
  EXPECT_EQ(feeds[0].count("exclude"), 0u);
  std::string first;
  for (const auto& p : a->lists.history.Pages[0]) first += (first.empty() ? "" : ",") + std::to_string(p.ID);
  EXPECT_EQ(feeds[1]["exclude"], first);
}

TEST_F(Reading, LoggedInForYouSendsNoExclusionsButReportsViews) {
  // A logged-in reader sends no exclude list; the server learns what was seen from the view
  // events, at least one per page fetched.
  auto a = readAll("feed", reader());
  EXPECT_TRUE(unique(idsOf(a->lists.history)));
  auto feeds = proxy.feeds();
  ASSERT_GE(feeds.size(), 2u);
  for (const auto& f : feeds) EXPECT_EQ(f.count("exclude"), 0u);
  EXPECT_GE(proxy.events(), 2);
}

TEST_F(Reading, FollowingPagesByCursorToTheEnd) {
  // Following pages by cursor must deliver all 30 posts once each, newest first. is_sorted on the
  // reversed IDs checks that they never rise from one position to the next.
  auto a = readAll("feed Following", reader());
  std::vector<int64_t> ids = idsOf(a->lists.history);
  EXPECT_TRUE(unique(ids));
  EXPECT_EQ(ids.size(), static_cast<size_t>(posts));
  EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));
  EXPECT_EQ(a->lists.history.Title, "Following");
}

TEST_F(Reading, OneShotRunsContinueFromTheStoredList) {
  // Each run is a new process that resumes from the stored list. The titles show that once "back"
  // is used, the page number carries the total of stored pages ("page 1 / 2"), and "more" then
  // moves within those pages instead of fetching a third.
  std::string out = run({"feed"});
  EXPECT_NE(out.find("▍ For You\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   [1]  Writer  @writer"), std::string::npos) << out;
  // The hint names post number 3, which the next run can resolve through the numbers kept in
  // refs.json.
  EXPECT_NE(out.find("   quoll more · quoll like 3 · quoll thread 3\n"), std::string::npos) << out;

  out = run({"more"});
  EXPECT_NE(out.find("▍ For You · page 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   quoll back the page before · quoll top the first one\n"), std::string::npos) << out;

  out = run({"back"});
  EXPECT_NE(out.find("▍ For You · page 1 / 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   quoll more the next one\n"), std::string::npos) << out;
  out = run({"more"});
  EXPECT_NE(out.find("▍ For You · page 2 / 2\n"), std::string::npos) << out;
  out = run({"top"});
  EXPECT_NE(out.find("▍ For You · page 1 / 2\n"), std::string::npos) << out;

  // Logged out, the runs together never show a post twice.
  auto stored = quoll::ReadFile(home.path() / "oneshot" / "list.json");
  ASSERT_TRUE(stored);
  app::History h = app::History::Decode(*stored);
  EXPECT_EQ(h.Pages.size(), 2u);
  EXPECT_TRUE(unique(idsOf(h)));
  // The numbers on screen were kept for the next run.
  auto refs = quoll::ReadFile(home.path() / "oneshot" / "refs.json");
  ASSERT_TRUE(refs);
  // The first on-screen number was saved as a JSON key for the next run.
  EXPECT_NE(refs->find(R"("1":)"), std::string::npos) << *refs;
}

// `quoll more` goes on with a search or a profile of the run before from its
// cursor, and says so when the list has ended.
TEST_F(Reading, OneShotRunsContinueSearchesAndProfiles) {
  // Each case reads the list in one run and continues it with "more" in the next; the title is
  // what both the page header and the stored list must carry.
  struct Case {
    std::vector<std::string> args;
    std::string title;
  } cases[] = {{{"search", "post"}, "Search · post"}, {{"user", "writer"}, "@writer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string out = run(c.args);
    EXPECT_NE(out.find("quoll more"), std::string::npos) << out;
    out = run({"more"});
    EXPECT_NE(out.find("▍ " + c.title + " · page 2\n"), std::string::npos) << out;
    // Post number 1 on page 2 shows the second page reached the oldest post, so the 30 posts fit
    // in two pages.
    EXPECT_NE(out.find("post number 1\n"), std::string::npos) << out;  // the oldest, on the last page
    EXPECT_NE(out.find("quoll back the page before"), std::string::npos) << out;
    auto stored = quoll::ReadFile(home.path() / "oneshot" / "list.json");
    ASSERT_TRUE(stored);
    app::History h = app::History::Decode(*stored);
    EXPECT_EQ(h.Title, c.title);
    EXPECT_EQ(idsOf(h).size(), static_cast<size_t>(posts));
    EXPECT_TRUE(unique(idsOf(h)));
    // An empty Next.Kind marks a list that has ended, so a further "more" must exit with status 1.
    EXPECT_TRUE(h.Next.Kind.empty()) << "the list has ended";
    run({"more"}, 1);
  }
}

// In the shell, /more after opening another list never continues the list
// shown before it.
TEST_F(Reading, OpeningAListEndsTheContinuationOfTheOneBefore) {
  // No token is set, so this shell session is logged out.
  auto a = app::App::New(world.Ctx());
  a->shell = true;
  a->session.Connect();
  ASSERT_FALSE(a->Run("feed"));
  ASSERT_TRUE(a->lists.more);
  // Opening the thread replaces the list, so "more" must fail rather than continue the feed, and
  // the history then holds only the thread's single page.
  ASSERT_FALSE(a->Run("thread 3"));
  EXPECT_FALSE(a->lists.more);
  quoll::Status err = a->Run("more");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, "nothing more to show : /feed");
  EXPECT_EQ(a->lists.history.Title, "Thread");
  EXPECT_EQ(a->lists.history.Pages.size(), 1u);
  settle(*a);
}

// Each case gives the arguments of one run, its expected exit status and the pieces its output
// must contain. Status 1 marks input the client refuses, including a Following feed without a
// session.
TEST_F(Reading, SearchAndHashtags) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> want;
  } cases[] = {
      {{"search", "kangaroo"}, 0, {"▍ Search · kangaroo\n", "post number 30 about a kangaroo #quollfive"}},
      {{"search", "#quollfive"}, 0, {"▍ #quollfive\n", "post number 5 about a kangaroo"}},
      {{"tag", "#quollfive"}, 0, {"▍ #quollfive\n", "post number 25 about a kangaroo"}},
      {{"tag", "nosuchtag"}, 0, {"No post with #nosuchtag yet. Be the first : /post something #nosuchtag"}},
      {{"search", "wombatzzz"}, 0, {"▍ Search · wombatzzz\n", "   Nothing found.\n"}},
      {{"search"}, 1, {"search what ? /search terminal, /search #golang, /search @alice"}},
      {{"tag", "#"}, 1, {"which hashtag ? /tag #golang"}},
      {{"feed", "following"}, 1, {"you are not logged in : /login or /register first"}},
  };
  for (const auto& c : cases) {
    // Names the failing case by its command and its first argument, if it has one.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    std::string out = run(c.args, c.status);
    for (const auto& w : c.want) EXPECT_NE(out.find(w), std::string::npos) << out;
  }
  // Six posts carry the tag: one page, no hint to fetch more.
  std::string out = run({"tag", "quollfive"});
  EXPECT_NE(out.find("[6]"), std::string::npos) << out;
  EXPECT_EQ(out.find("[7]"), std::string::npos) << out;
  EXPECT_EQ(out.find("quoll more"), std::string::npos) << out;
}

TEST_F(Reading, ViewListsTheMediaOfAPost) {
  // The smallest PNG: one transparent pixel.
  const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                               0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                               0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
                               0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0d, 0x0a, 0x2d, 0xb4, 0x00,
                               0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  auto file = home.path() / "dot.png";
  // A false status means the file was written.
  ASSERT_FALSE(quoll::WriteFileAtomic(file, std::string_view(reinterpret_cast<const char*>(png), sizeof png), 0644));
  api::Client writer(server.url(), "");
  auto s = writer.Login("writer", "password-writer");
  ASSERT_TRUE(s) << s.error().text;
  writer.Token = s->Token;
  // The same file is uploaded twice, once with alt text and once without, so the two outputs below
  // differ only by alt text and count.
  auto m1 = writer.Upload(file, "a dot");
  auto m2 = writer.Upload(file, "");
  // Streams the error of whichever upload failed.
  ASSERT_TRUE(m1 && m2) << (m1 ? m2.error().text : m1.error().text);
  api::NewPost p;
  p.Text = "two dots";
  p.Media = {m1->ID, m2->ID};
  auto created = writer.Publish(p);
  ASSERT_TRUE(created && created->Post);
  std::string id = "#" + std::to_string(created->Post->ID);

  // Two media are summarised as a count; a single image shows its alt text.
  std::string out = run({"view", id});
  EXPECT_EQ(out, "\n         ▣  2 images · /view 1\n");
  p.Media = {m1->ID};
  created = writer.Publish(p);
  ASSERT_TRUE(created && created->Post);
  out = run({"view", "#" + std::to_string(created->Post->ID)});
  EXPECT_EQ(out, "\n         ▣  image · a dot · /view 2\n");
  // Post #1 is the writer's first text post, which has no media, so viewing it exits with status
  // 1.
  EXPECT_NE(run({"view", "#1"}, 1).find("this post has no media"), std::string::npos);
}

}  // namespace
