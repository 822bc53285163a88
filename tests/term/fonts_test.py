#!/usr/bin/env python3
"""/fonts in a pseudo-terminal: the icon font into a temporary
XDG_DATA_HOME, fontconfig told about it, and the icon question."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import pexpect

from pty_support import QUOLL, UNREACHABLE, TermTest, quoll_env

ICON_FONT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "fonts", "icons.ttf")
QUESTION = "Do you see 6 icons above (a heart, two arrows, a star, a lock, an image) ?"


class FontsTest(TermTest):
    def setUp(self):
        super().setUp()
        self.xdg = tempfile.mkdtemp(prefix="quoll-term-xdg-")
        self.addCleanup(shutil.rmtree, self.xdg, True)
        self.env = quoll_env(self.home, UNREACHABLE)
        self.env.update(XDG_DATA_HOME=os.path.join(self.xdg, "data"),
                        XDG_CACHE_HOME=os.path.join(self.xdg, "cache"))
        self.font = os.path.join(self.xdg, "data", "fonts", "SymbolsNerdFontMono-Regular.ttf")

    def fonts(self, *args):
        p = pexpect.spawn(QUOLL, ["fonts", *args], env=self.env, encoding="utf-8",
                          codec_errors="replace", timeout=60, dimensions=(24, 100))
        self.addCleanup(p.close, force=True)
        return p

    def icons_setting(self):
        path = os.path.join(self.home, "config.json")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return json.load(f).get("icons")

    def test_without_arguments_it_explains(self):
        p = self.fonts()
        p.expect_exact("The icons of Quoll are the Material Design Icons of the Nerd Fonts. "
                       "Without them : plain symbols.")
        p.expect_exact("/fonts install puts the « Symbols Nerd Font Mono » font in your fonts "
                       "(no admin rights), then /set icons nerd")
        p.expect(pexpect.EOF)
        self.assertFalse(os.path.exists(self.font))

    def test_install_then_the_icon_question(self):
        before = self.icons_setting()
        p = self.fonts("install")
        p.expect_exact("Font installed : " + self.font)
        # The test line: the Nerd glyphs of like, repost, reply, premium, lock and image.
        p.expect_exact("\U000F02D5   \U000F0547   \U000F0F20   \U000F0AE2   \U000F0341   \U000F0976")
        p.expect_exact("Restart your terminal if the line above shows squares.")
        p.expect_exact(QUESTION)
        p.send("n\r")
        p.expect(pexpect.EOF)
        self.assertEqual(self.icons_setting(), before)
        with open(self.font, "rb") as f, open(ICON_FONT, "rb") as g:
            self.assertEqual(f.read(), g.read())
        # fontconfig knows the font at once, from the cache fc-cache wrote.
        if shutil.which("fc-list"):
            listed = subprocess.run(["fc-list", "Symbols Nerd Font Mono", "file"], env=self.env,
                                    capture_output=True, text=True, timeout=60).stdout
            self.assertIn(self.font, listed)

        p = self.fonts("install")
        p.expect_exact(QUESTION)
        p.send("y\r")
        p.expect_exact("icons = nerd")
        p.expect(pexpect.EOF)
        self.assertEqual(self.icons_setting(), "nerd")


if __name__ == "__main__":
    unittest.main(verbosity=2)
