// Videos on quoll-server over real HTTP: an upload becomes a frame strip
// whose index cuts it into whole JPEGs, an MP3 at 44100 Hz stereo and the
// right flags; files that are not videos are refused; the GIF catalogue is
// searched and imported; the original comes back byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "base/files.h"
#include "render/image.h"
#include "server/media/media.h"
#include "store/store.h"
#include "support/server.h"

namespace {

using quoll::api::Client;
using quoll::testing::RunProgram;
using quoll::testing::TempDir;
using quoll::testing::TestServer;
namespace fs = std::filesystem;

// Reads the HTTP status out of a server refusal. It returns -1 when the error is not a server
// answer, so a transport failure never matches an expected status such as 422 or 404.
int64_t statusOf(const quoll::Error& e) {
  const auto* s = quoll::api::AsServerError(e);
  return s ? s->Status : -1;
}

// Registers the user with the password "password-" plus the name and stores the session token on
// the client, so later calls are made as that user. A failed registration is recorded as a
// non-fatal failure, and the client is returned without a token.
Client account(const TestServer& server, const std::string& name) {
  Client c(server.url(), "");
  auto s = c.Register(name, "password-" + name, "");
  EXPECT_TRUE(s) << (s ? "" : s.error().text);
  if (s) c.Token = s->Token;
  return c;
}

// A program of PATH by its full name (the test runner does not search PATH).
std::string program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  // Walks the colon-separated entries. i may equal dirs.size() so that an empty entry after a
  // trailing colon is still tried, and j is clamped to the end when no colon is left. For "/a:/b":
  // i=0 gives j=2 and "/a"; i=3 gives j=5 and "/b"; then i=6 ends the loop.
  for (size_t i = 0; i <= dirs.size();) {
    size_t j = std::min(dirs.find(':', i), dirs.size());
    fs::path full = fs::path(dirs.substr(i, j - i)) / name;
    if (access(full.c_str(), X_OK) == 0) return full.string();
    i = j + 1;
  }
  // With no executable match, the bare name goes to execve, which does not search PATH. The run
  // then ends with status 127 from spawn unless such a file lies in the working directory.
  return name;
}

// Makes a file with ffmpeg from lavfi inputs.
fs::path ffmpeg(const fs::path& dir, const std::string& name, const std::vector<std::string>& args) {
  // -nostdin stops ffmpeg from reading the test's standard input, and -v error keeps r.err to real
  // errors. -y overwrites an existing output, which the catalogue test needs because it writes
  // g.gif three times in one directory.
  std::vector<std::string> argv = {program("ffmpeg"), "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The output path goes last. Its extension picks the container unless the arguments name one
  // with -f, as the .mov case does.
  argv.push_back((dir / name).string());
  auto r = RunProgram(argv);
  // This is EXPECT rather than ASSERT because the function returns a value. A failed encode is
  // still reported, and the returned path then fails at upload.
  EXPECT_EQ(r.status, 0) << r.err;
  return dir / name;
}

// Cuts a strip by its index; every piece must be a JPEG of the given size.
void checkStrip(const Client& c, const std::string& strip_address, const std::string& index_address, int frames,
                int fps, int width, int height) {
  SCOPED_TRACE(strip_address);
  auto strip = c.Download(strip_address);
  auto index = c.Download(index_address);
  ASSERT_TRUE(strip && index);
  auto j = nlohmann::json::parse(*index);
  EXPECT_EQ(j["fps"].get<int>(), fps);
  auto offsets = j["offsets"].get<std::vector<int64_t>>();
  // The index holds frames+1 offsets, and frame i is the bytes from offsets[i] to offsets[i+1].
  // Starting at 0 and ending at the strip's size means the pieces cover the strip with no gap or
  // leftover. For 45 frames that is 46 offsets.
  ASSERT_EQ(offsets.size(), static_cast<size_t>(frames) + 1);
  EXPECT_EQ(offsets.front(), 0);
  EXPECT_EQ(offsets.back(), static_cast<int64_t>(strip->size()));
  for (size_t i = 0; i + 1 < offsets.size(); ++i) {
    // Strictly increasing offsets make every piece non-empty, so each substr length below is
    // positive.
    ASSERT_LT(offsets[i], offsets[i + 1]);
    // Each piece is decoded on its own. This proves that every cut falls on a JPEG boundary, not
    // only that the strip as a whole starts with one.
    auto frame = quoll::render::DecodeJPEG(strip->substr(offsets[i], offsets[i + 1] - offsets[i]));
    ASSERT_TRUE(frame) << "frame " << i << ": " << frame.error().text;
    EXPECT_EQ(frame->Width, width);
    EXPECT_EQ(frame->Height, height);
  }
}

TEST(VideosOverHttp, AVideoWithSoundBecomesStripsSoundAndFlags) {
  TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  TempDir dir;
  // 25 fps and 48000 Hz in: the strips come out at 15 fps, the sound at 44100.
  auto file = ffmpeg(dir.path(), "clip.mp4",
                     {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=3", "-f", "lavfi", "-i",
                      "sine=f=440:r=48000:d=3", "-ac", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                      "-shortest"});
  Client alice = account(server, "alice");
  auto m = alice.Upload(file, "a test pattern");
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_EQ(m->Kind, "video");
  EXPECT_EQ(m->Alt, "a test pattern");
  EXPECT_TRUE(m->Audio);
  // HD is expected because the 640-pixel source is at least twice the 320-pixel frame width. The
  // other test shows that a narrower source gets no HD strip.
  EXPECT_TRUE(m->HD);
  EXPECT_FALSE(m->GIF);
  EXPECT_EQ(m->Width, 640);
  EXPECT_EQ(m->Height, 360);
  // The source runs at 25 fps for 3 seconds. The strip rate is 15 fps, so there are 15 × 3 = 45
  // frames.
  EXPECT_EQ(m->FPS, 15);
  EXPECT_EQ(m->Frames, 45);
  EXPECT_DOUBLE_EQ(m->Duration, 3.0);
  // The frame size keeps the 16:9 shape: 640×360 becomes 320×180.
  EXPECT_EQ(m->FrameWidth, 320);
  EXPECT_EQ(m->FrameHeight, 180);
  checkStrip(alice, m->Files.Frames, m->Files.Index, 45, 15, 320, 180);
  // The HD strip has the same 45 frames at 15 fps, at the full source size.
  checkStrip(alice, m->Files.FramesHD, m->Files.IndexHD, 45, 15, 640, 360);

  auto poster = alice.Download(m->Files.Poster);
  ASSERT_TRUE(poster);
  auto size = quoll::render::Measure(*poster);
  ASSERT_TRUE(size);
  // The poster keeps the source width rather than the strip frame width.
  EXPECT_EQ(size->Width, 640);

  auto mp3 = alice.Download(m->Files.Audio);
  ASSERT_TRUE(mp3);
  // WriteFileAtomic gives a false value on success. The sound is written to disk because ffprobe
  // reads from a file.
  ASSERT_FALSE(quoll::WriteFileAtomic(dir.path() / "sound.mp3", *mp3));
  // ffprobe prints codec, sample rate and channels for each stream without a section prefix. The
  // source was mono at 48000 Hz (-ac 1), so the expected line requires both resampling and a
  // second channel.
  auto probe = RunProgram({program("ffprobe"), "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                           "csv=p=0", (dir.path() / "sound.mp3").string()});
  EXPECT_EQ(probe.out, "mp3,44100,2\n");

  auto original = quoll::ReadFile(file);
  // The original comes back byte for byte, and its SHA-256 in hex must equal the hash the upload
  // reported.
  auto back = alice.DownloadMedia(m->ID);
  ASSERT_TRUE(original && back) << (back ? "" : back.error().text);
  EXPECT_EQ(*back, *original);
  EXPECT_EQ(quoll::server::media::Sha256Hex(*back), m->SHA256);
}

TEST(VideosOverHttp, SilentAndGIFAndNarrowSources) {
  TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  TempDir dir;
  Client bob = account(server, "bob");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool gif;
    int fps, frames, width, height;
  } cases[] = {
      // Narrower than twice the frame width: no HD strip.
      {"silent.mov", {"-f", "lavfi", "-i", "testsrc2=s=400x300:r=12:d=2", "-c:v", "mjpeg", "-f", "mov"},
       false, 12, 24, 320, 240},
      {"anim.gif", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=1"}, true, 10, 10, 160, 120},
  };
  // The .mov case runs 400×300 at 12 fps for 2 seconds, giving 24 frames. Its width shrinks to 320
  // and the height to 300×320/400 = 240. The GIF case runs 160×120 at 10 fps for 1 second, giving
  // 10 frames kept at source size because it is already narrower than 320.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = bob.Upload(ffmpeg(dir.path(), c.name, c.args), "");
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->Kind, "video");
    EXPECT_FALSE(m->Audio);
    EXPECT_FALSE(m->HD);
    EXPECT_EQ(m->GIF, c.gif);
    // An absent sound or HD strip shows up as an empty file address, not as a missing field.
    EXPECT_TRUE(m->Files.Audio.empty());
    EXPECT_TRUE(m->Files.FramesHD.empty());
    checkStrip(bob, m->Files.Frames, m->Files.Index, c.frames, c.fps, c.width, c.height);
  }
}

TEST(VideosOverHttp, FilesThatAreNotVideosAreRefused) {
  TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  TempDir dir;
  Client carol = account(server, "carol");
  const std::string unreadable = "that file is not a video we can read : mp4, webm, mov and animated gif are accepted";
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"fake.mp4", std::string("\0\0\0\x18" "ftypisom\0\0\0\0isomiso2", 24) + std::string(4000, 'x'), unreadable},
      {"fake.webm", std::string("\x1a\x45\xdf\xa3") + std::string(4000, '\x01'), unreadable},
      {"notes.txt", "just some words, not a video", ""},
  };
  // The .mp4 and .webm cases are leading bytes followed by filler, and each must be answered with
  // the fixed unreadable message. The text file only has to be refused with 422.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(quoll::WriteFileAtomic(dir.path() / c.name, c.bytes));
    auto m = carol.Upload(dir.path() / c.name, "");
    ASSERT_FALSE(m);
    EXPECT_EQ(statusOf(m.error()), 422);
    if (!c.message.empty()) EXPECT_EQ(m.error().text, c.message);
  }
  // Nothing half-made is left behind.
  for (const auto& e : fs::directory_iterator(server.data() / "media"))
    EXPECT_EQ(e.path().filename().string().rfind("incoming-", 0), std::string::npos) << e.path();
}

TEST(VideosOverHttp, TheGIFCatalogueIsSearchedAndImported) {
  TempDir data;
  {
    // The catalogue is filled through the store directly, before any server runs. st goes out of
    // scope at the end of the block, before the server is started on the same directory.
    auto st = quoll::server::store::Store::Open({data.path(), true, "http://quoll.test"});
    ASSERT_TRUE(st) << st.error().text;
    TempDir dir;
    const char* titles[][2] = {{"Cats chasing a dot", "cats chase"},
                               {"A dog and a cat", "dog friends"},
                               {"Fractal dive", "mandelbrot zoom"}};
    // The ids count up in insertion order, from 4000001 to 4000003. The newest-first listing below
    // therefore expects them reversed.
    int id = 4000001;
    for (auto [title, tags] : titles) {
      auto gif = ffmpeg(dir.path(), "g.gif", {"-f", "lavfi", "-i", "testsrc2=s=96x64:r=8:d=1"});
      auto bytes = quoll::ReadFile(gif);
      ASSERT_TRUE(bytes);
      // AddGIF gives a false value on success.
      ASSERT_FALSE((*st)->AddGIF(std::to_string(id++), title, tags, *bytes));
    }
  }
  // TestServer already passes its own --data. The test relies on this later --data taking effect,
  // since the searches expect the GIFs added above.
  TestServer server({"--data", data.path().string()});
  ASSERT_TRUE(server.ok()) << server.error();
  Client dan = account(server, "dan");

  struct Case {
    const char* words;
    int64_t limit;
    std::vector<std::string> ids;
  } cases[] = {
      {"", 12, {"4000003", "4000002", "4000001"}},  // newest first while none is imported
      {"", 1, {"4000003"}},
      {"CAT", 12, {"4000002", "4000001"}},  // titles and tags, any case
      {"cat chase", 12, {"4000001"}},       // every word must match
      {"zoom", 12, {"4000003"}},
      {"penguin", 12, {}},
  };
  // "CAT" matches "Cats chasing a dot" and "A dog and a cat", listed newest first. In "cat chase"
  // both words must match, and only 4000001 has "chase". A limit of 1 keeps only the first result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    auto gifs = dan.GIFs(c.words, c.limit);
    ASSERT_TRUE(gifs) << gifs.error().text;
    std::vector<std::string> ids;
    for (const auto& g : *gifs) ids.push_back(g.ID);
    EXPECT_EQ(ids, c.ids);
  }

  auto found = dan.GIFs("fractal", 1);
  ASSERT_TRUE(found && found->size() == 1);
  const auto& g = (*found)[0];
  EXPECT_EQ(g.Title, "Fractal dive");
  EXPECT_EQ(g.Width, 96);
  auto file = dan.Download(g.GIF);
  ASSERT_TRUE(file);
  EXPECT_EQ(quoll::server::media::Sniff(*file), quoll::server::media::Kind::GIF);

  // Importing turns the catalogue GIF into the user's own media, which goes through the same video
  // processing as an upload.
  auto m = dan.ImportGIF(g.ID);
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_TRUE(m->GIF);
  EXPECT_FALSE(m->Audio);
  EXPECT_EQ(m->Kind, "video");
  ASSERT_TRUE(m->Source);
  EXPECT_EQ(m->Source->Name, "KLIPY");
  // The GIF is 96×64 at 8 fps for 1 second, giving 8 frames. It is narrower than the 320-pixel
  // frame width, so it keeps its size.
  checkStrip(dan, m->Files.Frames, m->Files.Index, 8, 8, 96, 64);
  // The import counts: trending now starts with it.
  auto trending = dan.GIFs("", 1);
  ASSERT_TRUE(trending && trending->size() == 1);
  EXPECT_EQ((*trending)[0].ID, g.ID);

  // An unknown number, a non-numeric id and a path-like id must all get 404, with no other error.
  for (const char* bad : {"4000999", "12ab", "..%2F..%2Fquoll.db"}) {
    SCOPED_TRACE(bad);
    auto r = dan.ImportGIF(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(statusOf(r.error()), 404);
  }
  // A client without a token is refused with 401 before the id is looked at.
  EXPECT_EQ(statusOf(Client(server.url(), "").ImportGIF(g.ID).error()), 401);
}

}  // namespace
