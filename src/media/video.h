// Videos in the terminal: a strip of JPEG frames cut by its index, drawn in
// place under the prompt one frame at a time when it is due, with the sound
// as the clock (Play) or as a silent loop (Loop).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/result.h"
#include "media/cache.h"

namespace quoll::media {

// The most frames an index may list, and the largest index text read.
inline constexpr size_t kMaxFrames = 1 << 16;
inline constexpr size_t kMaxIndexBytes = 2 << 20;

// The strip index: frame i is the bytes from Offsets[i] up to Offsets[i+1].
struct FrameIndex {
  int64_t FPS = 0;
  std::vector<int64_t> Offsets;
  size_t Frames() const { return Offsets.size() < 2 ? 0 : Offsets.size() - 1; }
};

// Parses an index; other members are ignored. An index that is too large,
// or lists more than kMaxFrames frames, is refused before it is kept.
Result<FrameIndex> ParseIndex(std::string_view json);
// Frames per second: below 1 means 12.
int FPSOf(int64_t fps);
// The bytes of frame i; empty when the offsets decrease or leave the strip.
std::string_view CutFrame(std::string_view strip, const FrameIndex& index, size_t i);
// "m:ss" of the whole seconds of a duration (negative counts as 0).
std::string clock(std::chrono::nanoseconds d);
// The next kitty image number of the process: 1, 2, ...
int64_t NextKittyID();

struct PlayOptions {
  std::string Mode;  // renderer mode name
  bool TrueColor = false;
  int CellW = 0, CellH = 0;  // below 1: 10 x 20
  int Cols = 0, Rows = 0;    // the box of each frame, in cells
  int Indent = 0;            // spaces before each frame row and the status
  bool Audio = false;        // sound allowed
  // Told what is being loaded (text, fraction); absent: no reports.
  std::function<void(std::string_view, double)> Progress;
};

// Plays a video once with its status line and keys (space pause, m mute,
// q stop), the sound as the clock. Blocks until it ends or is stopped.
Status Play(const Cache& cache, const api::Client& client, const api::Media& m, const PlayOptions& o);
// Plays a silent animation `loops` times or until a key; its first frame
// stays on screen. The rows it takes.
Result<int> Loop(const Cache& cache, const api::Client& client, int loops, const api::Media& m, const PlayOptions& o);

}  // namespace quoll::media
