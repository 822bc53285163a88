// The media cache against quoll-server --demo: what is downloaded, when, and
// what is left on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "api/client.h"
#include "media/cache.h"
#include "support/server.h"

namespace {

namespace fs = std::filesystem;
using quoll::api::Client;
using quoll::media::Cache;
using quoll::media::CacheName;
using quoll::media::Store;
using quoll::testing::TempDir;
using quoll::testing::TestServer;

// The permission bits of a path, as stat reports them.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  // Counts matches that may overlap, since each search restarts one character after the previous
  // match.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

class MediaIT : public ::testing::Test {
 protected:
  // One demo server serves the whole suite; each test builds its own Cache under a fresh home_.
  static void SetUpTestSuite() { server_ = new TestServer({"--demo"}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok()) << server_->error();
    client_ = Client(server_->url(), "");
    // The small version of the first picture of the demo feed.
    auto page = client_.Feed("foryou", std::nullopt);
    ASSERT_TRUE(page) << page.error().text;
    for (const auto& post : page->Posts) {
      for (const auto& m : post.Media) {
        // Keeps the first unexpired picture's 320-wide file; the path_.empty() test stops later
        // pictures from replacing it.
        if (m.Kind == "image" && !m.Expired && path_.empty()) path_ = m.Files.W320;
      }
    }
    ASSERT_FALSE(path_.empty()) << "the demo feed has pictures";
  }
  static TestServer* server_;
  Client client_;
  std::string path_;
  TempDir home_;
};
TestServer* MediaIT::server_ = nullptr;

TEST_F(MediaIT, DownloadsOnceAndRenewsTheTime) {
  Cache cache(quoll::media::cacheDir(home_.path()));
  // The server log has a line per request, so counting this line before and after a fetch shows
  // whether it went to the network.
  const std::string requests = "GET " + path_ + " 200";
  const size_t before = count(server_->log(), requests);
  auto first = cache.Fetch(client_, path_);
  ASSERT_TRUE(first) << first.error().text;
  fs::path file = cache.Dir() / CacheName(client_.URL(path_));
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(modeOf(cache.Dir()), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(fs::file_size(file), first->size());

  // Backdating the file by 48 hours shows whether a cache hit refreshes its time: a time over 47
  // hours later than the backdated one means it was touched.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(file, old);
  auto second = cache.Fetch(client_, path_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_GT(fs::last_write_time(file), old + std::chrono::hours(47)) << "used now";
  // Only the first Fetch downloaded; the second came from disk.
  EXPECT_EQ(count(server_->log(), requests), before + 1) << "one download";

  auto img = cache.Image(client_, path_);
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->Width, 320);
}

TEST_F(MediaIT, FailuresStoreNothing) {
  Cache cache(quoll::media::cacheDir(home_.path()));
  auto missing = cache.Fetch(client_, "/media/999999/w320.jpg");
  ASSERT_FALSE(missing);
  // The cache directory may exist after the failure but must hold no file.
  EXPECT_FALSE(fs::exists(cache.Dir()) && !fs::is_empty(cache.Dir()));

  // Bytes that are not a picture come back with the decoder's error.
  ASSERT_TRUE(fs::create_directories(cache.Dir()));
  // Places bytes that are not a valid picture by hand under the name the cache would use, so Image
  // decodes them without a download.
  std::ofstream(cache.Dir() / CacheName(client_.URL("/media/1/fake.jpg"))) << "\xff\xd8\xff garbage";
  auto bad = cache.Image(client_, "/media/1/fake.jpg");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text.find("the jpeg image is damaged"), std::string::npos) << bad.error().text;
  Store store;
  EXPECT_FALSE(store.Load(cache, client_, "/media/1/fake.jpg"));
  // A failed Load must leave the store without an entry for the path.
  EXPECT_FALSE(store.Get("/media/1/fake.jpg")) << "a failed load stores nothing";
}

TEST_F(MediaIT, StoreLoadsOnceForManyTasks) {
  Cache cache(quoll::media::cacheDir(home_.path()));
  Store store;
  std::vector<std::jthread> tasks;
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; i++) {
    tasks.emplace_back([&] {
      // Six threads load the same path at once; each counts only if it gets the 320-wide picture.
      if (auto p = store.Load(cache, client_, path_)) ok += (*p)->Width == 320;
    });
  }
  // Clearing the vector joins every jthread before the count is read.
  tasks.clear();
  EXPECT_EQ(ok, 6);
  const std::string requests = "GET " + path_ + " 200";
  const size_t before = count(server_->log(), requests);
  auto again = store.Load(cache, client_, path_);
  ASSERT_TRUE(again);
  // The later Load is served from memory and sends no request.
  EXPECT_EQ(count(server_->log(), requests), before) << "from memory";
}

}  // namespace
