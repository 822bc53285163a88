// Pictures in the quoll program against quoll-server --demo: the pictures
// under the cards of a feed (decoded back from the half blocks printed and
// compared with the posts' own pictures), one download per picture across
// runs, at most six at once, /view large with its alt text, and /view of a
// post without media.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "render/image.h"
#include "support/server.h"

namespace {

namespace fs = std::filesystem;
using quoll::api::Client;
using quoll::render::Image;
using Outcome = quoll::testing::Run;
using quoll::testing::TempDir;
using quoll::testing::TestServer;

constexpr std::string_view kHalf = "\u2580";

std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1) out.push_back(s.substr(start, nl - start));
  return out;
}

bool isPictureRow(const std::string& line) { return line.find(kHalf) != std::string::npos; }

// The pixels of printed half-block rows in true colour: each upper half
// block is two pixels, the foreground above the background. Colour codes
// stay in force until the next one.
Image decodeHalf(const std::vector<std::string>& rows) {
  Image img;
  std::vector<std::array<int, 3>> top, bottom;
  for (size_t y = 0; y < rows.size(); ++y) {
    const std::string& s = rows[y];
    std::array<int, 3> fg{}, bg{};
    std::vector<std::array<int, 3>> t, b;
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\x1b') {
        size_t m = s.find('m', i);
        std::string code = s.substr(i + 2, m - i - 2);
        int kind = 0, r = 0, g = 0, bl = 0;
        if (std::sscanf(code.c_str(), "%d;2;%d;%d;%d", &kind, &r, &g, &bl) == 4) (kind == 38 ? fg : bg) = {r, g, bl};
        i = m + 1;
      } else if (s.compare(i, kHalf.size(), kHalf) == 0) {
        t.push_back(fg);
        b.push_back(bg);
        i += kHalf.size();
      } else {
        ++i;
      }
    }
    if (y == 0) img = Image::Blank(static_cast<int>(t.size()), static_cast<int>(2 * rows.size()));
    EXPECT_EQ(static_cast<int>(t.size()), img.Width) << "every row of a picture is as wide";
    for (int x = 0; x < std::min(img.Width, static_cast<int>(t.size())); ++x) {
      for (int k = 0; k < 3; ++k) {
        img.At(x, static_cast<int>(2 * y))[k] = static_cast<uint8_t>(t[x][k]);
        img.At(x, static_cast<int>(2 * y + 1))[k] = static_cast<uint8_t>(b[x][k]);
      }
    }
  }
  return img;
}

// The mean colours of a 4 x 4 grid over a picture, by plain box averages.
std::array<double, 48> grid(const Image& img) {
  std::array<double, 48> out{};
  std::array<double, 16> n{};
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x) {
      int cell = (y * 4 / img.Height) * 4 + x * 4 / img.Width;
      for (int k = 0; k < 3; ++k) out[cell * 3 + k] += img.At(x, y)[k];
      ++n[cell];
    }
  for (int c = 0; c < 16; ++c)
    for (int k = 0; k < 3; ++k) out[c * 3 + k] /= std::max(1.0, n[c]);
  return out;
}

double distance(const std::array<double, 48>& a, const std::array<double, 48>& b) {
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i) d += std::abs(a[i] - b[i]);
  return d / static_cast<double>(a.size());
}

// Forwards requests to the server, holding each picture a while, and keeps
// the most pictures that were being fetched at once.
class SlowPictures {
 public:
  explicit SlowPictures(const std::string& target) : target_(target) {
    srv_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    srv_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      bool picture = req.path.rfind("/media/", 0) == 0;
      if (picture) {
        int now = ++inFlight_;
        for (int seen = most_; now > seen && !most_.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      httplib::Client c(target_);
      httplib::Result r = c.Get(req.target);
      if (picture) --inFlight_;
      if (!r) {
        res.status = 502;
        return;
      }
      res.status = r->status;
      res.set_content(r->body, r->get_header_value("Content-Type"));
    });
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
  }
  ~SlowPictures() {
    srv_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int most() const { return most_; }

 private:
  std::string target_;
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> inFlight_{0}, most_{0};
};

class PicturesIT : public ::testing::Test {
 protected:
  // The demo's videos join the feed while the server makes them, after it
  // answers ("demo: ..." a second time in its log). The tests compare runs,
  // so they start once the demo network is whole.
  static void SetUpTestSuite() {
    server_ = new TestServer({"--demo"});
    for (int i = 0; i < 3000 && server_->ok(); ++i) {
      std::string log = server_->log();
      int lines = 0;
      for (size_t at = log.find("demo: "); at != std::string::npos; at = log.find("demo: ", at + 1)) ++lines;
      if (lines >= 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok()) << server_->error();
    client_ = Client(server_->url(), "");
    fs::create_directories(home_.path());
    std::ofstream(home_.path() / "config.json") << R"({"media":"half","color":"truecolor"})";
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->log();
  }

  // quoll with the arguments on an 80 x 24 terminal that is not one.
  Outcome quoll(const std::vector<std::string>& args, const std::string& server = "") {
    std::vector<std::string> argv = {std::getenv("QUOLL_BIN") ? std::getenv("QUOLL_BIN") : ""};
    argv.insert(argv.end(), args.begin(), args.end());
    return quoll::testing::RunProgram(argv, {"QUOLL_HOME=" + home_.path().string(),
                                             "QUOLL_SERVER=" + (server.empty() ? server_->url() : server),
                                             "COLUMNS=80"});
  }

  // The lines of the media requests in the server's log.
  std::vector<std::string> mediaRequests() {
    std::vector<std::string> out;
    for (const std::string& l : linesOf(server_->log()))
      if (l.rfind("GET /media/", 0) == 0) out.push_back(l.substr(0, l.find(' ', 4)));
    return out;
  }

  Image picture(const std::string& path) {
    auto bytes = client_.Download(path);
    EXPECT_TRUE(bytes) << path;
    auto img = quoll::render::Decode(bytes ? *bytes : "");
    EXPECT_TRUE(img) << path;
    return img ? *img : Image{};
  }

  static TestServer* server_;
  Client client_;
  TempDir home_;
};
TestServer* PicturesIT::server_ = nullptr;

// Each card of the feed with pictures holds them, in half blocks 48 columns
// wide at most and 16 rows high, between its text and its counts; decoded,
// they match the posts' own pictures. A second run downloads nothing.
TEST_F(PicturesIT, FeedShowsEachPostsPicturesUnderItsCardAndDownloadsThemOnce) {
  const size_t before = mediaRequests().size();
  Outcome run = quoll({"feed"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // Every picture (and avatar) of the page was downloaded once; a second
  // run takes them all from the cache.
  std::vector<std::string> first = mediaRequests();
  first.erase(first.begin(), first.begin() + static_cast<long>(before));
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size()) << "no picture twice";
  Outcome again = quoll({"feed"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(mediaRequests().size(), before + first.size()) << "nothing downloaded again";
  EXPECT_EQ(std::ranges::count_if(linesOf(again.out), isPictureRow),
            std::ranges::count_if(linesOf(run.out), isPictureRow)) << "the same pictures";

  // The cards by number, each with its groups of picture rows.
  std::map<int, std::vector<std::vector<std::string>>> shown;
  std::set<int> cards;
  int card = 0;
  bool inPicture = false;
  for (const std::string& line : linesOf(run.out)) {
    int n = 0;
    std::string plain = quoll::testing::Plain(line);
    if (std::sscanf(plain.c_str(), " [%d]", &n) == 1 && plain.find('[') < 8) cards.insert(card = n);
    if (isPictureRow(line)) {
      ASSERT_EQ(line.rfind("         \x1b[", 0), 0u) << "after the card's margin";
      if (!inPicture) shown[card].emplace_back();
      shown[card].back().push_back(line);
    }
    inPicture = isPictureRow(line);
  }

  // The posts by the numbers the run gave them.
  std::ifstream refsFile(home_.path() / "refs.json");
  auto refs = quoll::api::json::parse(refsFile, nullptr, false);
  ASSERT_TRUE(refs.is_object() && refs["posts"].size() >= 10) << refs.dump();
  std::vector<std::array<double, 48>> all;
  std::vector<std::pair<int, std::array<double, 48>>> printed;
  for (const auto& [key, id] : refs["posts"].items()) {
    int number = std::stoi(key);
    if (!cards.count(number)) continue;  // a quoted post, inside another card
    auto got = client_.Post(id.get<int64_t>());
    ASSERT_TRUE(got) << got.error().text;
    const quoll::api::Post& post = *got;
    SCOPED_TRACE("post " + std::to_string(post.ID) + " [" + std::to_string(number) + "]");
    const auto groups = shown[number];
    ASSERT_EQ(groups.size(), post.Media.size());
    int cols = post.Media.size() > 1 ? 32 : 48;
    for (size_t i = 0; i < groups.size(); ++i) {
      Image source = picture(post.Media[i].Files.W320);
      Image out = decodeHalf(groups[i]);
      EXPECT_LE(out.Width, cols);
      EXPECT_LE(static_cast<int>(groups[i].size()), 16);
      EXPECT_TRUE(out.Width == cols || groups[i].size() == 16) << "the box is filled one way";
      EXPECT_NEAR(static_cast<double>(out.Width) / out.Height,
                  static_cast<double>(source.Width) / source.Height, 0.1) << "the aspect kept";
      all.push_back(grid(source));
      printed.emplace_back(static_cast<int>(all.size() - 1), grid(out));
    }
  }
  ASSERT_GE(printed.size(), 3u) << "the demo feed has pictures";
  EXPECT_GE(first.size(), printed.size());
  for (const auto& [own, g] : printed) {
    SCOPED_TRACE("picture " + std::to_string(own));
    EXPECT_LT(distance(g, all[static_cast<size_t>(own)]), 12.0) << "its own picture";
    for (size_t other = 0; other < all.size(); ++other)
      if (static_cast<int>(other) != own && distance(all[other], all[static_cast<size_t>(own)]) > 30)
        EXPECT_GT(distance(g, all[other]), 20.0) << "not picture " << other;
  }

}

// The page's pictures load in parallel, but never more than six at once.
TEST_F(PicturesIT, AtMostSixPicturesAtOnce) {
  SlowPictures slow(server_->url());
  Outcome run = quoll({"feed"}, slow.url());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(slow.most(), 6);
}

// /view prints a post's picture large (the terminal's width less ten
// columns, its height less four rows) with its alt text under it.
TEST_F(PicturesIT, ViewShowsThePictureLargeWithItsAltText) {
  auto page = client_.Feed("foryou", std::nullopt);
  ASSERT_TRUE(page) << page.error().text;
  const quoll::api::Post* withPicture = nullptr;
  const quoll::api::Post* without = nullptr;
  for (const auto& p : page->Posts) {
    if (p.Media.size() == 1 && !withPicture && !p.Media[0].Alt.empty()) withPicture = &p;
    if (p.Media.empty() && !without) without = &p;
  }
  ASSERT_TRUE(withPicture && without);

  Outcome run = quoll({"view", "p" + std::to_string(withPicture->ID)});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> lines = linesOf(run.out);
  std::vector<std::string> rows;
  size_t last = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (isPictureRow(lines[i])) rows.push_back(lines[i]), last = i;
  ASSERT_FALSE(rows.empty()) << run.out;
  Image out = decodeHalf(rows);
  Image source = picture(withPicture->Media[0].Files.W320);
  EXPECT_TRUE(out.Width == 70 || rows.size() == 20) << out.Width << " x " << rows.size();
  EXPECT_LE(out.Width, 70);
  EXPECT_LE(rows.size(), 20u);
  EXPECT_LT(distance(grid(out), grid(source)), 12.0);
  ASSERT_LT(last + 1, lines.size());
  EXPECT_NE(lines[last + 1].find("alt : " + withPicture->Media[0].Alt), std::string::npos) << lines[last + 1];

  Outcome none = quoll({"view", "p" + std::to_string(without->ID)});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("this post has no media"), std::string::npos) << none.out;
}

}  // namespace
