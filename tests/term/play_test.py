#!/usr/bin/env python3
"""Videos in a pseudo-terminal against quoll-server --demo: /play to the end,
pause, stop and mute keys, a looping GIF, /badapple in ASCII and in half
blocks, and the terminal modes as they were before."""
import io
import os
import re
import time
import unittest

import pexpect

from pty_support import QUOLL, Server, TermTest, quoll_env


def wait_for_demo_media(server, seconds=300):
    """The demo makes its videos in the background; the demonstration video
    comes last."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if server.api("GET", "easter/badapple").get("ok"):
            return
        time.sleep(1)
    raise RuntimeError("the demo videos did not appear in time")


class PlayTest(TermTest):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--demo")
        try:
            wait_for_demo_media(cls.server)
        except Exception:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def open(self, user, label):
        """A shell showing the user's posts; the number of the post whose
        media line reads `label`."""
        os.environ["SDL_AUDIODRIVER"] = "dummy"
        s = self.shell(self.server.url, rows=30, cols=100)
        s.prompt()
        s.run("/user " + user)
        # The profile may fill the first page: page on until the post shows.
        while s.p.expect([re.escape(label) + r"[^\n]*? · /play (\d+)", "q : stop"]) == 1:
            s.p.send(" ")
        n = s.p.match.group(1)
        if s.p.expect_exact(["›  \x1b[K", "q : stop"]) == 1:
            s.p.send("q")
            s.prompt()
        return s, n

    def test_silent_video_ends_with_its_length_and_m_does_nothing(self):
        s, n = self.open("alice", "video 0:02")
        s.run("/play " + n)
        s.p.expect_exact("/ 0:02   ")
        s.p.send("m")
        s.p.expect_exact("■ 0:02 · /play again to replay", timeout=15)
        s.prompt()
        out = s.log.getvalue()
        self.assertNotIn("♪", out)
        self.assertNotIn("muted", out)
        # One write per frame: the cursor went away and came back.
        self.assertIn("\x1b[?25l", out)
        self.assertTrue(out.rstrip().count("\x1b[?25h") >= 1)

    def test_pause_twice_keeps_the_position_and_q_while_paused_says_where(self):
        s, n = self.open("dev_dan", "video 0:04")
        s.run("/play " + n)
        s.p.expect(r"▶\S* 0:01 / 0:04", timeout=10)
        s.p.send(" ")
        s.p.expect(r"❚❚\S* (0:0\d) / 0:04")
        paused_at = s.p.match.group(1)
        time.sleep(1.5)
        s.p.send(" ")
        s.p.expect(r"▶\S* (0:0\d) / 0:04")
        self.assertEqual(s.p.match.group(1), paused_at)
        s.p.send(" ")
        s.p.expect(r"❚❚\S* (0:0\d) / 0:04")
        paused_again = s.p.match.group(1)
        time.sleep(1.2)
        s.p.send("q")
        s.p.expect_exact("■ stopped at " + paused_again)
        s.prompt()

    def test_sound_note_and_mute(self):
        s, n = self.open("farid", "video 0:06")
        s.run("/play " + n)
        s.p.expect_exact("  ♪   ", timeout=10)
        s.p.send("m")
        s.p.expect_exact("♪ muted")
        s.p.send("q")
        s.p.expect_exact("■ stopped at 0:0")
        s.prompt()

    def test_gif_loops_until_a_key_and_leaves_its_first_frame(self):
        s, n = self.open("emma", "GIF")
        start = len(s.log.getvalue())
        s.run("/play " + n)
        # The GIF lasts 2 s: after 4 s it still plays.
        time.sleep(4)
        s.p.expect(pexpect.TIMEOUT, timeout=0.2)  # reads what came so far
        self.assertNotIn("›  \x1b[K", s.log.getvalue()[start:], "the prompt came back")
        s.p.send("x")
        s.prompt()

    def test_terminal_modes_are_the_same_after_playback(self):
        s, n = self.open("alice", "video 0:02")
        s.quit()
        script = 'stty -a; echo ====; "$0" play %s; echo ====; stty -a' % n
        p = pexpect.spawn("/bin/sh", ["-c", script, QUOLL], env=quoll_env(self.home, self.server.url),
                          dimensions=(30, 100), encoding="utf-8", codec_errors="replace", timeout=60)
        log = io.StringIO()
        p.logfile_read = log
        p.expect_exact("/play again to replay")
        p.expect(pexpect.EOF)
        parts = log.getvalue().split("====")
        self.assertEqual(len(parts), 3, log.getvalue())
        self.assertIn("icanon", parts[0])
        self.assertEqual(parts[0].strip(), parts[2].strip())

    def test_video_avatar_loops_twice_before_the_profile(self):
        os.environ["SDL_AUDIODRIVER"] = "dummy"
        avatar = self.server.api("GET", "users/grace")["user"]["avatar"]
        frames = avatar["frames"]
        s = self.shell(self.server.url, rows=30, cols=100)
        s.prompt()
        start = len(s.log.getvalue())
        s.run("/user grace")
        s.p.expect_exact("Grace Kim")
        out = s.log.getvalue()[start:]
        # Every frame is drawn from the saved position: two passes, then the
        # first frame again to stay.
        self.assertEqual(out.count("\x1b8"), 2 * frames + 2, out[-300:])
        s.p.expect_exact("@grace")
        if s.p.expect_exact(["›  \x1b[K", "q : stop"]) == 1:
            s.p.send("q")
            s.prompt()

    def test_badapple_in_ascii_by_default_and_in_half_blocks(self):
        # No driver named: without a sound card the real ones are tried.
        os.environ.pop("SDL_AUDIODRIVER", None)
        for arg, blocks in (("", False), (" blocks", True)):
            with self.subTest(arg=arg):
                s = self.shell(self.server.url, rows=30, cols=100)
                s.prompt()
                s.run("/badapple" + arg)
                s.p.expect_exact("/ 0:30", timeout=20)
                s.p.expect(r"▶\S* 0:01 / 0:30", timeout=10)
                s.p.send("q")
                s.p.expect_exact("■ stopped at 0:0")
                s.prompt()
                out = s.log.getvalue()
                self.assertEqual("▀" in out, blocks)
                # Without a sound card, nothing of the audio libraries shows.
                self.assertNotIn("ALSA", out)
                self.assertNotIn("SDL", out)
                s.quit()


if __name__ == "__main__":
    unittest.main()
