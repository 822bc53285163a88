"""The pager with pictures under the cards, under a real pseudo-terminal: it
stops where the cards' real heights, pictures included, fill the screen."""
import json
import os
import re
import unittest

import pexpect

from pty_support import Server, TermTest

ROWS = 40
CARD = re.compile(r"^ {0,5}\[(\d+)\]")


def card_heights(text):
    """The rows each card takes, by its number: from the line after the
    previous card (or the list header) to the empty line under its rule."""
    lines = text.replace("\r\n", "\n").split("\n")
    start = next(i for i, l in enumerate(lines) if "For You" in l) + 3
    heights, number = {}, None
    for i in range(start, len(lines)):
        m = CARD.match(lines[i])
        if m and number is None:
            number = int(m.group(1))
        if "───" in lines[i] and number is not None:
            heights[number] = i + 2 - start
            start, number = i + 2, None
    return heights


class PicturePagerTest(TermTest):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--demo")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def feed(self, scroll):
        os.makedirs(self.home, exist_ok=True)
        with open(os.path.join(self.home, "config.json"), "w") as f:
            json.dump({"media": "half", "scroll": scroll}, f)
        return self.shell(self.server.url, rows=ROWS, args=["feed"])

    def test_stops_where_the_next_card_with_its_pictures_would_not_fit(self):
        whole = self.feed("auto")
        whole.p.expect(pexpect.EOF, timeout=120)
        heights = card_heights(whole.log.getvalue())
        self.assertGreater(max(heights.values()), 20, "cards with pictures are tall")

        s = self.feed("page")
        s.p.expect_exact("space : more", timeout=120)
        shown = [int(n) for n in re.findall(r"\[(\d+)\]", s.log.getvalue())]
        k = max(shown)
        used = 4 + sum(heights[n] for n in range(1, k + 1))
        self.assertLessEqual(used, ROWS - 2, "the cards shown fit on the screen")
        self.assertGreater(used + heights[k + 1], ROWS - 2, "the next one would not")
        s.p.send(" ")
        s.p.expect_exact("[%d]" % (k + 1))
        s.p.send("q")
        s.p.expect(pexpect.EOF)


if __name__ == "__main__":
    unittest.main()
