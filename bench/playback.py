#!/usr/bin/env python3
"""Whole playback of the demo server's 30 s demonstration video in half
blocks, in a pseudo-terminal, with SDL's disk audio driver: frames drawn
against frames due, and the CPU time of the quoll process.

Usage: bench/playback.py BUILD_DIR   (a build with quoll and quoll-server)"""
import json
import os
import resource
import sys
import tempfile
import time
import urllib.request

import pexpect

build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
quoll = os.path.join(build, "src", "quoll")
server_bin = os.path.join(build, "server", "quoll-server")
work = tempfile.mkdtemp(prefix="quoll-playback-")
server = pexpect.spawn(server_bin, ["--listen", "127.0.0.1:0", "--data", os.path.join(work, "data"), "--demo"],
                       encoding="utf-8", timeout=120)
server.expect(r"listening on (\S+)")
url = server.match.group(1)
deadline = time.time() + 300
media = None
while time.time() < deadline:
    try:
        with urllib.request.urlopen(url + "/api/easter/badapple", timeout=10) as r:
            media = json.loads(r.read())["media"]
            break
    except Exception:
        time.sleep(1)
if not media:
    sys.exit("the demonstration video did not appear")

env = dict(os.environ, QUOLL_HOME=os.path.join(work, "home"), QUOLL_SERVER=url, TERM="xterm-256color", TMUX="1",
           SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null", LANG="C.UTF-8")
before = resource.getrusage(resource.RUSAGE_CHILDREN)
p = pexpect.spawn(quoll, ["badapple", "blocks"], env=env, dimensions=(50, 170), encoding="utf-8",
                  codec_errors="replace", timeout=120)
out = []
while True:
    try:
        out.append(p.read_nonblocking(1 << 16, timeout=60))
    except pexpect.EOF:
        break
p.close()
after = resource.getrusage(resource.RUSAGE_CHILDREN)
server.terminate(force=True)
text = "".join(out)
due = media["frames"]
# Each drawing starts at the saved position; the first and the end status are drawings too.
drawn = text.count("\x1b8") - 1
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
print(f"badapple blocks 160x45: {drawn} frames drawn of {due} due ({media['fps']} fps), "
      f"quoll CPU {cpu:.2f} s for {due / media['fps']:.0f} s of video")
