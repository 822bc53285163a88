// Signature badges that a real server never gives: a device record with
// another key under the same fingerprint, a text changed after signing, a
// device missing from the author's list. A small canned server answers the
// thread and the author's devices; quoll reads it as any reader would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "api/records.h"
#include "base/files.h"
#include "device/device.h"
#include "support/server.h"

namespace {

using quoll::api::json;
using quoll::testing::RunProgram;
using quoll::testing::TempDir;
namespace device = quoll::device;

// Serves one thread (two posts of alice) and alice's device list.
class Canned {
 public:
  json thread;
  json devices = json::array();
  std::atomic<int> deviceRequests{0};

  Canned() {
    srv_.Get(R"(/api/posts/(\d+)/thread)", [this](const httplib::Request&, httplib::Response& res) {
      json body = thread;
      body["ok"] = true;
      res.set_content(body.dump(), "application/json");
    });
    srv_.Get("/api/users/alice/devices", [this](const httplib::Request&, httplib::Response& res) {
      ++deviceRequests;
      res.set_content(json{{"ok", true}, {"devices", devices}}.dump(), "application/json");
    });
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
  }
  ~Canned() {
    srv_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
};

class Badges : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* k : {&keys_, &other_}) {
      auto g = device::generate(dir_.path() / ("k" + std::to_string(k == &keys_)));
      ASSERT_FALSE(g.err);
      *k = g.keys;
    }
  }

  // A post of alice signed with `k`; `shown` is the text the server returns.
  json post(int64_t id, const device::Keys& k, const std::string& signed_text, const std::string& shown) {
    device::Fields f{7, {}, {}, {}, {}, 1700000000, signed_text};
    return {{"id", id},
            {"author", {{"id", 7}, {"username", "alice"}, {"name", "Alice"}}},
            {"text", shown},
            {"created", 1700000000},
            {"signature", {{"device", k.Fingerprint()}, {"sig", k.Sign(device::Message(f))}, {"signed_at", 1700000000}}}};
  }
  json record(const std::string& fp, const device::Keys& k, const std::string& name) {
    return {{"fp", fp}, {"sign", k.SignB64()}, {"box", k.BoxB64()}, {"name", name}, {"created", 1}, {"seen", 2}};
  }

  std::string thread(Canned& server) {
    auto run = RunProgram({std::getenv("QUOLL_BIN"), "thread", "1042"},
                          {"QUOLL_HOME=" + home_.path().string(), "QUOLL_SERVER=" + server.url(), "COLUMNS=100",
                           "NO_COLOR=1", "TERM=xterm-256color"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return run.out;
  }

  TempDir dir_, home_;
  device::Keys keys_, other_;
};

TEST_F(Badges, EachFaultHasItsBadge) {
  const std::string fp = keys_.Fingerprint();
  struct Case {
    const char* name;
    std::function<void(Canned&)> set;
    std::string first, second;  // the badges of the two posts
  } cases[] = {
      {"verified",
       [&](Canned& c) { c.devices = {record(fp, keys_, "laptop")}; },
       "⚿ laptop " + fp.substr(0, 4), "⚿ laptop " + fp.substr(0, 4)},
      {"a text changed after signing",
       [&](Canned& c) {
         c.devices = {record(fp, keys_, "laptop")};
         c.thread["post"]["text"] = "signed, then changed";
       },
       "⚿ bad signature", "⚿ laptop " + fp.substr(0, 4)},
      {"another key under the same fingerprint",
       [&](Canned& c) { c.devices = {record(fp, other_, "laptop")}; },
       "⚿ device key changed", "⚿ device key changed"},
      {"a device missing from the list",
       [&](Canned& c) { c.devices = {record(other_.Fingerprint(), other_, "phone")}; },
       "⚿ unknown device", "⚿ unknown device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home_.path() / "devices");
    Canned server;
    server.thread = {{"ancestors", json::array()},
                     {"post", post(1042, keys_, "first", "first")},
                     {"replies", {post(1043, keys_, "second", "second")}}};
    c.set(server);
    std::string out = thread(server);
    // The reply's card follows the line that counts the replies.
    const size_t split = out.find("── 1 reply ──");
    ASSERT_NE(split, std::string::npos) << out;
    std::string firstCard = out.substr(0, split), secondCard = out.substr(split);
    EXPECT_NE(firstCard.find(c.first), std::string::npos) << out;
    EXPECT_NE(secondCard.find(c.second), std::string::npos) << out;
    EXPECT_EQ(server.deviceRequests.load(), 1) << "one device list per author";
  }
}

TEST_F(Badges, APinnedKeyIsKeptForEver) {
  const std::string fp = keys_.Fingerprint();
  // Pinned earlier with another key: the record now served is not trusted.
  ASSERT_FALSE(quoll::WriteFileAtomic(
      home_.path() / "devices" / "127.0.0.1_1.json",
      json{{"users", {{"alice", {{fp, {{"sign", other_.SignB64()}, {"name", "old"}, {"since", 1}}}}}}}}.dump()));
  Canned server;
  server.thread = {{"ancestors", json::array()}, {"post", post(1042, keys_, "hi", "hi")}, {"replies", json::array()}};
  server.devices = {record(fp, keys_, "laptop")};
  // The pins belong to the host of the configured server.
  const std::string host = "127.0.0.1_" + server.url().substr(server.url().rfind(':') + 1);
  std::filesystem::rename(home_.path() / "devices" / "127.0.0.1_1.json", home_.path() / "devices" / (host + ".json"));
  auto before = quoll::ReadFile(home_.path() / "devices" / (host + ".json"));
  std::string out = thread(server);
  EXPECT_NE(out.find("⚿ device key changed"), std::string::npos) << out;
  EXPECT_EQ(*quoll::ReadFile(home_.path() / "devices" / (host + ".json")), *before) << "pins never change";
}

}  // namespace
