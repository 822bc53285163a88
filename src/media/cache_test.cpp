/*
 * Tests of the media cache: Trim on a directory of dated files, the CacheName digest, and a Store
 * that several threads fill at once. The TrimTest fixture makes files whose ages and names encode
 * their order, so the files left after a trim show which ones were removed. In the trim tests 300
 * files of 1 MiB are kept and 301 are cut to 225. A file inside a subdirectory is neither counted
 * nor removed.
 */
#include "media/cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/testing.h"

namespace quoll::media {
namespace {
namespace fs = std::filesystem;

class TrimTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }

  // n sparse files of 1 MiB, file i used i minutes after the first.
  void fill(int n) {
    // All times lie a day in the past, and file i is exactly i minutes newer than file 0.
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (int i = 0; i < n; i++) {
      // Names run from f1000 upwards, so left() gets i back by dropping the "f" and subtracting
      // 1000.
      fs::path p = dir / ("f" + std::to_string(1000 + i));
      std::ofstream(p).close();
      // Growing the file without writing to it sets its size to 1 MiB while writing almost no
      // data.
      fs::resize_file(p, 1 << 20);
      fs::last_write_time(p, start + std::chrono::minutes(i));
    }
  }
  std::vector<int> left() const {
    std::vector<int> ids;
    for (const auto& e : fs::directory_iterator(dir)) {
      // Only regular files directly in dir are listed, so the "sub" directory and its file never
      // appear.
      if (e.is_regular_file()) ids.push_back(std::stoi(e.path().filename().string().substr(1)) - 1000);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  quoll::testing::TempDir tmp;
  fs::path dir = tmp.path();
};

TEST_F(TrimTest, OldestGoFirstDownTo225MiB) {
  fill(301);
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "inside").close();
  fs::resize_file(dir / "sub" / "inside", 100 << 20);  // not counted, not deleted
  Cache(dir).Trim();
  auto ids = left();
  ASSERT_EQ(ids.size(), 225u);
  // 301 files minus 225 kept is 76, so ids 0 to 75, the oldest, must be gone and 76 comes first.
  EXPECT_EQ(ids.front(), 76) << "the 76 oldest are gone";
  EXPECT_TRUE(fs::exists(dir / "sub" / "inside"));
}

TEST_F(TrimTest, ExactlyTheLimitIsKept) {
  fill(300);
  Cache(dir).Trim();
  EXPECT_EQ(left().size(), 300u);
  Cache(dir / "missing").Trim();  // nothing to list: nothing happens
}

TEST(CacheName, SHA1OfTheAddressInHex) {
  EXPECT_EQ(CacheName("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(CacheName("http://127.0.0.1:8080/media/1/w320.jpg").size(), 40u);
}

TEST(Store, SharedBetweenTasks) {
  Store store;
  std::vector<std::jthread> tasks;
  for (int t = 0; t < 8; t++) {
    tasks.emplace_back([&store, t] {
      for (int i = 0; i < 200; i++) {
        std::string path = "p" + std::to_string(i % 20);
        if (!store.Get(path)) {
          auto img = std::make_shared<render::Image>(render::Image::Blank(i % 20 + 1, t + 1));
          store.Put(path, img);
        }
      }
    });
  }
  // Clearing the vector joins each jthread, so every Put has finished before the checks.
  tasks.clear();
  for (int i = 0; i < 20; i++) {
    auto p = store.Get("p" + std::to_string(i));
    ASSERT_TRUE(p);
    // Whichever thread stored path p_i, the width was i % 20 + 1, which is i + 1 here; only the
    // height depends on the thread.
    EXPECT_EQ(p->Width, i + 1);
  }
  EXPECT_FALSE(store.Get("p20"));
}

}  // namespace
}  // namespace quoll::media
