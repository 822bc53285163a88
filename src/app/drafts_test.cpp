/*
 * Checks that sealFor and openDraft round-trip a draft between device key sets and that each way
 * of failing to open gives its own error. The fixture generates three key sets under a temporary
 * directory named by the random seed and the test name, registers each as a device, and removes
 * the directory afterwards.
 */
#include "app/drafts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/files.h"

namespace quoll::app {
namespace {

class Drafts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quoll-drafts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (int i = 0; i < 3; ++i) {
      auto g = device::generate(dir_ / ("k" + std::to_string(i)));
      ASSERT_FALSE(g.err);
      keys_[i] = g.keys;
      devices_.push_back({keys_[i].Fingerprint(), keys_[i].SignB64(), keys_[i].BoxB64(), "d", 1, 1, {}});
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  device::Keys keys_[3];
  std::vector<api::Device> devices_;
};

TEST_F(Drafts, SealedForEveryDeviceThatIsNotRevoked) {
  // A nonzero Revoked drops device 2, so only two boxes are made and device 2 finds none for
  // itself.
  devices_[2].Revoked = 5;
  auto boxes = sealFor(keys_[0], devices_, "an idea\nwith -m photo.png");
  ASSERT_TRUE(boxes) << boxes.error().text;
  ASSERT_EQ(boxes->size(), 2u);
  api::Draft d{7, *boxes, 1, 1};
  for (int i = 0; i < 2; ++i) {
    auto text = openDraft(keys_[i], devices_, d);
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_EQ(*text, "an idea\nwith -m photo.png");
  }
  auto revoked = openDraft(keys_[2], devices_, d);
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error().text, "not sealed for this device yet");

  // A device without a usable key is skipped; none at all is an error.
  std::vector<api::Device> none = {devices_[2]};
  none.push_back(devices_[0]);
  none.back().Box = "c2hvcnQ=";
  auto nothing = sealFor(keys_[0], none, "x");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().text, "no device to seal the draft for");
}

TEST_F(Drafts, WhatCannotBeOpenedSaysWhy) {
  auto boxes = sealFor(keys_[0], devices_, "secret");
  ASSERT_TRUE(boxes);
  const std::string me = keys_[1].Fingerprint();
  // Each case spoils one thing, then device 1 tries to open; erasing the first device removes the
  // sealer, while device 2's key or box passes the length checks but fails the MAC.
  struct Case {
    const char* name;
    std::function<void(api::Draft&, std::vector<api::Device>&)> spoil;
    const char* error;
  } cases[] = {
      {"the sealing device is gone", [&](api::Draft&, std::vector<api::Device>& ds) { ds.erase(ds.begin()); },
       "sealed by a device which is gone"},
      {"a short nonce", [&](api::Draft& d, std::vector<api::Device>&) { d.Boxes[me].Nonce = "AAAA"; },
       "damaged draft"},
      {"a sealing key that is not 32 bytes",
       [&](api::Draft&, std::vector<api::Device>& ds) { ds[0].Box = "AAAA"; }, "damaged draft"},
      {"another sealing key", [&](api::Draft&, std::vector<api::Device>& ds) { ds[0].Box = keys_[2].BoxB64(); },
       "cannot be opened by this device"},
      {"a changed box",
       [&](api::Draft& d, std::vector<api::Device>&) { d.Boxes[me].Box = d.Boxes[keys_[2].Fingerprint()].Box; },
       "cannot be opened by this device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps one spoil from carrying into the next.
    api::Draft d{1, *boxes, 1, 1};
    auto devices = devices_;
    c.spoil(d, devices);
    auto text = openDraft(keys_[1], devices, d);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text, c.error);
  }
}

}  // namespace
}  // namespace quoll::app
