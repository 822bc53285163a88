// Sound tracks: an MP3 decoded from memory (libmpg123) and played through
// the audio output (SDL2), with its position measured by the sound that has
// actually gone to the device, so that pictures can follow it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace quoll::media {

// The output format, fixed for the whole process: 44100 Hz, stereo, signed
// 16-bit samples; one second is 176400 bytes.
inline constexpr int kSampleRate = 44100;
inline constexpr int64_t kBytesPerSecond = 176400;

// The output buffer in samples: 80 ms rounded to the nearest power of two.
int BufferSamples();

// Nanoseconds of sound played when `read` bytes were handed to the device
// and `queued` of them are still waiting there; never negative.
int64_t PositionOf(int64_t read, int64_t queued);

// Nanoseconds of sound played `since` nanoseconds after the device took its
// last buffer of `held` bytes, `handed` bytes in all: the device plays that
// buffer while it waits to take the next, so the position is what came
// before it plus the time since, at most the buffer's length.
int64_t PlayedAt(int64_t handed, int64_t held, int64_t since);

// One playing sound. Dropping it stops it.
class Audio {
 public:
  virtual ~Audio() = default;
  // The playback position in nanoseconds.
  virtual int64_t Position() const = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // False once the sound has ended (or failed) and while paused.
  virtual bool Playing() const = 0;
  // Silence while on; the position keeps moving.
  virtual void Mute(bool on) = 0;
  // The MP3 turned out damaged part-way: the sound ended early.
  virtual bool Failed() const = 0;
};

// Decodes and starts playing at once. The audio device is opened on the
// first call, with a limit of 3 seconds; its outcome, good or bad, holds for
// the rest of the process. An MP3 not at 44100 Hz gives "unexpected sample
// rate".
Result<std::unique_ptr<Audio>> PlayAudio(std::string mp3);

}  // namespace quoll::media
