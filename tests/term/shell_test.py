#!/usr/bin/env python3
"""The interactive shell and its line editor in a real pseudo-terminal."""
import os
import signal
import termios
import time
import unittest

import pexpect

from pty_support import TermTest


def modes(shell):
    """(echo, canonical) of the pseudo-terminal as the program left it."""
    lflag = termios.tcgetattr(shell.p.child_fd)[3]
    return bool(lflag & termios.ECHO), bool(lflag & termios.ICANON)


class ShellTest(TermTest):
    def test_banner_greeting_and_ctrl_d(self):
        s = self.shell()
        s.p.expect_exact(r"  \/___/_/  \/_____/  \/_____/  \/_____/  \/_____/")
        s.p.expect_exact("/  a social network for your terminal · v0.1.0")
        s.p.expect_exact("Welcome !")
        s.p.expect_exact("/register to join, /login if you have an account, or just /feed to look around")
        s.p.expect_exact(" / \x1b[1mquoll\x1b[22m  ›  ")
        self.assertEqual(s.quit(), 0)

    def test_ctrl_c_gives_a_fresh_prompt(self):
        s = self.shell()
        s.prompt()
        s.p.send("abc")
        s.line("abc")
        s.p.send("\x03")
        s.p.expect_exact("^C\r")
        s.line("")
        s.p.send("\x03")
        s.p.expect_exact("^C\r")
        s.run("/help like")
        s.p.expect_exact("Like a post")
        self.assertTrue(s.p.isalive())
        self.assertEqual(s.quit(), 0)
        self.assertEqual(self.history_file(), "/help like\n")

    def test_history_recall_saved_line_duplicates_and_file(self):
        with open(os.path.join(self.home, "history"), "w") as f:
            f.write("/help trends\n")
        s = self.shell()
        for line, shows in (("/help like", "Like a post"), ("/help like", "Like a post"), ("/help fav", "Like a post")):
            s.prompt()
            s.run(line)
            s.p.expect_exact(shows)
        s.prompt()
        s.p.send("/he")
        s.line("/he")
        for key, shows in (("A", "/help fav"), ("A", "/help like"), ("A", "/help trends"), ("A", "/help trends"),
                           ("B", "/help like"), ("B", "/help fav"), ("B", "/he")):
            s.p.send("\x1b[" + key)
            s.line(shows)
        s.p.send("\x15")
        s.line("")
        self.assertEqual(s.quit(), 0)
        self.assertEqual(self.history_file(), "/help trends\n/help like\n/help fav\n")

        again = self.shell()
        again.prompt()
        again.p.send("\x1b[A")
        again.line("/help fav")
        again.p.send("\x15")
        self.assertEqual(again.quit(), 0)

    def test_completion(self):
        s = self.shell()
        s.prompt()
        s.p.send("/fo\t")
        s.p.expect_exact("\x1b[2m/follow  /followers  /following  /follows  /fonts\x1b[0m\r")
        s.line("/fo")
        s.p.send("l\t")
        s.line("/follow")
        s.p.send("\t")
        s.p.expect_exact("\x1b[2m/follow  /followers  /following  /follows\x1b[0m\r")
        s.line("/follow")
        s.p.send("\x15/fe\t")
        s.line("/feed ")
        s.p.send("\x15/set me\t")
        s.line("/set media ")
        s.p.send("\x15\t")
        s.p.expect_exact("\x1b[2marchive  attach  back  boost  boosts  clear")
        s.p.send("\x15/bad\t")
        s.line("/bad")
        s.p.send("\x15")
        self.assertEqual(s.quit(), 0)

    def test_paste_of_several_lines_is_one_line(self):
        s = self.shell()
        s.prompt()
        s.p.send("\x1b[200~/help like\r\n/help fav\x1b[201~")
        s.line("/help like\u21b5/help fav")
        s.p.send("\r")
        s.p.expect_exact('unknown command "like\\n/help"')
        self.assertEqual(s.quit(), 0)
        self.assertEqual(self.history_file(), "/help like\\n/help fav\n")

    def test_lines_sent_at_once_run_one_after_the_other(self):
        s = self.shell()
        s.prompt()
        s.p.send("/help like\r/help follow\r")
        s.p.expect_exact("Like a post")
        s.p.expect_exact("Follow someone")
        self.assertEqual(s.quit(), 0)

    def test_help_footer_only_in_the_shell(self):
        s = self.shell()
        s.prompt()
        s.run("/help")
        s.p.expect_exact("    /feed [following]" + " " * 18 + "Your feed")
        s.p.expect_exact("Tab completes, ↑ ↓ browse the history, Ctrl+D or /quit leaves")
        s.prompt()
        s.run("/quit")
        s.p.expect_exact("bye")
        s.p.expect(pexpect.EOF)
        s.p.close()
        self.assertEqual(s.p.exitstatus, 0)

    def test_a_new_width_redraws_the_line(self):
        s = self.shell(cols=100)
        s.prompt()
        s.p.send("/post " + "x" * 54)
        s.line("/post " + "x" * 54)
        s.p.setwinsize(24, 40)
        # 40 columns less the prompt's 13, one kept free and one for the cursor.
        s.line("x" * 25)
        s.p.send("\x15")
        s.line("")
        self.assertEqual(s.quit(), 0)

    def test_version_with_the_server_down(self):
        s = self.shell()
        s.prompt()
        s.run("/version")
        s.p.expect_exact("  \x1b[1mquoll\x1b[22m 0.1.0")
        s.p.expect_exact("  server http://127.0.0.1:1 unreachable")
        s.p.expect_exact("  terminal xterm-256color · graphics none · truecolor true · cell ")
        s.p.expect_exact("  media half")
        s.prompt()
        self.assertEqual(s.quit(), 0)

    def test_end_of_input_says_bye_and_exits_0(self):
        # The terminal goes away under the program; with hang-ups ignored it
        # sees the end of its input.
        s = self.shell(preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        s.prompt()
        pid = s.p.pid
        os.close(s.p.child_fd)
        self.shells.remove(s)
        deadline = time.time() + 20
        while time.time() < deadline:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
            self.fail("quoll kept running after its input ended")
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(os.WEXITSTATUS(status), 0)

    def test_terminal_modes_come_back(self):
        s = self.shell()
        s.prompt()
        self.assertEqual(modes(s), (False, False))  # raw at the prompt
        s.p.send("\x04")
        s.p.expect_exact("\x1b[?2004l")
        s.p.expect(pexpect.EOF)
        self.assertEqual(modes(s), (True, True))
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig):
                s = self.shell()
                s.prompt()
                s.p.expect_exact("\x1b[K")
                self.assertEqual(modes(s), (False, False))
                os.kill(s.p.pid, sig)
                s.p.expect_exact("\x1b[?2004l")
                s.p.expect(pexpect.EOF)
                self.assertEqual(modes(s), (True, True))
                s.p.close()
                self.assertEqual(s.p.signalstatus, sig)


if __name__ == "__main__":
    unittest.main(verbosity=2)
