// Videos through ffprobe (what the file holds) and one ffmpeg run (frames,
// sound); the strips and their indexes are put together here from the
// frame files, so that an index always describes its strip exactly.
#include "server/media/video.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "render/image.h"

// The parent's environment, handed to posix_spawnp so spawned programs inherit it.
extern char** environ;

namespace quoll::server::media {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// Set by StopPrograms and read by every RunProgram loop; nothing here clears it.
std::atomic<bool> stopping{false};

// The single message returned when ffprobe or ffmpeg rejects a source, or when it yields no usable
// frame.
const char* kUnreadable = "that file is not a video we can read : mp4, webm, mov and animated gif are accepted";

// "30000/1001" or "25" as a rate; 0 when it is not one.
double rate(const std::string& text) {
  // "30000/1001" gives about 29.97. "25" has no slash, so substr takes the whole text and den is
  // 1. "0/0" or a non-number gives 0 through the checks or the catch.
  size_t slash = text.find('/');
  try {
    double num = std::stod(text.substr(0, slash));
    double den = slash == std::string::npos ? 1 : std::stod(text.substr(slash + 1));
    if (den <= 0 || !std::isfinite(num / den) || num / den <= 0) return 0;
    return num / den;
  } catch (...) {
    return 0;
  }
}

// Accepts a JSON number or a numeric string; anything else gives 0.
double number(const nlohmann::json& j) {
  try {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) return std::stod(j.get<std::string>());
  } catch (...) {
  }
  return 0;
}

struct Probe {
  int width = 0, height = 0;
  double fps = 0;
  double duration = 0;
  bool audio = false;
};

// Only the first video stream is read, while any audio stream sets audio. A non-zero exit from
// ffprobe means the file is unreadable; a failure to run ffprobe passes RunProgram's own error on.
Result<Probe> probe(const fs::path& source, std::chrono::milliseconds time) {
  std::string out;
  auto status = RunProgram({"ffprobe", "-v", "error", "-print_format", "json", "-show_entries",
                            "stream=codec_type,width,height,avg_frame_rate,r_frame_rate:format=duration",
                            source.string()},
                           &out, time);
  if (!status) return status.error();
  if (*status != 0) return Error(kUnreadable);
  Probe p;
  bool video = false;
  try {
    auto j = nlohmann::json::parse(out);
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
      std::string type = s.value("codec_type", "");
      if (type == "audio") p.audio = true;
      if (type != "video" || video) continue;
      video = true;
      p.width = s.value("width", 0);
      p.height = s.value("height", 0);
      p.fps = rate(s.value("avg_frame_rate", ""));
      // Falls back to r_frame_rate when avg_frame_rate is missing or gives 0.
      if (p.fps <= 0) p.fps = rate(s.value("r_frame_rate", ""));
    }
    // A missing duration leaves 0, which passes the length check in ProcessVideo.
    if (j.contains("format") && j["format"].contains("duration")) p.duration = number(j["format"]["duration"]);
  } catch (const nlohmann::json::exception&) {
    return Error(kUnreadable);
  }
  if (!video || p.width <= 0 || p.height <= 0) return Error(kUnreadable);
  return p;
}

// Joins the frame files of `dir` (named in order) into one strip; answers
// the sizes of its frames.
Result<std::vector<size_t>> joinFrames(const fs::path& dir, const fs::path& strip, const fs::path& index,
                                       int fps) {
  std::vector<fs::path> names;
  std::error_code ec;
  // The directory order is unspecified, so the names are collected and sorted. ffmpeg's
  // zero-padded %06d names then sort in frame order.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path());
  if (ec) return Error("the server could not read the video's frames");
  std::sort(names.begin(), names.end());
  std::string all;
  std::vector<size_t> sizes;
  for (const auto& n : names) {
    auto bytes = ReadFile(n);
    if (!bytes) return bytes.error();
    // Each frame must stand alone as a JPEG: a cut one is left out.
    if (bytes->size() < 4 || bytes->compare(0, 2, "\xff\xd8") != 0 ||
        bytes->compare(bytes->size() - 2, 2, "\xff\xd9") != 0)
      continue;
    // Only frames that passed the marker check are appended, and their sizes are recorded in the
    // same order. This keeps the index offsets matching the strip byte for byte.
    all += *bytes;
    sizes.push_back(bytes->size());
  }
  if (sizes.empty()) return Error(kUnreadable);
  // The strip is written before its index, each through WriteFileAtomic.
  if (auto err = WriteFileAtomic(strip, all, 0644, 0755)) return *err;
  if (auto err = WriteFileAtomic(index, StripIndex(fps, sizes), 0644, 0755)) return *err;
  return sizes;
}

}  // namespace

void StopPrograms() { stopping = true; }

// offsets holds one more entry than sizes: sizes {100, 250} give [0, 100, 350], so frame i spans
// offsets[i] to offsets[i+1].
std::string StripIndex(int fps, const std::vector<size_t>& sizes) {
  nlohmann::json offsets = nlohmann::json::array();
  size_t at = 0;
  offsets.push_back(at);
  for (size_t s : sizes) offsets.push_back(at += s);
  return nlohmann::json{{"fps", fps}, {"offsets", offsets}}.dump();
}

Result<int> RunProgram(const std::vector<std::string>& args, std::string* out, std::chrono::milliseconds time) {
  std::vector<char*> argv;
  // The pointers borrow args' strings and stay valid while args lives; the cast only fits the
  // spawn API's signature.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe out of other programs. The dup2 onto standard output gives this child
  // a copy without that flag.
  if (out && pipe2(pipe_fds, O_CLOEXEC) != 0) return Error(std::string("cannot run ") + args[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out)
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that reading sees end of file once the child exits.
  if (out) close(pipe_fds[1]);
  if (err == 0 && stopping) kill(pid, SIGKILL);
  if (err != 0) {
    if (out) close(pipe_fds[0]);
    return Error("the server cannot run " + args[0] + " : " + std::strerror(err));
  }
  const auto deadline = Clock::now() + time;
  bool killed = false;
  if (out) {
    char buf[65536];
    for (;;) {
      // poll waits at most a second, so the deadline and stopping are rechecked at least once a
      // second even when the child prints nothing.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || stopping) {
        kill(pid, SIGKILL);
        killed = true;
        break;
      }
      pollfd p{pipe_fds[0], POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      ssize_t n = read(pipe_fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 is end of file: the child closed its output.
      if (n <= 0) break;
      // Programs here print little; a flood is cut rather than held.
      if (out->size() < (8u << 20)) out->append(buf, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
  }
  int status = 0;
  for (;;) {
    // Before a kill, the wait does not block and is retried every 5 ms, so the deadline still
    // applies. After a kill, it blocks until the child is reaped.
    pid_t r = waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return Error("the server lost " + args[0]);
    if (r == 0) {
      if (Clock::now() >= deadline || stopping) {
        kill(pid, SIGKILL);
        killed = true;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // A kill for stopping and a kill at the deadline give different messages.
  if (killed && stopping) return Error("the server is stopping");
  if (killed) return Error("processing that video took too long : try a shorter one");
  // A child ended by a signal counts as a failure even when the kill did not come from here.
  if (!WIFEXITED(status)) return Error(args[0] + " stopped before it finished");
  return WEXITSTATUS(status);
}

Result<Video> ProcessVideo(const fs::path& source, const fs::path& dir, const VideoLimits& limits) {
  const auto start = Clock::now();
  // One budget covers both ffprobe and ffmpeg; ffmpeg gets whatever is left.
  const auto budget = std::chrono::duration_cast<std::chrono::milliseconds>(limits.time);
  auto p = probe(source, budget);
  if (!p) return p.error();
  if (p->duration > limits.seconds)
    return Error("that video is too long : at most " + std::to_string(static_cast<int>(limits.seconds)) +
                 " seconds");
  Video v;
  v.Width = p->width;
  v.Height = p->height;
  // 29.97 fps rounds to 30 and clamps to 15. A rate ffprobe could not give becomes 12.
  v.FPS = p->fps > 0 ? std::clamp(static_cast<int>(std::lround(p->fps)), 1, kMaxFPS) : 12;
  // The frame width is kept even: an 853 px source gives 320 and a 201 px one gives 200. HD needs
  // a source at least twice as wide, for example 640 px for 320.
  int width = std::min(kFrameWidth, p->width) & ~1;
  if (width < 2) width = 2;
  v.HD = p->width >= 2 * width;

  const fs::path normal = dir / "frames.tmp", hd = dir / "frames_hd.tmp";
  std::error_code ec;
  // Removes frame directories left by an earlier run, so their files cannot mix into the new
  // strips.
  fs::remove_all(normal, ec);
  fs::remove_all(hd, ec);
  if (auto err = MakeDirs(normal, 0755)) return *err;
  if (v.HD) {
    if (auto err = MakeDirs(hd, 0755)) return *err;
  }
  // The filter resamples to FPS and then scales; -2 keeps the aspect ratio with an even height.
  // With HD, the stream is split so one decode feeds both sizes.
  std::string graph = "[0:v]fps=" + std::to_string(v.FPS);
  if (v.HD)
    graph += ",split=2[a][b];[a]scale=" + std::to_string(width) + ":-2[n];[b]scale=" + std::to_string(2 * width) +
             ":-2[h]";
  else
    graph += ",scale=" + std::to_string(width) + ":-2[n]";
  // -t caps the output at the longest accepted length, even when the probe found no duration.
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.string(),
                                   "-t", std::to_string(limits.seconds), "-filter_complex", graph};
  // Appends one image output: the mapped stream, encoded as numbered JPEG files in `to`.
  auto frames = [&](const std::string& label, const fs::path& to) {
    for (const char* a : {"-map", label.c_str(), "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "4", "-f",
                          "image2"})
      args.emplace_back(a);
    args.push_back((to / "%06d.jpg").string());
  };
  frames("[n]", normal);
  if (v.HD) frames("[h]", hd);
  if (p->audio) {
    // Takes only the first audio stream, as 44.1 kHz stereo MP3.
    for (const char* a : {"-map", "0:a:0", "-vn", "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k",
                          "-f", "mp3"})
      args.emplace_back(a);
    args.push_back((dir / "audio.mp3").string());
  }
  auto left = budget - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // The floor is 1 ms; with no time left, RunProgram kills the program on its first check.
  auto status = RunProgram(args, nullptr, std::max(left, std::chrono::milliseconds(1)));
  auto cleanup = [&] {
    fs::remove_all(normal, ec);
    fs::remove_all(hd, ec);
  };
  if (!status || *status != 0) {
    cleanup();
    if (!status) return status.error();
    return Error(kUnreadable);
  }
  auto sizes = joinFrames(normal, dir / "frames.jpg", dir / "index.json", v.FPS);
  Result<std::vector<size_t>> hd_sizes = std::vector<size_t>{};
  // The HD strip is joined only when the normal one succeeded.
  if (sizes && v.HD) hd_sizes = joinFrames(hd, dir / "frames_hd.jpg", dir / "index_hd.json", v.FPS);
  // The temporary frame directories are removed in every case; only the strips and indexes remain.
  cleanup();
  if (!sizes) return sizes.error();
  if (!hd_sizes) return hd_sizes.error();
  auto strip = ReadFile(dir / "frames.jpg");
  if (!strip) return strip.error();
  // The first frame's measured size gives FrameWidth and FrameHeight.
  auto size = render::Measure(std::string_view(*strip).substr(0, (*sizes)[0]));
  if (!size) return Error(kUnreadable);
  // The poster is the first frame, from the larger strip when there is one.
  std::string poster = strip->substr(0, (*sizes)[0]);
  if (v.HD) {
    auto hd_strip = ReadFile(dir / "frames_hd.jpg");
    // If the HD strip cannot be read, the poster stays the normal strip's first frame.
    if (hd_strip && !hd_sizes->empty()) poster = hd_strip->substr(0, (*hd_sizes)[0]);
  }
  v.FrameWidth = size->Width;
  v.FrameHeight = size->Height;
  v.Frames = static_cast<int>(sizes->size());
  // Duration comes from the frames kept, not from the probe: 45 frames at 15 fps give 3 seconds.
  v.Duration = static_cast<double>(v.Frames) / v.FPS;
  // Audio counts only when ffmpeg left a non-empty file.
  v.Audio = p->audio && fs::exists(dir / "audio.mp3", ec) && fs::file_size(dir / "audio.mp3", ec) > 0;
  if (auto err = WriteFileAtomic(dir / "poster.jpg", poster, 0644, 0755)) return *err;
  return v;
}

}  // namespace quoll::server::media
