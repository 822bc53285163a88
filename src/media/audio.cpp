// The sound of videos: libmpg123's feed decoder over the MP3 in memory and
// an SDL2 audio device that pulls from it. A feeding thread keeps a few
// buffers decoded ahead; the device's callback takes one buffer at a time
// and notes when. The device plays the buffer it took last while it waits
// for the next call, so the position is what was handed over, less that
// buffer, plus the time since it was taken.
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

void noLog(void*, int, SDL_LogPriority, const char*) {}

struct Device {
  SDL_AudioDeviceID id = 0;
  Status error;
};

class Player;
// The sound the device plays; changed only with the device locked, so
// never while the callback runs.
Player* current = nullptr;
void pull(void*, Uint8* stream, int len);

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
        want.callback = pull;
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

using SteadyClock = std::chrono::steady_clock;

class Player final : public Audio {
 public:
  Player(SDL_AudioDeviceID dev, mpg123_handle* mh, std::string mp3, std::vector<unsigned char> first)
      : dev_(dev), mh_(mh), mp3_(std::move(mp3)), pcm_(std::move(first)) {
    SDL_LockAudioDevice(dev_);
    current = this;
    SDL_UnlockAudioDevice(dev_);
    feeder_ = std::thread([this] { feed(); });
    SDL_PauseAudioDevice(dev_, 0);
  }
  ~Player() override {
    stop_ = true;
    feeder_.join();
    SDL_PauseAudioDevice(dev_, 1);
    SDL_LockAudioDevice(dev_);
    if (current == this) current = nullptr;
    SDL_UnlockAudioDevice(dev_);
    mpg123_delete(mh_);
  }

  // Called by the device for its next buffer: hands over what is decoded,
  // silence for the rest, and notes the moment.
  void Fill(Uint8* stream, int len) {
    std::lock_guard lock(mu_);
    const size_t have = pcm_.size() - head_;
    const size_t n = std::min(have, static_cast<size_t>(len));
    if (muted_) std::memset(stream, 0, n);
    else std::memcpy(stream, pcm_.data() + head_, n);
    std::memset(stream + n, 0, static_cast<size_t>(len) - n);
    head_ += n;
    if (n > 0) {
      handed_ += static_cast<int64_t>(n);
      held_ = static_cast<int64_t>(n);
      tookAt_ = SteadyClock::now();
    }
  }

  int64_t Position() const override {
    std::lock_guard lock(mu_);
    // Paused, the device plays out the buffer it holds and stops there.
    if (paused_) return PositionOf(handed_, 0);
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - tookAt_);
    return PlayedAt(handed_, held_, since.count());
  }
  // The device is paused and resumed outside the lock: SDL takes its own
  // lock for that, the one it holds while calling Fill.
  void Pause() override {
    {
      std::lock_guard lock(mu_);
      paused_ = true;
    }
    SDL_PauseAudioDevice(dev_, 1);
  }
  void Resume() override {
    {
      std::lock_guard lock(mu_);
      // What the device held before the pause was played out during it.
      held_ = 0;
      paused_ = false;
    }
    SDL_PauseAudioDevice(dev_, 0);
  }
  bool Playing() const override {
    std::lock_guard lock(mu_);
    if (paused_) return false;
    if (!ended_ || head_ < pcm_.size()) return true;
    // All handed over: it plays until the device's last buffer has sounded.
    return SteadyClock::now() - tookAt_ < std::chrono::nanoseconds(PositionOf(held_, 0));
  }
  void Mute(bool on) override {
    std::lock_guard lock(mu_);
    muted_ = on;
  }
  bool Failed() const override { return failed_; }

 private:
  // Buffers kept decoded ahead of the device: enough to ride out a busy
  // moment of the feeding thread.
  static constexpr int kAhead = 3;

  void feed() {
    const size_t chunk = static_cast<size_t>(BufferSamples()) * 4;
    std::vector<unsigned char> buf(chunk);
    while (!stop_) {
      bool full = false;
      {
        std::lock_guard lock(mu_);
        if (ended_) return;
        full = pcm_.size() - head_ >= chunk * kAhead;
        if (!full && head_ > 0) {
          // Drop what the device has taken before adding more.
          pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<long>(head_));
          head_ = 0;
        }
      }
      if (full) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      size_t done = 0;
      int err = mpg123_read(mh_, buf.data(), buf.size(), &done);
      std::lock_guard lock(mu_);
      pcm_.insert(pcm_.end(), buf.begin(), buf.begin() + static_cast<long>(done));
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
  std::vector<unsigned char> pcm_;  // decoded, from head_ on not yet handed over
  size_t head_ = 0;
  int64_t handed_ = 0;  // bytes handed to the device
  int64_t held_ = 0;    // of which the device's last buffer
  SteadyClock::time_point tookAt_{};
  bool ended_ = false, muted_ = false, paused_ = false;
  std::atomic<bool> stop_{false}, failed_{false};
  std::thread feeder_;
};

void pull(void*, Uint8* stream, int len) {
  if (current) current->Fill(stream, len);
  else std::memset(stream, 0, static_cast<size_t>(len));
}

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

int64_t PlayedAt(int64_t handed, int64_t held, int64_t since) {
  held = std::clamp<int64_t>(held, 0, std::max<int64_t>(handed, 0));
  return std::min(PositionOf(handed, held) + std::max<int64_t>(since, 0), PositionOf(handed, 0));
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
