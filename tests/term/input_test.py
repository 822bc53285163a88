#!/usr/bin/env python3
"""Input at its edges in a real pseudo-terminal: typed-ahead lines after a
password, a resize in the middle of a paste, a long paste without brackets,
and suspending and resuming the shell under a job-control shell."""
import os
import signal
import termios
import threading
import time
import unittest

import pexpect

from pty_support import PROMPT_END, QUOLL, TermTest, UNREACHABLE, quoll_env


def modes(fd):
    """(echo, canonical) of the pseudo-terminal."""
    lflag = termios.tcgetattr(fd)[3]
    return bool(lflag & termios.ECHO), bool(lflag & termios.ICANON)


class InputTest(TermTest):
    def test_lines_after_a_password_still_run(self):
        s = self.shell()
        s.prompt()
        s.run("/register @bob")
        s.p.expect_exact("  password (8+ characters) : ")
        # Both answers and the next command arrive in one piece, as a paste would.
        s.p.send("secret123\rsecret456\r/help like\r")
        s.p.expect_exact("the passwords differ")
        s.p.expect_exact("Like a post")
        self.assertNotIn("secret", s.log.getvalue())
        self.assertEqual(s.quit(), 0)

    def test_a_resize_does_not_end_a_paste(self):
        s = self.shell()
        s.prompt()
        s.p.delaybeforesend = None
        # A window being dragged while the paste arrives: size changes come
        # every few milliseconds, well inside the wait for the rest of a paste.
        dragging = threading.Event()
        dragging.set()

        def drag():
            i = 0
            while dragging.is_set():
                s.p.setwinsize(24, 80 + i % 2)
                i += 1
                time.sleep(0.003)

        dragger = threading.Thread(target=drag)
        s.p.send("\x1b[200~/help like\r")
        dragger.start()
        time.sleep(0.1)
        s.p.send("/help fav\r\x1b[201~")
        time.sleep(0.05)
        dragging.clear()
        dragger.join()
        s.line("/help like\u21b5/help fav\u21b5")
        s.p.send("\x15/version\r")
        s.p.expect_exact("0.1.0")
        s.prompt()
        self.assertNotIn("Like a post", s.log.getvalue())
        self.assertEqual(s.quit(), 0)

    def test_a_long_paste_without_brackets_is_drawn_once(self):
        s = self.shell()
        s.prompt()
        before = s.log.getvalue().count(PROMPT_END)
        text = "abcdefghij" * 400
        s.p.send(text)
        # The row ends with the last characters typed and the cursor after them.
        s.p.expect_exact(text[-60:] + "\x1b[K")
        s.p.send("\x15/version\r")
        s.p.expect_exact("0.1.0")
        s.prompt()
        draws = s.log.getvalue().count(PROMPT_END) - before
        self.assertLess(draws, 40, "the row was redrawn for every key")
        self.assertEqual(s.quit(), 0)


class SuspendTest(TermTest):
    def test_suspend_and_resume_under_a_job_control_shell(self):
        env = quoll_env(self.home, UNREACHABLE)
        env["PS1"] = "sh$ "
        sh = pexpect.spawn("bash", ["--norc", "--noprofile", "-i"], env=env, dimensions=(24, 100),
                           encoding="utf-8", codec_errors="replace", timeout=30)
        try:
            sh.expect_exact("sh$ ")
            sh.send(QUOLL + "\r")
            sh.expect_exact(PROMPT_END)
            with open("/proc/%d/task/%d/children" % (sh.pid, sh.pid)) as f:
                pid = int(f.read().split()[0])
            self.assertEqual(modes(sh.child_fd), (False, False))

            os.kill(pid, signal.SIGTSTP)
            # The terminal goes back to the shell as it was: bracketed paste
            # off before the program stops.
            sh.expect_exact("\x1b[?2004l")
            sh.expect("Stopped")
            sh.expect_exact("sh$ ")

            sh.send("fg\r")
            # Back in raw mode with the prompt drawn again.
            sh.expect_exact("\x1b[?2004h")
            sh.expect_exact(PROMPT_END)
            self.assertEqual(modes(sh.child_fd), (False, False))
            sh.send("/help like\r")
            sh.expect_exact("Like a post")
            sh.expect_exact(PROMPT_END)
            sh.send("\x04")
            sh.expect_exact("bye")
            sh.expect_exact("sh$ ")
            sh.send("exit\r")
            sh.expect(pexpect.EOF)
        finally:
            sh.close(force=True)


if __name__ == "__main__":
    unittest.main()
