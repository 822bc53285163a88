"""The screen-full pager of a list under a real pseudo-terminal: the prompt,
its keys, going back a screen and stopping."""
import os
import unittest

import pexpect

from pty_support import Server, TermTest

# Each card of a one-line post takes 8 rows; the list header 4. On a terminal
# of 30 rows a screen holds 28 of them: the header and 3 cards, then 3 cards.
ROWS = 30
CLEAR = "\x1b[2J\x1b[H"


class PagerTest(TermTest):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        token = cls.server.register("writer")
        for i in range(1, 13):
            cls.server.api("POST", "posts", {"text": "post number %d" % i}, token)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def feed(self):
        s = self.shell(self.server.url, rows=ROWS, args=["feed"])
        s.p.expect_exact("space : more")
        return s

    def test_back_reprints_the_previous_screen(self):
        s = self.feed()
        first = s.log.getvalue()
        self.assertIn("[3]", first)
        self.assertNotIn("[4]", first)
        self.assertNotIn("b : back", first)
        s.p.send("b")  # no screen to go back to yet: ignored
        s.p.send(" ")
        s.p.expect_exact("b : back")
        s.p.send(" ")
        s.p.expect_exact("[9]")
        s.p.expect_exact("b : back")
        mark = len(s.log.getvalue())
        s.p.send("b")
        s.p.expect_exact(CLEAR)
        s.p.expect_exact("[4]")
        s.p.expect_exact("b : back")
        self.assertNotIn("[7]", s.log.getvalue()[mark:])
        s.p.send("q")
        s.p.expect(pexpect.EOF)
        s.p.close()
        self.assertEqual(s.p.exitstatus, 0)

    def test_stop_prints_nothing_more(self):
        s = self.feed()
        mark = len(s.log.getvalue())
        s.p.send("q")
        s.p.expect(pexpect.EOF)
        s.p.close()
        rest = s.log.getvalue()[mark:]
        self.assertNotIn("[4]", rest)
        self.assertNotIn("space : more", rest)
        self.assertIn("\x1b[?25h", rest)  # the cursor is shown again
        self.assertEqual(s.p.exitstatus, 0)

    def test_scroll_auto_never_pauses(self):
        os.makedirs(self.home, exist_ok=True)
        with open(os.path.join(self.home, "config.json"), "w") as f:
            f.write('{"scroll":"auto"}')
        s = self.shell(self.server.url, rows=ROWS, args=["feed"])
        s.p.expect(pexpect.EOF)
        s.p.close()
        out = s.log.getvalue()
        self.assertIn("[12]", out)
        self.assertNotIn("space : more", out)


if __name__ == "__main__":
    unittest.main()
