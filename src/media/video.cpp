// Video playback. Frames are cut from the strip, decoded and rendered only
// when due (late ones are skipped, never queued); each frame and its status
// line go out in one write. The sound position is the clock when there is
// sound; the wall clock otherwise, or when the sound dies.
#include "media/video.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "media/audio.h"
#include "render/image.h"
#include "render/render.h"
#include "term/keys.h"
#include "term/term.h"

namespace quoll::media {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

std::atomic<int64_t> kittyCounter{0};

struct Strip {
  FrameIndex index;
  std::string bytes;
};

// Index and strip of a media, HD already chosen by the caller.
Result<Strip> loadStrip(const Cache& cache, const api::Client& client, const api::Media& m) {
  auto text = cache.Fetch(client, m.Files.Index);
  if (!text) return text.error();
  auto index = ParseIndex(*text);
  if (!index) return index.error();
  Strip s{std::move(*index), {}};
  // The strip's size is known from the index: one larger than a download may
  // be is refused before anything is fetched.
  if (s.index.Frames() > 0 && static_cast<uint64_t>(s.index.Offsets.back()) > api::kMaxDownload)
    return Error("this video is too large to play");
  return s;
}

class Drawer {
 public:
  Drawer(const api::Media& m, const PlayOptions& o, const std::string& strip, const FrameIndex& index)
      : m_(m), o_(o), strip_(strip), index_(index) {
    render::Options ro{o.TrueColor, o.CellW, o.CellH};
    if (ro.CellW < 1 || ro.CellH < 1) ro.CellW = 10, ro.CellH = 20;
    o_.CellW = ro.CellW;
    o_.CellH = ro.CellH;
    renderer_ = render::New(o.Mode, ro);
    if (auto* k = dynamic_cast<render::Kitty*>(renderer_.get())) {
      k->ID = NextKittyID();
      k->Placement = 1;
    }
    indent_ = std::string(static_cast<size_t>(std::max(0, o.Indent)), ' ');
  }

  render::Frame Frame(size_t i) const {
    std::string_view bytes = CutFrame(strip_, index_, i);
    if (bytes.empty()) return {};
    if (renderer_->Name() == "iterm") {
      auto box = render::Fit(static_cast<int>(m_.FrameWidth), static_cast<int>(m_.FrameHeight), o_.Cols, o_.Rows,
                             o_.CellW, o_.CellH);
      render::Frame f;
      f.Blob = render::ITermSequence(bytes, box.Cols, box.Rows);
      f.Rows = box.Rows;
      return f;
    }
    const int least = renderer_->Graphics() ? o_.Cols * o_.CellW : o_.Cols;
    auto picture = render::DecodeJPEG(bytes, least, 0);
    if (!picture) return {};
    return renderer_->Render(*picture, o_.Cols, o_.Rows);
  }

  // The whole frame, back at the saved position, as one text; with a
  // status line below it when `status` is given. The text lives until the
  // next drawing: a frame of half blocks is some 100 KB, built in place in
  // the same buffer each time.
  const std::string& Draw(const render::Frame& f, const std::optional<std::string>& status) {
    size_t size = 64 + f.Blob.size() + indent_.size() + (status ? status->size() : 0);
    for (const auto& line : f.Lines) size += line.size() + indent_.size() + 3;
    std::string& out = out_;
    out.clear();
    out.reserve(size);
    out += "\x1b" "8";
    if (!f.Blob.empty()) {
      out += indent_;
      out += f.Blob;
      if (status) out += "\x1b" "8\x1b[" + std::to_string(f.Rows) + "B";
    } else {
      for (const auto& line : f.Lines) {
        out += '\r';
        out += indent_;
        out += line;
        out += "\r\n";
      }
    }
    if (status) out += "\r\x1b[2K" + indent_ + *status;
    return out;
  }

 private:
  const api::Media& m_;
  PlayOptions o_;
  const std::string& strip_;
  const FrameIndex& index_;
  std::unique_ptr<render::Renderer> renderer_;
  std::string indent_;
  std::string out_;
};

// Reserves h rows (and the status row when asked) below the current line
// and saves the top-left position.
std::string reserve(int h) {
  std::string out = "\r";
  for (int i = 0; i < h; ++i) out += "\r\n";
  if (h > 0) out += "\x1b[" + std::to_string(h) + "A";
  return out + "\x1b" "7";
}

// Puts back the cursor and the input mode, and stops the sound, on every
// way out of a playback.
struct Restore {
  std::unique_ptr<term::RawMode> raw;
  std::unique_ptr<Audio>* sound = nullptr;
  ~Restore() {
    term::Write("\x1b[?25h");
    raw.reset();
    if (sound && *sound) (*sound)->Pause();
  }
};

void report(const PlayOptions& o, std::string_view text, double fraction) {
  if (o.Progress) o.Progress(text, fraction);
}

}  // namespace

Result<FrameIndex> ParseIndex(std::string_view json) {
  if (json.size() > kMaxIndexBytes) return Error("this video's index is too large");
  FrameIndex index;
  try {
    auto j = nlohmann::json::parse(json);
    if (!j.is_object()) return Error("this video's index is damaged");
    if (j.contains("fps") && j["fps"].is_number_integer()) index.FPS = j["fps"].get<int64_t>();
    if (j.contains("offsets")) {
      const auto& list = j["offsets"];
      if (!list.is_array()) return Error("this video's index is damaged");
      if (list.size() > kMaxFrames + 1) return Error("this video has too many frames to play");
      index.Offsets.reserve(list.size());
      for (const auto& v : list) {
        if (!v.is_number_integer()) return Error("this video's index is damaged");
        index.Offsets.push_back(v.get<int64_t>());
      }
    }
  } catch (const nlohmann::json::exception&) {
    return Error("this video's index is damaged");
  }
  return index;
}

int FPSOf(int64_t fps) { return fps < 1 ? 12 : static_cast<int>(std::min<int64_t>(fps, 1000)); }

std::string_view CutFrame(std::string_view strip, const FrameIndex& index, size_t i) {
  if (i + 1 >= index.Offsets.size()) return {};
  const int64_t from = index.Offsets[i], to = index.Offsets[i + 1];
  if (from < 0 || to <= from || static_cast<uint64_t>(to) > strip.size()) return {};
  return strip.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

std::string clock(nanoseconds d) {
  int64_t s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 0) s = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

int64_t NextKittyID() { return ++kittyCounter; }

Status Play(const Cache& cache, const api::Client& client, const api::Media& m, const PlayOptions& o) {
  auto loaded = loadStrip(cache, client, m);
  if (!loaded) return loaded.error();
  Strip strip = std::move(*loaded);
  if (strip.index.Offsets.size() < 2) return Error("this video has no frames");
  const int fps = FPSOf(strip.index.FPS);
  const size_t frames = strip.index.Frames();
  report(o, "frames", 0);
  auto bytes = cache.Fetch(client, m.Files.Frames);
  if (!bytes) return bytes.error();
  strip.bytes = std::move(*bytes);

  std::unique_ptr<Audio> sound;
  if (o.Audio && m.Audio && !m.Files.Audio.empty()) {
    report(o, "sound", 0.9);
    if (auto mp3 = cache.Fetch(client, m.Files.Audio)) {
      if (auto started = PlayAudio(std::move(*mp3))) sound = std::move(*started);
    }
  }
  report(o, "", 1);

  Drawer drawer(m, o, strip.bytes, strip.index);
  render::Frame current = drawer.Frame(0);
  const int h = current.Rows;
  Restore restore;
  restore.sound = &sound;
  // Every row ends in "\r\n": output processing would only cost time.
  restore.raw = std::make_unique<term::RawMode>(true);
  term::Write("\x1b[?25l" + reserve(h + 1));

  const nanoseconds length = nanoseconds(static_cast<int64_t>(frames) * 1'000'000'000 / fps);
  const auto start = Clock::now();
  nanoseconds paused_total{0};
  Clock::time_point pause_start{};
  bool paused = false, muted = false;
  // Where the wall clock takes over from a sound that died.
  auto position = [&]() -> nanoseconds {
    if (sound) {
      const nanoseconds p{sound->Position()};
      const bool silent_start = p.count() == 0 && !paused && Clock::now() - start - paused_total > std::chrono::milliseconds(1500);
      if (!silent_start && !sound->Failed()) return p;
      // The sound never started, or broke off: on with the wall clock from here.
      sound->Pause();
      sound.reset();
      if (p.count() > 0) paused_total = std::chrono::duration_cast<nanoseconds>(Clock::now() - start) - p;
    }
    const auto now = paused ? pause_start : Clock::now();
    return std::chrono::duration_cast<nanoseconds>(now - start) - paused_total;
  };
  auto status = [&](nanoseconds at) {
    std::string note;
    if (sound) note = muted ? "  \x1b[2m♪ muted\x1b[0m" : "  ♪";
    return std::string(paused ? "\x1b[33m❚❚\x1b[0m" : "\x1b[32m▶\x1b[0m") + " " + clock(at) + " / " + clock(length) +
           note + "   \x1b[2mspace pause · m mute · q stop\x1b[0m";
  };
  term::Write(drawer.Draw(current, status(nanoseconds{0})));

  term::Keys keys;
  size_t last = 0;
  for (;;) {
    const nanoseconds at = position();
    size_t index = static_cast<size_t>(std::max<int64_t>(0, at.count()) * fps / 1'000'000'000);
    const bool ended = index >= frames || (sound && !sound->Playing() && !paused && length - at < std::chrono::milliseconds(200));
    if (ended) {
      if (index >= frames) index = frames - 1;
      if (index != last) current = drawer.Frame(frames - 1);
      term::Write(drawer.Draw(current, "\x1b[2m■ " + clock(length) + " · /play again to replay\x1b[0m") + "\r\n");
      return Ok();
    }
    if (index != last && !paused) {
      current = drawer.Frame(index);
      term::Write(drawer.Draw(current, status(at)));
      last = index;
    }
    nanoseconds wait = paused ? nanoseconds(std::chrono::milliseconds(100))
                              : nanoseconds(static_cast<int64_t>(index + 1) * 1'000'000'000 / fps) - position();
    if (wait < std::chrono::milliseconds(5)) wait = std::chrono::milliseconds(5);
    auto key = keys.Next(term::KeyInput(), wait);
    if (!key) {
      // Without keys to wait for (input closed), keep the pace all the same.
      if (keys.Why() == term::Input::Closed) std::this_thread::sleep_for(wait);
      continue;
    }
    if (key->Code == term::KeyEscape || key->Code == term::KeyCtrlC ||
        (key->Code == term::KeyRune && (key->Rune == 'q' || key->Rune == 'Q'))) {
      const nanoseconds stopped = position();
      term::Write(drawer.Draw(current, "\x1b[2m■ stopped at " + clock(stopped) + "\x1b[0m") + "\r\n");
      return Ok();
    }
    if (key->Code != term::KeyRune) continue;
    if (key->Rune == ' ') {
      if (!paused) {
        pause_start = Clock::now();
        paused = true;
        if (sound) sound->Pause();
      } else {
        paused_total += std::chrono::duration_cast<nanoseconds>(Clock::now() - pause_start);
        paused = false;
        if (sound) sound->Resume();
      }
      term::Write(drawer.Draw(current, status(position())));
    } else if ((key->Rune == 'm' || key->Rune == 'M') && sound) {
      muted = !muted;
      sound->Mute(muted);
      term::Write(drawer.Draw(current, status(position())));
    }
  }
}

Result<int> Loop(const Cache& cache, const api::Client& client, int loops, const api::Media& m, const PlayOptions& o) {
  auto loaded = loadStrip(cache, client, m);
  if (!loaded) return loaded.error();
  Strip strip = std::move(*loaded);
  if (strip.index.Offsets.size() < 2) return 0;
  const int fps = FPSOf(strip.index.FPS);
  auto bytes = cache.Fetch(client, m.Files.Frames);
  if (!bytes) return bytes.error();
  strip.bytes = std::move(*bytes);

  Drawer drawer(m, o, strip.bytes, strip.index);
  render::Frame first = drawer.Frame(0);
  const int h = first.Rows;
  Restore restore;
  restore.raw = std::make_unique<term::RawMode>(true);
  term::Write("\x1b[?25l" + reserve(h));
  const nanoseconds frame_time{1'000'000'000 / fps};
  term::Keys keys;
  bool stop = false;
  for (int pass = 0; pass < loops && !stop; ++pass) {
    for (size_t i = 0; i < strip.index.Frames() && !stop; ++i) {
      const auto t0 = Clock::now();
      term::Write(drawer.Draw(i == 0 ? first : drawer.Frame(i), std::nullopt));
      nanoseconds wait = frame_time - std::chrono::duration_cast<nanoseconds>(Clock::now() - t0);
      if (wait <= std::chrono::milliseconds(1)) wait = std::chrono::milliseconds(1);
      if (keys.Next(term::KeyInput(), wait)) stop = true;
      // Without a terminal there are no keys to wait for: keep the pace.
      else if (keys.Why() == term::Input::Closed)
        std::this_thread::sleep_for(wait);
    }
  }
  std::string down = h > 0 ? "\x1b" "8\x1b[" + std::to_string(h) + "B\r" : "\x1b" "8\r";
  term::Write(drawer.Draw(first, std::nullopt) + down);
  return h;
}

}  // namespace quoll::media
