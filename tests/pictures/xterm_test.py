"""A real Sixel terminal: `quoll view` of a demo post in `xterm -ti vt340`
under Xvfb, against quoll-server --demo. The screenshot must show the post's
picture where quoll placed it (colour statistics against the source scaled by
ImageMagick) and the alt text on the row under it."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request

from pty_support import QUOLL, Server

COLS, ROWS = 100, 40
CELL_W, CELL_H = 10, 20  # the 10x20 font of xfonts-base


def read_ppm(data):
    """(width, height, rows of (r, g, b) tuples) of a binary PPM."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    w, h = int(fields[1]), int(fields[2])
    px = data[pos + 1:pos + 1 + w * h * 3]
    return w, h, [[tuple(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]


def ppm(argv, stdin=None):
    return read_ppm(subprocess.run(argv, input=stdin, stdout=subprocess.PIPE, check=True, timeout=60).stdout)


def colourful(p):
    return max(p) - min(p) > 60


def grid(rows, x0, y0, w, h, n=4):
    """Mean colours of an n x n grid over a region."""
    out = []
    for gy in range(n):
        for gx in range(n):
            acc, count = [0, 0, 0], 0
            for y in range(y0 + gy * h // n, y0 + (gy + 1) * h // n, 2):
                for x in range(x0 + gx * w // n, x0 + (gx + 1) * w // n, 2):
                    for k in range(3):
                        acc[k] += rows[y][x][k]
                    count += 1
            out.append([a / max(count, 1) for a in acc])
    return out


def distance(a, b):
    return sum(abs(p - q) for u, v in zip(a, b) for p, q in zip(u, v)) / (3 * len(a))


class XtermSixelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("Xvfb", "xterm", "xwd", "convert"):
            if not shutil.which(tool):
                raise AssertionError("%s is missing : scripts/setup installs it" % tool)
        cls.server = Server("--demo")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quoll-xterm-")
        self.procs = []

    def tearDown(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start_display(self):
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1100x900x24", "-nolisten", "tcp"],
                                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        self.assertTrue(number.strip(), "Xvfb did not start")
        return ":" + number.decode().strip()

    def picture_post(self):
        with urllib.request.urlopen(self.server.url + "/api/feed?kind=foryou", timeout=30) as r:
            posts = json.loads(r.read())["posts"]
        for p in posts:
            media = p.get("media") or []
            if len(media) == 1 and media[0]["kind"] == "image" and media[0].get("alt"):
                return p
        self.fail("the demo feed has a post with one picture and its alt text")

    def test_view_draws_the_picture_and_its_alt_text_below(self):
        post = self.picture_post()
        media = post["media"][0]
        display = self.start_display()
        done = os.path.join(self.dir, "done")
        script = os.path.join(self.dir, "view.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\n"$QUOLL_BIN" view p%d\necho $? > "%s"\nsleep 600\n' % (post["id"], done))
        os.chmod(script, 0o755)
        env = {k: v for k, v in os.environ.items()
               if k not in ("TMUX", "STY", "TERM", "TERM_PROGRAM", "KITTY_WINDOW_ID", "LC_TERMINAL", "WT_SESSION",
                            "COLORTERM", "COLUMNS", "LINES")}
        env.update(DISPLAY=display, QUOLL_BIN=QUOLL, QUOLL_HOME=os.path.join(self.dir, "home"),
                   QUOLL_SERVER=self.server.url, LANG="C.UTF-8")
        self.procs.append(subprocess.Popen(
            ["xterm", "-ti", "vt340", "-fn", "10x20", "-geometry", "%dx%d+0+0" % (COLS, ROWS),
             "-xrm", "XTerm*numColorRegisters: 256", "-e", script],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.time() + 180
        while not os.path.exists(done) and time.time() < deadline:
            time.sleep(0.5)
        self.assertTrue(os.path.exists(done), "quoll view did not finish")
        with open(done) as f:
            self.assertEqual(f.read().strip(), "0")

        # The picture: the box of colourful pixels. A busy terminal may still
        # be drawing what it was sent: look again until the box stops growing.
        box, deadline = None, time.time() + 60
        while time.time() < deadline:
            time.sleep(1)
            shot = subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=subprocess.PIPE,
                                  check=True, timeout=60).stdout
            sw, sh, screen = ppm(["convert", "xwd:-", "ppm:-"], shot)
            ys = [y for y in range(sh) if any(colourful(screen[y][x]) for x in range(0, sw, 3))]
            if not ys:
                continue
            y0, y1 = ys[0], ys[-1] + 1
            xs = [x for x in range(sw) if any(colourful(screen[y][x]) for y in range(y0, y1, 3))]
            if box == (xs[0], y0, xs[-1] + 1, y1):
                break
            box = (xs[0], y0, xs[-1] + 1, y1)
        self.assertTrue(box, "no picture on the screen")
        x0, y0, x1, y1 = box
        # /view draws into the terminal less 10 columns and 4 rows, after the
        # nine columns of the margin, on the row after an empty one.
        w = min(COLS - 10, round(CELL_H * ((ROWS - 4) * media["width"] / media["height"]) / CELL_W)) * CELL_W
        h = w * media["height"] // media["width"]
        self.assertAlmostEqual(x1 - x0, w, delta=3)
        self.assertAlmostEqual(y1 - y0, h, delta=3)
        origin_x, origin_y = x0 - 9 * CELL_W, y0 - CELL_H  # the terminal's first cell
        self.assertGreaterEqual(origin_x, 0)
        self.assertLess(origin_x, 10, "the picture starts at column 9")
        self.assertLess(origin_y, 10, "the picture starts on the second row")

        with urllib.request.urlopen(self.server.url + media["files"]["original"], timeout=30) as r:
            source = r.read()
        _, _, scaled = ppm(["convert", "-", "-resize", "%dx%d!" % (x1 - x0, y1 - y0), "ppm:-"], source)
        shown = grid(screen, x0, y0, x1 - x0, y1 - y0)
        own = grid(scaled, 0, 0, x1 - x0, y1 - y0)
        self.assertLess(distance(shown, own), 12, "the picture is the post's")
        flipped = own[::-1]
        self.assertGreater(distance(shown, flipped), distance(shown, own) + 10, "and the right way up")

        # The caption: text on the row under the picture, from column 9, as
        # long as "alt : " and the alt text; nothing written over the picture.
        row = origin_y + -(-(y1 - origin_y) // CELL_H) * CELL_H  # the first text row under the picture
        band = range(row, row + CELL_H)
        inside = range(origin_x + 1, origin_x + COLS * CELL_W)  # not the window's border
        ink = [x for y in band for x in inside if max(screen[y][x]) < 200]
        self.assertTrue(ink, "no caption under the picture")
        self.assertAlmostEqual(min(ink), x0, delta=CELL_W)
        self.assertAlmostEqual(max(ink) - min(ink), len("alt : " + media["alt"]) * CELL_W, delta=2 * CELL_W)
        grey = sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2) if not colourful(screen[y][x])
                   and max(screen[y][x]) - min(screen[y][x]) < 8 and max(screen[y][x]) < 140)
        self.assertLess(grey, (x1 - x0) * (y1 - y0) // 4 // 50, "no text drawn over the picture")


if __name__ == "__main__":
    unittest.main()
