// The sound of videos: libmpg123's feed decoder over the MP3 in memory and
// SDL2's queued audio output. A feeding thread keeps a few buffers queued at
// the device; the position is what was handed over minus what still waits
// in the queue, so it follows the sound actually played.
#include "media/audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace quoll::media {
namespace {

// Buffers kept queued at the device: enough to ride out a busy moment,
// few enough that pause and mute are heard at once.
constexpr int kQueuedBuffers = 3;

void noLog(void*, int, SDL_LogPriority, const char*) {}

struct Device {
  SDL_AudioDeviceID id = 0;
  Status error;
};

// Opens the output once per process. The opening runs on a thread of its
// own so that a device that hangs costs 3 seconds, not the program; while it
// runs, standard error goes nowhere, so that what ALSA or SDL print without
// a sound card never reaches the screen.
const Device& device() {
  static Device d;
  static std::once_flag once;
  std::call_once(once, [] {
    struct Opening {
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
      Device result;
    };
    auto state = std::make_shared<Opening>();
    std::thread([state] {
      int saved = dup(STDERR_FILENO);
      int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
      }
      Device r;
      // The program handles its own signals; SDL must not take Ctrl+C.
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      SDL_LogSetOutputFunction(noLog, nullptr);
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        r.error = Error(std::string("no sound : ") + SDL_GetError());
      } else {
        SDL_AudioSpec want{}, have{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = static_cast<Uint16>(BufferSamples());
        r.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (r.id == 0) r.error = Error(std::string("no sound : ") + SDL_GetError());
      }
      if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
      }
      // SDL keeps per-thread data (its error text) for threads it did not make.
      SDL_TLSCleanup();
      std::lock_guard lock(state->mu);
      state->result = r;
      state->done = true;
      state->cv.notify_all();
    }).detach();
    std::unique_lock lock(state->mu);
    if (state->cv.wait_for(lock, std::chrono::seconds(3), [&] { return state->done; })) {
      d = state->result;
      // Closed at exit, when no sound plays any more.
      if (!d.error) std::atexit([] {
        SDL_CloseAudioDevice(d.id);
        SDL_Quit();
      });
    } else {
      d.error = Error("the audio device did not answer");
    }
  });
  return d;
}

class Player final : public Audio {
 public:
  Player(SDL_AudioDeviceID dev, mpg123_handle* mh, std::string mp3, std::vector<unsigned char> first)
      : dev_(dev), mh_(mh), mp3_(std::move(mp3)) {
    queue(first);
    SDL_PauseAudioDevice(dev_, 0);
    feeder_ = std::thread([this] { feed(); });
  }
  ~Player() override {
    stop_ = true;
    feeder_.join();
    SDL_PauseAudioDevice(dev_, 1);
    SDL_ClearQueuedAudio(dev_);
    mpg123_delete(mh_);
  }

  // The device takes sound a buffer (93 ms) at a time, so the count alone
  // moves in steps longer than a frame at 15 fps and pictures would skip.
  // Between steps the time since the last one is added, at most a buffer.
  int64_t Position() const override {
    std::lock_guard lock(mu_);
    const int64_t queued = SDL_GetQueuedAudioSize(dev_);
    const int64_t at = PositionOf(read_, queued);
    const auto now = std::chrono::steady_clock::now();
    if (at != step_) {
      step_ = at;
      stepTime_ = now;
    }
    if (paused_ || queued == 0 || at == 0) return at;
    const int64_t buffer = PositionOf(static_cast<int64_t>(BufferSamples()) * 4, 0);
    const int64_t since = std::chrono::duration_cast<std::chrono::nanoseconds>(now - stepTime_).count();
    return at + std::min(since, buffer);
  }
  void Pause() override {
    paused_ = true;
    SDL_PauseAudioDevice(dev_, 1);
  }
  void Resume() override {
    {
      std::lock_guard lock(mu_);
      stepTime_ = std::chrono::steady_clock::now();
    }
    paused_ = false;
    SDL_PauseAudioDevice(dev_, 0);
  }
  bool Playing() const override { return !paused_ && !(ended_ && SDL_GetQueuedAudioSize(dev_) == 0); }
  void Mute(bool on) override { muted_ = on; }
  bool Failed() const override { return failed_; }

 private:
  void queue(std::vector<unsigned char>& pcm) {
    if (pcm.empty()) return;
    if (muted_) std::memset(pcm.data(), 0, pcm.size());
    std::lock_guard lock(mu_);
    SDL_QueueAudio(dev_, pcm.data(), static_cast<Uint32>(pcm.size()));
    read_ += static_cast<int64_t>(pcm.size());
  }

  void feed() {
    const size_t chunk = static_cast<size_t>(BufferSamples()) * 4;
    std::vector<unsigned char> buf(chunk);
    while (!stop_ && !ended_) {
      if (SDL_GetQueuedAudioSize(dev_) >= chunk * kQueuedBuffers) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      size_t done = 0;
      int err = mpg123_read(mh_, buf.data(), buf.size(), &done);
      std::vector<unsigned char> pcm(buf.begin(), buf.begin() + static_cast<long>(done));
      queue(pcm);
      if (err == MPG123_OK || err == MPG123_NEW_FORMAT) continue;
      // With the whole file fed, needing more means the end.
      if (err != MPG123_DONE && err != MPG123_NEED_MORE) failed_ = true;
      ended_ = true;
    }
  }

  SDL_AudioDeviceID dev_;
  mpg123_handle* mh_;
  std::string mp3_;  // what the decoder was fed
  mutable std::mutex mu_;
  int64_t read_ = 0;
  mutable int64_t step_ = 0;  // the last position counted from the device
  mutable std::chrono::steady_clock::time_point stepTime_{};
  std::atomic<bool> stop_{false}, ended_{false}, failed_{false}, muted_{false}, paused_{false};
  std::thread feeder_;
};

}  // namespace

int BufferSamples() {
  const int samples = kSampleRate * 80 / 1000;  // 3528
  const int up = static_cast<int>(std::bit_ceil(static_cast<unsigned>(samples)));
  const int down = up / 2;
  return samples - down < up - samples ? down : up;
}

int64_t PositionOf(int64_t read, int64_t queued) {
  int64_t played = read - queued;
  if (played < 0) played = 0;
  return played * 1'000'000'000 / kBytesPerSecond;
}

Result<std::unique_ptr<Audio>> PlayAudio(std::string mp3) {
  const Device& dev = device();
  if (dev.error) return *dev.error;

  static std::once_flag init;
  std::call_once(init, [] { mpg123_init(); });
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return Error("the sound cannot be decoded : " + std::string(mpg123_plain_strerror(err)));
  struct Owner {
    mpg123_handle* h;
    ~Owner() {
      if (h) mpg123_delete(h);
    }
  } owner{mh};
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0);
  // Every rate is accepted here so that a wrong one can be named below.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(mh) != MPG123_OK || mpg123_feed(mh, reinterpret_cast<const unsigned char*>(mp3.data()),
                                                       mp3.size()) != MPG123_OK)
    return Error("the sound cannot be decoded : " + std::string(mpg123_strerror(mh)));

  std::vector<unsigned char> first(static_cast<size_t>(BufferSamples()) * 4);
  size_t done = 0;
  err = mpg123_read(mh, first.data(), first.size(), &done);
  if (err != MPG123_NEW_FORMAT && err != MPG123_OK) return Error("the sound track is not an MP3 we can play");
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK)
    return Error("the sound track is not an MP3 we can play");
  if (rate != kSampleRate) return Error("unexpected sample rate");
  first.resize(done);
  owner.h = nullptr;
  return std::unique_ptr<Audio>(new Player(dev.id, mh, std::move(mp3), std::move(first)));
}

}  // namespace quoll::media
