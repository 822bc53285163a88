// The demo network's moving pictures, made by ffmpeg from its own sources
// (life, cellauto, mandelbrot, testsrc2, gradients, tunes from aevalsrc):
// video posts with and without sound, GIF posts, a video avatar, the GIF
// catalogue and the demonstration video. The source files are kept in a
// cache directory, so only the first start of a machine makes them.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "demo/demo.h"
#include "server/media/video.h"

namespace quoll::server::demo {
namespace {

namespace fs = std::filesystem;
using store::json;

// Bumped whenever a source below changes, so old cached files are not used.
constexpr const char* kCacheVersion = "demo-media-2";

// The version segment in the path means a new kCacheVersion starts an empty directory. An empty
// path means there is no cache, and then Maker only uses `work`.
fs::path cacheDir() {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return fs::path(x) / "quoll-server" / kCacheVersion;
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".cache" / "quoll-server" / kCacheVersion;
  return {};
}

// An ffmpeg-made file: from the cache, or made (into `work` when there is no
// cache) from lavfi inputs and output options.
class Maker {
 public:
  // Either path may be empty. An empty one is skipped when looking files up.
  Maker(fs::path cache, fs::path work) : cache_(std::move(cache)), work_(std::move(work)) {}

  // A file is found by name alone, with the cache tried before `work`. Changing a source's
  // arguments therefore reuses the old file unless the name or kCacheVersion changes. An empty
  // file counts as missing and is made again.
  Result<std::string> Make(const std::string& name, const std::vector<std::string>& args) {
    for (const auto& dir : {cache_, work_}) {
      if (dir.empty()) continue;
      auto bytes = ReadFile(dir / name);
      if (bytes && !bytes->empty()) return bytes;
    }
    fs::path dir = cache_;
    // MakeDirs returns an error when it fails. In that case the file is made in `work` instead of
    // the cache.
    if (dir.empty() || MakeDirs(dir, 0700)) dir = work_;
    if (auto err = MakeDirs(dir, 0700)) return *err;
    // Made under a temporary name and renamed: a cut run leaves no half file.
    const fs::path tmp = dir / (".making-" + name), out = dir / name;
    // Runs ffmpeg at a lower priority, with no stdin, errors only and overwrite on (-y), so a
    // leftover temporary file does not block the run. The output path has to come last, after the
    // caller's options.
    std::vector<std::string> argv = {"nice", "-n", "10", "ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(tmp.string());
    // The run is given 120 seconds.
    auto status = media::RunProgram(argv, nullptr, std::chrono::seconds(120));
    std::error_code ec;
    // Either the program could not be run or it exited with a non-zero code. Both remove the
    // partial temporary file.
    if (!status) {
      fs::remove(tmp, ec);
      return status.error();
    }
    if (*status != 0) {
      fs::remove(tmp, ec);
      return Error("ffmpeg could not make " + name);
    }
    // The temporary file is in the same directory, so the rename replaces `out` in one step.
    fs::rename(tmp, out, ec);
    if (ec) return Error("could not keep " + name);
    // Returns the bytes read back from the file that was kept, exactly as a cache hit would.
    return ReadFile(out);
  }

 private:
  fs::path cache_, work_;
};

// Each graph becomes its own lavfi input, in order. With two graphs, the first is video input 0
// and the second sound input 1.
std::vector<std::string> lavfi(std::initializer_list<std::string> graphs) {
  std::vector<std::string> out;
  for (const auto& g : graphs) out.insert(out.end(), {"-f", "lavfi", "-i", g});
  return out;
}

// A video file: x264 pictures, AAC sound when there is an audio input.
std::vector<std::string> mp4(std::vector<std::string> in, double seconds, bool sound) {
  // -t caps the length, because sources such as testsrc2 do not end on their own. std::to_string
  // turns 2 into "2.000000". yuv420p is the pixel format most players decode.
  in.insert(in.end(), {"-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                       "yuv420p"});
  // AAC is only requested when the caller says there is a sound input.
  if (sound) in.insert(in.end(), {"-c:a", "aac", "-b:a", "96k"});
  in.insert(in.end(), {"-f", "mp4"});
  return in;
}

// Like mp4(), but the output is GIF and no codec is chosen.
std::vector<std::string> gif(std::vector<std::string> in, double seconds) {
  in.insert(in.end(), {"-t", std::to_string(seconds), "-f", "gif"});
  return in;
}

// A little tune: notes of a scale stepping every `step` seconds.
std::string tune(double seconds, int base, double step) {
  // Commas inside the expression are escaped with a backslash so the filter parser does not split
  // on them. The pitch is base·2^(2k/12) for k = floor(t/step) mod 8, so eight whole-tone steps
  // repeat. Each note decays to 40% before the next starts. For tune(6, 220, 0.25), the note
  // changes every 0.25 s, the pattern repeats every 2 s and the top note is about 494 Hz.
  return "aevalsrc=0.2*sin(2*PI*t*" + std::to_string(base) + "*pow(2\\,floor(mod(t/" + std::to_string(step) +
         "\\,8))*2/12))*(1-0.6*mod(t/" + std::to_string(step) + "\\,1)):s=44100:d=" + std::to_string(seconds);
}

// Overlays a 24×24 square on a 160×120 background for 2 seconds at 10 frames per second.
std::string bouncing(const char* bg, const char* fg, int speed) {
  std::string s = std::to_string(speed);
  // abs(mod(t·v, 272) − 136) goes back and forth between 0 and 136, which is 160 − 24, and the y
  // term goes between 0 and 96, which is 120 − 24. The square therefore bounces inside the frame.
  // The vertical speed is an integer two thirds of v, so 160 gives 106. The result is labelled
  // out0.
  return std::string("color=c=") + bg + ":s=160x120:r=10:d=2[bg];color=c=" + fg +
         ":s=24x24:r=10:d=2[b];[bg][b]overlay=x=abs(mod(t*" + s + "\\,272)-136):y=abs(mod(t*" +
         std::to_string(speed * 2 / 3) + "\\,192)-96)[out0]";
}

// One entry of the GIF catalogue given to AddGIF.
struct CatalogueGIF {
  const char* title;
  // Space-separated words.
  const char* tags;
  std::string graph;
};

// 30 entries that receive ids 4100001 to 4100030 in this order. Their cache names are
// gif-<id>.gif, so inserting or reordering an entry pairs later titles with the old cached files
// unless kCacheVersion changes.
std::vector<CatalogueGIF> catalogue() {
  std::vector<CatalogueGIF> list = {
      {"Cats chasing a yellow dot", "cats chase dot yellow funny", bouncing("navy", "yellow", 160)},
      {"A red ball bouncing", "ball bounce red sport", bouncing("white", "red", 200)},
      {"Ping pong all day", "pong game retro ball", bouncing("black", "white", 240)},
      {"Happy green square", "happy square green dance", bouncing("darkgreen", "lime", 120)},
      {"Excited cat zoomies", "cats zoomies excited fast", bouncing("purple", "orange", 300)},
      {"Game of Life", "life conway cells science", "life=s=160x120:r=10:mold=5:ratio=0.2:life_color=white:death_color=black"},
      {"Green glider party", "life cells party green", "life=s=80x60:r=10:ratio=0.3:life_color=lime:death_color=black,scale=160:120:flags=neighbor"},
      {"Mold that grows on you", "life mold grow science", "life=s=160x120:r=10:mold=20:ratio=0.15:life_color=yellow:mold_color=red"},
      {"Rule 30 waterfall", "cellauto rule30 waterfall science", "cellauto=s=160x120:r=10:rule=30:scroll=1:full=1"},
      {"Rule 110 computing", "cellauto rule110 computer science", "cellauto=s=160x120:r=10:rule=110:full=1"},
      {"Sierpinski rain", "cellauto triangles rain math", "cellauto=s=160x120:r=10:rule=90:full=1"},
      {"Into the Mandelbrot set", "mandelbrot fractal zoom math wow", "mandelbrot=s=160x120:r=10:end_scale=0.5"},
      {"Fractal dive", "mandelbrot fractal deep mind blown", "mandelbrot=s=160x120:r=10:start_x=-0.75:start_y=0.1:end_scale=0.2"},
      {"Test pattern", "testsrc tv test retro", "testsrc2=s=160x120:r=10"},
      {"Technical difficulties", "testsrc oops tv broken sorry", "testsrc=s=160x120:r=10"},
      {"Colour bars forever", "smpte bars tv retro", "smptehdbars=s=160x120:r=10"},
      {"Sunset gradient", "sunset gradient calm orange", "gradients=s=160x120:r=10:speed=0.05:c0=orange:c1=purple"},
      {"Ocean vibes", "ocean gradient calm blue waves", "gradients=s=160x120:r=10:speed=0.08:c0=navy:c1=cyan"},
      {"Forest mood", "forest gradient calm green", "gradients=s=160x120:r=10:speed=0.06:c0=darkgreen:c1=yellow"},
      {"Party lights", "party gradient lights dance", "gradients=s=160x120:r=10:speed=0.3:n=4:c0=red:c1=blue:c2=yellow:c3=lime"},
      {"Plasma swirl", "plasma swirl psychedelic colours",
       "nullsrc=s=160x120:r=10,geq=r=128+127*sin(X/9+T*3):g=128+127*sin(Y/7+T*2):b=128+127*sin((X+Y)/11+T*4)"},
      {"Hypnotic rings", "rings hypnotic trippy",
       "nullsrc=s=160x120:r=10,geq=lum=128+127*sin(hypot(X-80\\,Y-60)/4-T*6):cb=128:cr=128"},
      {"Thumbs up, in stripes", "thumbs up yes ok stripes", "nullsrc=s=160x120:r=10,geq=r=255*gt(mod(X+T*40\\,32)\\,16):g=200:b=60"},
      {"No thanks", "no nope thanks red", "nullsrc=s=160x120:r=10,geq=r=200+55*sin(T*8):g=20:b=20"},
      {"Loading…", "loading wait spinner patience", "nullsrc=s=160x120:r=10,geq=lum=255*lt(mod(atan2(Y-60\\,X-80)+T*6\\,6.283)\\,1):cb=128:cr=128"},
      {"Good morning coffee", "coffee morning warm brown", "gradients=s=160x120:r=10:speed=0.05:c0=#3b2314:c1=#c08040"},
      {"Friday dance", "friday dance party weekend", bouncing("maroon", "cyan", 280)},
      {"Mind the gap", "oops gap fall funny", bouncing("gray", "black", 180)},
      {"Snow falling", "snow winter calm white", "cellauto=s=160x120:r=10:rule=18:scroll=1:full=1"},
      {"Static noise", "noise static tv broken", "nullsrc=s=160x120:r=10,geq=random(1)*255:128:128"},
  };
  return list;
}

int64_t idOf(const std::string& answer, const char* key) { return json::parse(answer)[key]["id"].get<int64_t>(); }

// Gives 0 when the lookup fails, and callers pass that 0 on to Upload or Publish.
int64_t userId(store::Store& st, const char* name) {
  auto r = st.User(0, name);
  return r ? idOf(*r, "user") : 0;
}

}  // namespace

// Each step first checks whether a stop was requested and then answers "stopped" as a value, not
// an error. A failed video post, the avatar or the final video ends the run with that error. A
// failed catalogue GIF does not.
Result<std::string> Media(store::Store& st, const std::filesystem::path& work, std::stop_token stop) {
  Maker make(cacheDir(), work);
  int videos = 0, gifs = 0;
  // Looks the user's id up again by name on every upload.
  auto upload = [&](const char* who, const std::string& bytes) -> Result<int64_t> {
    auto r = st.Upload(userId(st, who), bytes, "");
    if (!r) return r.error();
    return idOf(*r, "media");
  };
  struct VideoPost {
    const char* who;
    const char* text;
    const char* file;
    std::vector<std::string> args;
  };
  // Four MP4s (two of them with sound) and two GIFs. Each is published with its single media id.
  const std::vector<VideoPost> posts = {
      {"alice", "Two seconds of test pattern, no sound: does /play work in your terminal? #terminal", "pattern.mp4",
       mp4(lavfi({"testsrc2=s=320x180:r=12"}), 2, false)},
      {"farid", "New track: a little tune over a cellular automaton. Sound on! #music", "rule30.mp4",
       mp4(lavfi({"cellauto=s=160x90:r=15:rule=30:scroll=1:full=1,scale=480:270:flags=neighbor", tune(6, 220, 0.25)}),
           6, true)},
      {"chloe", "Zooming into the Mandelbrot set with a synth drone. #fractals", "mandelbrot.mp4",
       mp4(lavfi({"mandelbrot=s=640x360:r=15:end_scale=0.3", "sine=f=110:r=44100:d=5"}), 5, true)},
      {"dev_dan", "Conway's Game of Life on my old CRT, silent as it was in 1970. #retrocomputing", "life.mp4",
       mp4(lavfi({"life=s=96x54:r=12:mold=10:ratio=0.15:life_color=#40ff40:death_color=black,scale=480:270:flags="
                  "neighbor"}),
           4, false)},
      {"emma", "The feeder this morning, as a GIF: birds everywhere.", "feeder.gif",
       gif(lavfi({bouncing("skyblue", "brown", 150)}), 2)},
      {"grace", "Every proof, eventually.", "proof.gif", gif(lavfi({"mandelbrot=s=200x150:r=10:end_scale=0.2"}), 2)},
  };
  // Fails as a whole: one post that cannot be made stops the rest, including the avatar and the
  // catalogue.
  for (const auto& p : posts) {
    if (stop.stop_requested()) return std::string("stopped");
    auto bytes = make.Make(p.file, p.args);
    if (!bytes) return bytes.error();
    auto id = upload(p.who, *bytes);
    if (!id) return id.error();
    // `videos` counts GIF posts as well as videos, so a full run reports 6.
    auto r = st.Publish(userId(st, p.who), {{"text", p.text}, {"media", {*id}}});
    if (!r) return r.error();
    ++videos;
  }

  // Grace's profile picture moves.
  if (stop.stop_requested()) return std::string("stopped");
  // The video is made, uploaded under Grace and set as her avatar through UpdateMe.
  auto avatar = make.Make("avatar.mp4", mp4(lavfi({"life=s=64x64:r=10:mold=8:ratio=0.3:life_color=#ffcc00:death_"
                                                   "color=#202040,scale=128:128:flags=neighbor"}),
                                            2, false));
  if (!avatar) return avatar.error();
  auto avatar_id = upload("grace", *avatar);
  if (!avatar_id) return avatar_id.error();
  if (auto r = st.UpdateMe(userId(st, "grace"), {{"avatar", *avatar_id}}); !r) return r.error();

  // The catalogue's ids look like the provider's: seven digits and more.
  int64_t next_id = 4100001;
  // Ids are assigned before the make is tried, so a failed GIF still uses up its id.
  for (const auto& g : catalogue()) {
    if (stop.stop_requested()) return std::string("stopped");
    const std::string id = std::to_string(next_id++);
    // One GIF that this ffmpeg cannot make leaves a gap, not an empty catalogue.
    auto bytes = make.Make("gif-" + id + ".gif", gif(lavfi({g.graph}), 2));
    // `gifs` only counts entries that were both made and added without an error.
    if (bytes && !st.AddGIF(id, g.title, g.tags, *bytes)) ++gifs;
  }

  // Last, so that its presence says that everything above is there.
  if (stop.stop_requested()) return std::string("stopped");
  // A 30-second video with sound, made last. It is uploaded under the quoll account and passed to
  // SetBadApple.
  auto apple = make.Make(
      "badapple.mp4",
      mp4(lavfi({"life=s=80x60:r=15:ratio=0.12:life_color=white:death_color=black,"
                 "scale=320:240:flags=neighbor",
                 tune(30, 196, 0.2)}),
          30, true));
  if (!apple) return apple.error();
  auto apple_id = upload("quoll", *apple);
  if (!apple_id) return apple_id.error();
  if (auto err = st.SetBadApple(*apple_id)) return *err;
  // Reports the number of video and GIF posts and the number of catalogue GIFs added; neither
  // includes what was skipped or failed.
  return std::to_string(videos) + " video and GIF posts, a video avatar, " + std::to_string(gifs) +
         " catalogue GIFs and the demonstration video";
}

}  // namespace quoll::server::demo
