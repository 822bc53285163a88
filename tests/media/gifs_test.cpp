// GIFs and downloads of the shell against a quoll-server whose catalogue the
// test fills: /gif and gifs.json, the --gif resolver (g numbers in this run
// and the next, provider ids, words), and /download of GIFs and of a post's
// media into folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "app/app_testing.h"
#include "app/gifs.h"
#include "base/files.h"
#include "store/store.h"
#include "support/server.h"

namespace {

using quoll::api::Client;
using quoll::testing::RunProgram;
using quoll::testing::TempDir;
using quoll::testing::TestServer;
namespace fs = std::filesystem;

// The catalogue holds 14 GIFs with ids counting up from 4000001; only the first is about cats.
constexpr int kGIFs = 14;
constexpr int kFirstId = 4000001;

// Runs ffmpeg to write `name` into `dir` and returns its bytes, or an empty string if reading
// fails; an ffmpeg failure is recorded but does not stop the caller.
std::string makeFile(const fs::path& dir, const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back((dir / name).string());
  auto r = RunProgram(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  auto bytes = quoll::ReadFile(dir / name);
  return bytes ? *bytes : "";
}

class GIFsTest : public quoll::app::testing::AppTest {
 protected:
  static void SetUpTestSuite() {
    // The data directory and server are shared by the whole suite and freed in TearDownTestSuite;
    // the store is opened in its own scope so it is gone before the server opens the same
    // directory.
    data_ = new TempDir;
    {
      auto st = quoll::server::store::Store::Open({data_->path(), true, "http://quoll.test"});
      ASSERT_TRUE(st) << st.error().text;
      TempDir tmp;
      // One short test-pattern clip serves as the bytes of every GIF.
      std::string gif = makeFile(tmp.path(), "g.gif", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=5:d=1"});
      // The first is about cats; the others count up. Trending lists the newest first.
      for (int i = 0; i < kGIFs; ++i)
        ASSERT_FALSE((*st)->AddGIF(std::to_string(kFirstId + i), i == 0 ? "Cats at play" : "Loop " + std::to_string(i),
                                   i == 0 ? "cats" : "loop", gif));
    }
    server_ = new TestServer({"--data", data_->path().string()});
  }
  static void TearDownTestSuite() {
    delete server_;
    delete data_;
  }

  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(server_->ok()) << server_->error();
    // Registration happens only for the first test; token_ and userId_ stay in statics for the
    // rest of the suite.
    if (token_.empty()) {
      Client c(server_->url(), "");
      auto s = c.Register("gifty", "password-gifty", "");
      ASSERT_TRUE(s) << s.error().text;
      token_ = s->Token;
      userId_ = s->User.ID;
    }
    // HOME points at the fixture's home, the directory where the tests look for gifs.json.
    env["QUOLL_SERVER"] = server_->url();
    env["HOME"] = home.path().string();
    a = login(NewApp());
  }

  // Fills the session configuration directly with the suite account, without a login request, then
  // connects.
  std::unique_ptr<quoll::app::App> login(std::unique_ptr<quoll::app::App> app) {
    app->session.Config.Server = server_->url();
    app->session.Config.Token = token_;
    app->session.Config.Username = "gifty";
    app->session.Config.UserID = userId_;
    app->session.Connect();
    return app;
  }

  // The id of the GIF a medium was imported from.
  static std::string sourceId(const quoll::api::Media& m) {
    // A medium without a source gives an empty id.
    if (!m.Source) return "";
    const std::string& url = m.Source->URL;
    size_t slash = url.rfind('/'), dot = url.rfind('.');
    // The id is the last path segment without its extension: a URL ending in "/4000001.gif" gives
    // "4000001".
    return url.substr(slash + 1, dot - slash - 1);
  }

  static TempDir* data_;
  static TestServer* server_;
  static std::string token_;
  static int64_t userId_;
};
TempDir* GIFsTest::data_ = nullptr;
TestServer* GIFsTest::server_ = nullptr;
std::string GIFsTest::token_;
int64_t GIFsTest::userId_ = 0;

TEST_F(GIFsTest, TheListIsKeptForThisRunAndTheNext) {
  ASSERT_FALSE(a->Run("gif"));
  const std::string out = quoll::testing::Plain(this->out);
  EXPECT_NE(out.find("Trending GIFs"), std::string::npos) << out;
  // Only 12 of the 14 GIFs are listed, as the size of gifs.json confirms, so g12 is the last
  // number and g13 does not exist.
  EXPECT_NE(out.find("g12 Loop"), std::string::npos) << out;
  EXPECT_NE(out.find("/post your text --gif g1 · GIFs by KLIPY"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((home.path() / "gifs.json").c_str(), &st), 0);
  // The saved list is readable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto saved = nlohmann::json::parse(*quoll::ReadFile(home.path() / "gifs.json"));
  ASSERT_EQ(saved.size(), 12u);
  // Newest first: g2 is the second newest.
  const std::string g2 = std::to_string(kFirstId + kGIFs - 2);
  EXPECT_EQ(saved[1]["id"], g2);

  auto missing = quoll::app::gif(*a, "g13");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "no GIF g13 : /gif <search> first");

  // A later run reads gifs.json.
  auto later = login(NewApp());
  // A fresh App holds no list in memory, so resolving G2, written in capitals, proves gifs.json
  // was read and that the g is matched without case.
  auto m = quoll::app::gif(*later, "G2");
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_TRUE(m->GIF);
  EXPECT_EQ(sourceId(*m), g2);
}

TEST_F(GIFsTest, ValuesAreIdsOrWords) {
  struct {
    const char* value;
    std::string id;     // of the imported GIF
    std::string error;  // or the error
  } cases[] = {
      {"4000005", "4000005", ""},                          // seven digits: an id, not searched
      {"  '\"cats\"' ", std::to_string(kFirstId), ""},   // quotes and blanks around words
      {"123456", "", "no GIF for \"123456\""},           // six digits: words
      {"", "", "which GIF ? --gif g2, or --gif cats"},
      {"g1", "", "no GIF g1 : /gif <search> first"},     // no list in this run nor in gifs.json
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto m = quoll::app::gif(*a, c.value);
    if (!c.error.empty()) {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().text, c.error);
      continue;
    }
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(sourceId(*m), c.id);
  }
  // An unreadable gifs.json counts as no list.
  ASSERT_FALSE(quoll::WriteFileAtomic(home.path() / "gifs.json", "{not json"));
  // A new App is built so the bad file is read again rather than any list kept in memory.
  auto unread = quoll::app::gif(*login(NewApp()), "g1");
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().text, "no GIF g1 : /gif <search> first");
}

// A post with only --gif carries the imported GIF, signed with its hash.
TEST_F(GIFsTest, APostTakesItsGIF) {
  ASSERT_FALSE(a->Run("post --gif cats"));
  const std::string out = quoll::testing::Plain(this->out);
  EXPECT_NE(out.find("Posted"), std::string::npos) << out;
  // Besides success, the output must not report a refused signature.
  EXPECT_EQ(out.find("did not accept the signature"), std::string::npos) << out;
  Client c(server_->url(), token_);
  // Reads the account's posts back through the API to see what the server stored.
  auto posts = c.UserPosts("gifty", std::nullopt, false);
  ASSERT_TRUE(posts) << posts.error().text;
  ASSERT_FALSE(posts->Posts.empty());
  // The first listed post is taken to be the one just made.
  const auto& p = posts->Posts.front();
  ASSERT_EQ(p.Media.size(), 1u);
  EXPECT_TRUE(p.Media[0].GIF);
  EXPECT_EQ(sourceId(p.Media[0]), std::to_string(kFirstId));
  EXPECT_TRUE(p.Signature) << "the server kept the signature, so it verified";
}

TEST_F(GIFsTest, DownloadsGoIntoTheFolderUnderTheirNames) {
  ASSERT_FALSE(a->Run("gif cats"));
  const fs::path folder = home.path() / "new" / "folder";
  // The folder does not exist yet; the download creates both levels.
  ASSERT_FALSE(a->Run("download gif g1 " + folder.string()));
  // The file is named with the provider prefix and the GIF id.
  auto file = quoll::ReadFile(folder / ("klipy-" + std::to_string(kFirstId) + ".gif"));
  ASSERT_TRUE(file);
  // GIF89a is the header every GIF file starts with, so real image bytes were saved.
  EXPECT_EQ(file->substr(0, 6), "GIF89a");

  // Posts with one picture, two pictures, and a video.
  TempDir tmp;
  Client c(server_->url(), token_);
  // Makes a file with ffmpeg and uploads it, returning its media id, or 0 after recording the
  // failure.
  auto upload = [&](const std::string& name, const std::vector<std::string>& args) {
    makeFile(tmp.path(), name, args);
    auto m = c.Upload(tmp.path() / name, "");
    EXPECT_TRUE(m) << (m ? "" : m.error().text);
    return m ? m->ID : 0;
  };
  const int64_t jpg = upload("a.jpg", {"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1"});
  const int64_t png = upload("b.png", {"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1"});
  const int64_t mp4 = upload("c.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=5:d=1", "-pix_fmt", "yuv420p"});
  std::vector<int64_t> posts;
  for (std::vector<int64_t> media : {std::vector<int64_t>{jpg}, std::vector<int64_t>{jpg, png},
                                     std::vector<int64_t>{mp4}}) {
    quoll::api::NewPost p;
    p.Text = "media";
    p.Media = media;
    auto made = c.Publish(p);
    ASSERT_TRUE(made && made->Post) << (made ? "" : made.error().text);
    posts.push_back(made->Post->ID);
  }
  // Numbered by a listing: the newest is 1.
  ASSERT_FALSE(a->Run("user gifty"));
  const fs::path dl = home.path() / "dl";
  // Downloads the three posts oldest first into one folder that does not exist yet.
  for (const char* n : {"3", "2", "1"}) ASSERT_FALSE(a->Run(std::string("download media ") + n + " " + dl.string()));
  struct {
    std::string name;
    std::string original;
  } files[] = {
      {"quoll-" + std::to_string(posts[0]) + ".jpg", "a.jpg"},
      {"quoll-" + std::to_string(posts[1]) + "-1.jpg", "a.jpg"},
      {"quoll-" + std::to_string(posts[1]) + "-2.png", "b.png"},
      {"quoll-" + std::to_string(posts[2]) + ".mp4", "c.mp4"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    auto got = quoll::ReadFile(dl / f.name);
    auto want = quoll::ReadFile(tmp.path() / f.original);
    ASSERT_TRUE(got && want);
    // Each download must equal the uploaded bytes exactly.
    EXPECT_EQ(*got, *want);
  }
  // The last save message names the full path of the video file.
  EXPECT_NE(quoll::testing::Plain(out).find("Saved " + (dl / files[3].name).string() + " · "), std::string::npos);

  // With no arguments Run returns the usage as an error value.
  auto none = a->Run("download");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->text, "which one ? /download media 3, /download gif g2 [folder]");
}

}  // namespace
