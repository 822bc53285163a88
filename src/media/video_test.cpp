// Playback arithmetic and the strip index: the clock text, the frame rate
// default, cutting frames by good and hostile indexes, and the sound
// position; the sound itself through SDL's dummy driver.
#include "base/testing.h"
#include "media/video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "media/audio.h"
#include "support/server.h"

namespace quoll::media {
namespace {

using namespace std::chrono_literals;

TEST(Video, ClockAndFrameRate) {
  struct {
    std::chrono::nanoseconds d;
    const char* text;
  } clocks[] = {{0ns, "0:00"},          {999ms, "0:00"}, {2s, "0:02"},        {65s, "1:05"},
                {-3s, "0:00"},          {600s, "10:00"}, {3599999ms, "59:59"}, {7200s, "120:00"}};
  for (const auto& c : clocks) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clock(c.d), c.text);
  }
  struct {
    int64_t in;
    int out;
  } rates[] = {{0, 12}, {-5, 12}, {1, 1}, {15, 15}, {30, 30}};
  for (const auto& r : rates) EXPECT_EQ(FPSOf(r.in), r.out) << r.in;
}

TEST(Video, FramesAreCutByTheIndexAndHostileOffsetsGiveEmptyFrames) {
  const std::string strip = "AAAABBBCC";
  struct {
    const char* what;
    std::vector<int64_t> offsets;
    std::vector<std::string> frames;
  } cases[] = {
      {"good", {0, 4, 7, 9}, {"AAAA", "BBB", "CC"}},
      {"decreasing", {0, 4, 2, 9}, {"AAAA", "", "AABBBCC"}},
      {"repeated offset", {0, 4, 4, 9}, {"AAAA", "", "BBBCC"}},
      {"past the end", {0, 4, 20}, {"AAAA", ""}},
      {"negative", {-3, 4, 9}, {"", "BBBCC"}},
      {"one offset", {0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameIndex index{12, c.offsets};
    ASSERT_EQ(index.Frames(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(CutFrame(strip, index, i), c.frames[i]) << i;
    EXPECT_EQ(CutFrame(strip, index, c.frames.size()), "");  // beyond the last frame
  }
}

TEST(Video, IndexesAreParsedLenientlyAndHugeOnesRefused) {
  auto good = ParseIndex(R"({"fps": 15, "offsets": [0, 10, 25], "size": "ignored"})");
  ASSERT_TRUE(good) << good.error().text;
  EXPECT_EQ(good->FPS, 15);
  EXPECT_EQ(good->Frames(), 2u);
  auto no_fps = ParseIndex(R"({"offsets": [0, 10]})");
  ASSERT_TRUE(no_fps);
  EXPECT_EQ(FPSOf(no_fps->FPS), 12);
  auto none = ParseIndex(R"({"fps": 12})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Frames(), 0u);

  std::string million = R"({"fps":12,"offsets":[0)";
  for (int i = 1; i <= 100000; ++i) million += "," + std::to_string(i);
  million += "]}";
  std::string huge = R"({"fps":12,"offsets":[0)" + std::string(kMaxIndexBytes, ' ') + "]}";
  struct {
    const char* what;
    std::string text;
    const char* error;
  } bad[] = {
      {"too many frames", million, "this video has too many frames to play"},
      {"too large", huge, "this video's index is too large"},
      {"not json", "<html>", "this video's index is damaged"},
      {"offsets not numbers", R"({"offsets": ["0", "9"]})", "this video's index is damaged"},
      {"an array", "[0, 1]", "this video's index is damaged"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    auto r = ParseIndex(b.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, b.error);
  }
}

TEST(Video, KittyNumbersCountUpForTheProcess) {
  int64_t a = NextKittyID(), b = NextKittyID();
  EXPECT_GE(a, 1);
  EXPECT_EQ(b, a + 1);
}

TEST(Audio, PositionArithmeticAndBuffer) {
  struct {
    int64_t read, queued, ns;
  } cases[] = {
      {176400, 35280, 800'000'000},    // 1 s handed over, 0.2 s still queued
      {0, 0, 0},                       // nothing yet
      {17640, 35280, 0},               // more queued than read: never negative
      {176400 * 60, 0, 60'000'000'000},
      {4, 0, 22675},                   // one stereo sample, integer arithmetic
  };
  for (const auto& c : cases) EXPECT_EQ(PositionOf(c.read, c.queued), c.ns) << c.read << " " << c.queued;
  // 80 ms at 44100 Hz is 3528 samples; the nearest power of two is 4096.
  EXPECT_EQ(BufferSamples(), 4096);
}

// The buffer the device took last is still playing: the clock starts it
// at the moment it was taken, not at its end.
TEST(Audio, PositionCountsTheDevicesBufferAsItPlays) {
  constexpr int64_t buffer = 16384;  // 4096 samples, 92879818 ns
  struct {
    int64_t handed, held, since, ns;
  } cases[] = {
      {176400, buffer, 0, 907'120'181},            // 1 s handed over, the last buffer just taken
      {176400, buffer, 50'000'000, 957'120'181},   // 50 ms into it
      {176400, buffer, 2'000'000'000, 1'000'000'000},  // long after: no further than handed over
      {buffer, buffer, 10'000'000, 10'000'000},   // the first buffer: from 0
      {0, 0, 500'000'000, 0},                      // nothing taken yet
      {176400, 0, 0, 1'000'000'000},               // after a pause the held buffer has played
      {176400, buffer, -5, 907'120'181},           // a clock that went back counts as no time
      {4000, buffer, 1'000'000'000, 22'675'736},   // never more held than handed
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlayedAt(c.handed, c.held, c.since), c.ns) << c.handed << " " << c.held << " " << c.since;
}

std::string makeMP3(int rate, double seconds) {
  testing::TempDir dir;
  const auto out = dir.path() / "s.mp3";
  auto r = testing::RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                "sine=f=440:r=" + std::to_string(rate) + ":d=" + std::to_string(seconds), "-ac", "2",
                                "-c:a", "libmp3lame", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  auto bytes = ReadFile(out);
  return bytes ? *bytes : "";
}

// One process, one device: the dummy driver plays in real time without a
// sound card, so the cases share it.
TEST(Audio, PlaysThroughTheDummyDriverAndRefusesOtherRates) {
  quoll::testing::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  auto wrong = PlayAudio(makeMP3(48000, 1));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text, "unexpected sample rate");
  auto junk = PlayAudio("this is no mp3 at all, just words");
  ASSERT_FALSE(junk);

  auto played = PlayAudio(makeMP3(44100, 2));
  ASSERT_TRUE(played) << played.error().text;
  auto& a = **played;
  EXPECT_TRUE(a.Playing());
  std::this_thread::sleep_for(400ms);
  const int64_t p1 = a.Position();
  EXPECT_GT(p1, 0);
  // Muted, the clock keeps moving.
  a.Mute(true);
  std::this_thread::sleep_for(300ms);
  const int64_t p2 = a.Position();
  EXPECT_GT(p2, p1);
  // Paused, it stands still.
  a.Pause();
  EXPECT_FALSE(a.Playing());
  std::this_thread::sleep_for(100ms);
  const int64_t p3 = a.Position();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(a.Position(), p3);
  a.Resume();
  // To the end: the position stops at about the length and playing ends.
  for (int i = 0; i < 100 && a.Playing(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(a.Playing());
  EXPECT_FALSE(a.Failed());
  EXPECT_NEAR(static_cast<double>(a.Position()) / 1e9, 2.0, 0.1);
}

}  // namespace
}  // namespace quoll::media
