// Video handling for quoll-server: MP4, WebM, MOV and animated GIF uploads
// turned by the ffmpeg and ffprobe programs into what the client plays: a
// strip of JPEG frames with its index, an HD strip for wide sources, an MP3
// sound track and a poster picture.
//
// Include as "server/media/video.h"; link quoll_server_media.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quoll::server::media {

// Frames a second of the strips: the source's rate up to this.
inline constexpr int kMaxFPS = 15;
// Width of the normal strip's frames; the HD strip is twice as wide.
inline constexpr int kFrameWidth = 320;

struct VideoLimits {
  double seconds = 140;                      // longest video accepted
  std::chrono::seconds time{120};            // for ffprobe and ffmpeg together
};

// What a processed video left in its directory, and what it is.
struct Video {
  int Width = 0, Height = 0;            // of the source
  int FrameWidth = 0, FrameHeight = 0;  // of the normal strip's frames
  int FPS = 0;
  int Frames = 0;
  double Duration = 0;  // seconds: frames / fps
  bool Audio = false;   // audio.mp3 exists
  bool HD = false;      // frames_hd.jpg and index_hd.json exist
  // Files written: frames.jpg, index.json, poster.jpg, and when present
  // frames_hd.jpg, index_hd.json, audio.mp3.
};

// Processes the video file `source` into `dir` (which exists). Every frame
// of a strip is a whole JPEG and the index holds its byte offsets exactly.
// A file ffmpeg cannot read is refused in words for the uploader.
Result<Video> ProcessVideo(const std::filesystem::path& source, const std::filesystem::path& dir,
                           const VideoLimits& limits = {});

// Runs a program with an argument vector (never through a shell), its
// standard input from /dev/null, its standard output into `out` (when not
// null) and its standard error dropped. Killed when it outlives `time`.
// The exit status, or an error when it could not run or was killed.
Result<int> RunProgram(const std::vector<std::string>& argv, std::string* out, std::chrono::milliseconds time);

// Ends every program that RunProgram runs now or later (the server is
// stopping): they are killed and their runs fail.
void StopPrograms();

// The strip index as JSON: {"fps": F, "offsets": [...]} for frames of the
// given sizes.
std::string StripIndex(int fps, const std::vector<size_t>& sizes);

}  // namespace quoll::server::media
