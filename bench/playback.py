#!/usr/bin/env python3
"""Whole-process playback benchmarks, each program in a pseudo-terminal of
170x50 against a quoll-server of its own on a loopback port:

1. the demonstration video (/badapple, 30 s) in half blocks: frames drawn
   against frames due;
2. a 60 s video with sound in half blocks, with SDL's disk audio driver:
   frames drawn against frames due, and for every drawing the gap between
   the frame put on screen and the sound being played at that moment;
3. one 10 s clip at 160x45 half blocks played by quoll and by timg: the
   CPU time (user + sys) of each whole process, medians of several runs.

The sound position is measured from outside quoll. SDL's disk driver writes
each buffer to a file as it takes it and then waits for the buffer's
duration, so the buffer written last is the one playing: at a moment t
between two writes the sound played is (bytes written - one buffer +
the part of the buffer's time gone since the write), counted from the
first buffer that carries the sound track. Runs of exact silence inside
the track (the device starved) do not count as sound.

The frame on screen is read from the picture itself: the clip carries the
number of each frame as ten black or white bars along its top, which the
script reads back from the colours of the half-block cells.

Usage: bench/playback.py BUILD_DIR [--runs N] [--only badapple,drift,cpu]"""
import argparse
import bisect
import fcntl
import json
import os
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import urllib.request
import uuid

COLS, ROWS = 170, 50
BAR_BITS = 10          # bits of the frame number drawn along the top
BAR_HEIGHT = 36        # pixels of the bars, of 180
BYTES_PER_SECOND = 176400
BUFFER_BYTES = 4096 * 4  # SDL's buffer: 80 ms rounded to a power of two in samples, 4 bytes each
support = None  # tests/term/pty_support, once the build is known


# ---------------------------------------------------------------------------
# The server and the clips

def wait_for_demo(server):
    """The demo makes its media in the background, the demonstration video
    last; nothing is measured while that runs."""
    deadline = time.time() + 600
    while time.time() < deadline:
        answer = server.api("GET", "easter/badapple")
        if answer.get("ok"):
            return answer["media"]
        time.sleep(1)
    sys.exit("the demonstration video did not appear")


def post_video(server, token, path, text):
    """Uploads a video and publishes a post with it: the post's id and the
    media record."""
    boundary = uuid.uuid4().hex
    with open(path, "rb") as f:
        video = f.read()
    data = (("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"clip.mp4\"\r\n"
             "Content-Type: video/mp4\r\n\r\n" % boundary).encode() + video + ("\r\n--%s--\r\n" % boundary).encode())
    req = urllib.request.Request(server.url + "/api/media", method="POST", data=data)
    req.add_header("Content-Type", "multipart/form-data; boundary=" + boundary)
    req.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(req, timeout=300) as r:
        media = json.loads(r.read())["media"]
    post = server.api("POST", "posts", {"text": text, "media": [media["id"]]}, token)
    if not post.get("ok"):
        sys.exit("the post was refused: %s" % post)
    return post["post"]["id"], media


def make_clip(path, seconds, sound):
    """A 320x180 clip at 15 frames a second (the strip's own rate, so every
    frame of the clip is a frame of the strip): ffmpeg's testsrc2 with the
    frame number in bars along the top, and a tune when asked."""
    boxes = ",".join("drawbox=x=%d:y=0:w=32:h=%d:color=white:t=fill:enable='mod(floor(n/%d),2)'"
                     % (32 * k, BAR_HEIGHT, 1 << k) for k in range(BAR_BITS))
    args = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=15:d=%d" % seconds]
    if sound:
        args += ["-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*t*(330+110*mod(floor(2*t)\\,4))):s=44100:d=%d" % seconds]
    args += ["-vf", "drawbox=x=0:y=0:w=320:h=%d:color=black:t=fill,%s" % (BAR_HEIGHT, boxes),
             "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"]
    args += ["-c:a", "aac", "-shortest"] if sound else ["-an"]
    subprocess.run(args + [path], check=True)


# ---------------------------------------------------------------------------
# A program in a pseudo-terminal, every output chunk timestamped

class Run:
    def __init__(self):
        self.chunks = []   # (monotonic time, bytes)
        self.sizes = []    # (monotonic time, size of the watched file) at each change
        self.cpu = 0.0     # user + sys seconds of the process
        self.status = None

    def output(self):
        return b"".join(c for _, c in self.chunks)

    def time_of(self, offset):
        """When the byte at `offset` of the output arrived."""
        at = 0
        for t, c in self.chunks:
            at += len(c)
            if offset < at:
                return t
        return self.chunks[-1][0]


def run_in_pty(argv, env, watch=None, timeout=300):
    """Runs argv in a pseudo-terminal of COLS x ROWS until it exits; with
    `watch`, the size of that file is noted at every change."""
    pid, fd = os.forkpty()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    run = Run()
    last = -1
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.001 if watch else 0.05)
        now = time.monotonic()
        if watch:
            try:
                size = os.stat(watch).st_size
            except FileNotFoundError:
                size = -1
            if size != last:
                run.sizes.append((now, size))
                last = size
        if ready:
            try:
                data = os.read(fd, 1 << 16)
            except OSError:
                break
            if not data:
                break
            run.chunks.append((now, data))
    else:
        os.kill(pid, 9)
    _, status, usage = os.wait4(pid, 0)
    os.close(fd)
    run.status = status
    run.cpu = usage.ru_utime + usage.ru_stime
    run.user, run.sys = usage.ru_utime, usage.ru_stime
    return run


def quoll_env(home, url, audio_file=None):
    """The terminal tests' environment, in colour as a terminal of today
    shows it, with SDL's disk audio driver."""
    env = support.quoll_env(home, url)
    env.pop("NO_COLOR")
    env.update(COLORTERM="truecolor", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio_file or "/dev/null")
    return env


# ---------------------------------------------------------------------------
# Reading the drawings back

TOKEN = re.compile(rb"\x1b\[([0-9;]*)([mC])|\r|\xe2\x96\x80|.", re.S)


class Screen:
    """The rows of a playback's picture as a terminal shows them: the
    (top, bottom) colours of each half-block cell by column. Playback draws
    whole rows first, then only the cells that changed."""

    def __init__(self):
        self.rows = {}

    def draw(self, body):
        """Applies the rows part of a drawing (after ESC 8, before the status)."""
        parts = body.split(b"\r\n")
        self.height = len(parts) - 1 if parts and not parts[-1].strip(b"\r") else len(parts)
        for r, part in enumerate(parts):
            row = self.rows.setdefault(r, {})
            col = 0
            fg = bg = (0, 0, 0)
            for m in TOKEN.finditer(part):
                t = m.group(0)
                if m.group(2) == b"C":
                    col += int(m.group(1) or b"1")
                elif m.group(2) == b"m":
                    p = [int(x) for x in m.group(1).split(b";")] if m.group(1) else [0]
                    while p:
                        if p[:2] == [38, 2]:
                            fg, p = tuple(p[2:5]), p[5:]
                        elif p[:2] == [48, 2]:
                            bg, p = tuple(p[2:5]), p[5:]
                        else:
                            if p[0] == 0:
                                fg = bg = (0, 0, 0)
                            p = p[1:]
                elif t == b"\r":
                    col = 0
                elif t == UPPER_HALF:
                    row[col] = (fg, bg)
                    col += 1
                else:
                    if t != b" " or col in row:
                        row[col] = (bg, bg)
                    col += 1

    def frame_number(self):
        """The frame number the bars along the top of the picture carry."""
        row = self.rows.get(max(0, self.height * BAR_HEIGHT // 180 // 2), {})
        cols = sorted(c for c, cell in row.items())
        if len(cols) < BAR_BITS:
            return None
        left, width = cols[0], cols[-1] - cols[0] + 1
        n = 0
        for k in range(BAR_BITS):
            r, g, b = row.get(left + int((k + 0.5) * width / BAR_BITS), ((0, 0, 0), None))[0]
            if r + g + b > 3 * 128:
                n |= 1 << k
        return n


UPPER_HALF = "▀".encode()


def drawings(run):
    """Every drawing of a playback: (time its last byte arrived, frame
    number on screen after it, the status text)."""
    out = run.output()
    starts = [m.start() for m in re.finditer(rb"\x1b8", out)]
    screen = Screen()
    result = []
    for i, s in enumerate(starts):
        end = starts[i + 1] if i + 1 < len(starts) else len(out)
        body = out[s + 2:end]
        status_at = body.rfind(b"\r\x1b[2K")
        if status_at < 0:
            continue
        screen.draw(body[:status_at])
        status = body[status_at:].decode("utf-8", "replace")
        result.append((run.time_of(end - 1), screen.frame_number(), status))
    return result


# ---------------------------------------------------------------------------
# The sound played, from the disk driver's file

class Sound:
    def __init__(self, path, sizes):
        with open(path, "rb") as f:
            pcm = f.read()
        # The driver writes through a stdio buffer: a file that grew at all
        # has had its next buffer written, of which some bytes may still
        # wait in the stdio buffer. The moment of each buffer's write.
        self.writes = []
        for t, size in sizes:
            whole = -(-size // BUFFER_BYTES) * BUFFER_BYTES
            if size > 0 and (not self.writes or whole > self.writes[-1][1]):
                self.writes.append((t, whole))
        self.times = [t for t, _ in self.writes]
        # The track starts with the first buffer that carries sound; the
        # device wrote silence while it waited for it.
        first = (len(pcm) - len(pcm.lstrip(b"\0"))) // 4 * 4
        if first >= len(pcm):
            sys.exit("no sound reached the audio file")
        self.start = first // BUFFER_BYTES * BUFFER_BYTES
        # The end of the sound, and runs of silence inside it (the device
        # had nothing to play) of 64 samples or more.
        self.end = (len(pcm.rstrip(b"\0")) + 3) // 4 * 4
        self.gaps = []
        at = first
        while True:
            j = pcm.find(b"\0" * 256, at, self.end)
            if j < 0:
                break
            j = (j + 3) // 4 * 4
            k = j
            while k < self.end and pcm[k:k + 4] == b"\0\0\0\0":
                k += 4
            if k - j >= 256:
                self.gaps.append((j, k))
            at = k + 4

    def content(self, offset):
        """Seconds of the track in the first `offset` bytes of the file."""
        b = min(offset, self.end) - self.start
        for g0, g1 in self.gaps:
            if offset > g0:
                b -= min(offset, g1) - g0
        return max(0, b) / BYTES_PER_SECOND

    def at(self, t):
        """Seconds of the track played at the moment t."""
        prev = bisect.bisect_right(self.times, t) - 1
        if prev < 0:
            return 0.0
        w, s = self.writes[prev]
        span = self.writes[prev + 1][0] - w if prev + 1 < len(self.writes) else BUFFER_BYTES / BYTES_PER_SECOND
        played = s - BUFFER_BYTES + BUFFER_BYTES * min(1.0, (t - w) / span)
        return self.content(int(played))


# ---------------------------------------------------------------------------

def play_post(build, server, post, home, audio_file=None):
    quoll = os.path.abspath(os.path.join(build, "src", "quoll"))
    env = quoll_env(home, server.url, audio_file)
    subprocess.run([quoll, "set", "media", "half"], env=env, stdout=subprocess.DEVNULL, check=True)
    return run_in_pty([quoll, "play", "#%d" % post], env, watch=audio_file)


def bench_badapple(build, server, work, media):
    quoll = os.path.abspath(os.path.join(build, "src", "quoll"))
    env = quoll_env(os.path.join(work, "home-badapple"), server.url)
    env.pop("COLORTERM")
    run = run_in_pty([quoll, "badapple", "blocks"], env)
    due = media["frames"]
    # Each drawing starts at the saved position; the end status is one more.
    drawn = run.output().count(b"\x1b8") - 1
    print(f"badapple blocks 160x45: {drawn} frames drawn of {due} due ({media['fps']} fps), "
          f"quoll CPU {run.cpu:.2f} s for {due / media['fps']:.0f} s of video")


def bench_drift(build, server, work, token):
    clip = os.path.join(work, "sound60.mp4")
    make_clip(clip, 60, sound=True)
    post, media = post_video(server, token, clip, "a minute with sound")
    fps, due = media["fps"], media["frames"]
    audio = os.path.join(work, "sound60.pcm")
    run = play_post(build, server, post, os.path.join(work, "home-drift"), audio)
    sound = Sound(audio, run.sizes)
    every = drawings(run)
    shown = [(t, n) for t, n, st in every if "space pause" in st]
    # The end status shows the last frame too.
    ended = [n for _, n, st in every if "play again" in st]
    frames = [n for _, n in shown] + ended
    unreadable = sum(1 for n in frames if n is None)
    drawn = len({n for n in frames if n is not None})
    frame_time = 1.0 / fps
    # The gap: the sound played when a frame reached the screen less the
    # frame's own time. Within [0, frame time) the frame is the right one.
    # Frame 0 is drawn before the sound starts.
    gaps = [(n, sound.at(t) - n / fps) for t, n in shown if n]
    values = [g for _, g in gaps]
    worst = max(values, key=abs)
    outside = [(n, g) for n, g in gaps if not 0 <= g < frame_time]
    p99 = sorted(abs(g) for g in values)[int(0.99 * (len(values) - 1))]
    print(f"60 s with sound, half blocks 160x45, disk audio: {drawn} frames drawn of {due} due ({fps} fps)"
          + (f", {unreadable} unreadable" if unreadable else "")
          + f"; gap sound - picture: median {statistics.median(values) * 1000:+.1f} ms, 99% within "
          f"{p99 * 1000:.1f} ms, largest {worst * 1000:+.1f} ms (frame time {frame_time * 1000:.1f} ms); "
          f"{len(outside)} of {len(gaps)} drawings outside their frame's time"
          + (f"; {len(sound.gaps)} starved stretches in the sound" if sound.gaps else "")
          + f"; quoll CPU {run.cpu:.2f} s")
    if os.environ.get("BENCH_VERBOSE"):
        spans = [b[0] - a[0] for a, b in zip(sound.writes, sound.writes[1:])]
        print("  disk driver: %d buffers written, one every %.1f ms (median)"
              % (len(sound.writes), statistics.median(spans) * 1000))
        print("  frames not drawn:", sorted(set(range(due)) - set(frames)))
        print("  outside (frame, gap ms):", [(n, round(g * 1000, 1)) for n, g in outside])


def bench_cpu(build, server, work, token, runs):
    clip = os.path.join(work, "clip10.mp4")
    make_clip(clip, 10, sound=False)
    post, media = post_video(server, token, clip, "ten seconds")
    timg = shutil.which("timg")
    quoll_cpu, timg_cpu = [], []
    for i in range(runs):
        r = play_post(build, server, post, os.path.join(work, "home-cpu"))
        if r.status != 0:
            sys.exit("quoll play failed: %r" % r.output()[-400:])
        quoll_cpu.append(r.cpu)
        if timg:
            env = quoll_env(os.path.join(work, "home-cpu"), server.url)
            r = run_in_pty([timg, "-V", "-ph", "-g160x45", clip], env)
            timg_cpu.append(r.cpu)
    q = statistics.median(quoll_cpu)
    line = (f"10 s clip 320x180 at {media['fps']} fps, 160x45 half blocks, median of {runs}: "
            f"quoll {q * 1000:.0f} ms CPU")
    if timg_cpu:
        t = statistics.median(timg_cpu)
        line += f", timg {t * 1000:.0f} ms CPU, quoll/timg {q / t:.2f}"
    else:
        line += " (timg is not installed)"
    print(line)
    print("  (quoll plays the frame strip the server cut from the upload, decoding one JPEG per frame; "
          "timg decodes the H.264 file itself)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", default="badapple,drift,cpu")
    a = ap.parse_args()
    only = set(a.only.split(","))
    work = tempfile.mkdtemp(prefix="quoll-playback-")
    # The terminal tests' server: its own data directory on a free port.
    os.environ["QUOLL_SERVER_BIN"] = os.path.join(a.build, "server", "quoll-server")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "term"))
    global support
    import pty_support as support
    server = support.Server("--demo")
    try:
        media = wait_for_demo(server)
        token = server.register("bench")
        if "badapple" in only:
            bench_badapple(a.build, server, work, media)
        if "drift" in only:
            bench_drift(a.build, server, work, token)
        if "cpu" in only:
            bench_cpu(a.build, server, work, token, a.runs)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
