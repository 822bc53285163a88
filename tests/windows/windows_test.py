"""The Windows test program (wintest.exe, built with mingw-w64) under wine:
keys and a password through wine's console in a pseudo-terminal, a
bracketed paste through a pipe, and the font set-up against wine's registry
and a Windows Terminal settings file under LOCALAPPDATA.

With --prefix it only prepares the wine prefix that the tests share."""
import getpass
import glob
import json
import os
import shutil
import subprocess
import sys
import unittest

import pexpect

WINE = os.environ.get("WINE", "wine")
WINTEST = os.environ.get("WINTEST", "")
ICON_FONT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "fonts", "icons.ttf")
FONTS_KEY = r"HKCU\Software\Microsoft\Windows NT\CurrentVersion\Fonts"
FONT_VALUE = "Symbols Nerd Font Mono (TrueType)"


def wine_env(**extra):
    env = dict(os.environ)
    # Headless: no display, no prompts to install Mono or Gecko, no debug noise.
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8", TERM="xterm")
    env.update(extra)
    return env


def prepare_prefix():
    prefix = os.environ["WINEPREFIX"]
    if os.path.exists(os.path.join(prefix, "system.reg")):
        return
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run([WINE, "wineboot", "-i"], env=wine_env(), check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=280)
    # wineboot returns before the prefix is written out.
    subprocess.run([WINE + "server", "-w"], env=wine_env(), timeout=120)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        sys.exit("wineboot did not create the prefix " + prefix)


class Console(unittest.TestCase):
    def spawn(self, mode):
        child = pexpect.spawn(WINE, [WINTEST, mode], env=wine_env(), encoding="utf-8",
                              timeout=30, dimensions=(30, 100))
        self.addCleanup(child.close, force=True)
        # The first start of a wine process in a prefix is slow.
        child.expect(r"mode (0x[0-9a-f]+|none)", timeout=120)
        return child, child.match.group(1)

    def test_keys_in_raw_mode_and_the_mode_restored(self):
        child, mode = self.spawn("keys")
        self.assertNotEqual(mode, "none")
        child.expect(r"raw (0x[0-9a-f]+)")
        raw = int(child.match.group(1), 16)
        self.assertEqual(raw & 0x7, 0, "processed, line and echo input are off")
        cases = [
            ("\x1b[A", "key 7"),           # up
            ("\x1b[H", "key 9"),           # home
            ("\x1b[F", "key 10"),          # end
            ("\x1b[1;5D", "key 11"),       # ctrl+left: word left
            ("\x1bb", "key 11"),           # alt+b: word left
            ("é", "rune U\\+00E9"),
            ("\x03", "key 15"),            # ctrl+c is a key, the program goes on
            ("x", "rune U\\+0078"),
        ]
        for sent, want in cases:
            with self.subTest(sent=repr(sent)):
                child.send(sent)
                child.expect(want)
        # Nothing typed for the reader's three seconds.
        child.expect("timeout", timeout=15)
        child.send("\x04")
        child.expect("key 16")
        child.expect(r"restored (0x[0-9a-f]+)")
        self.assertEqual(child.match.group(1), mode)
        child.expect(pexpect.EOF)

    def test_password_without_echo(self):
        child, mode = self.spawn("password")
        child.expect("Password:")
        child.send("s3cr")
        child.send("\x7f")
        child.send("et\r")
        child.expect(r"got (\d+) characters: (\S*)")
        self.assertEqual((child.match.group(1), child.match.group(2)), ("5", "s3cet"))
        self.assertNotIn("s3c", child.before, "the password was echoed")
        child.expect(r"restored (0x[0-9a-f]+)")
        self.assertEqual(child.match.group(1), mode)

    def test_bracketed_paste_through_a_pipe(self):
        # wine's console drops the paste markers of a terminal, so the paste
        # comes through a pipe: input that is no console is read as it is.
        got = subprocess.run([WINE, WINTEST, "keys"], env=wine_env(),
                             input=b"\x1b[200~a\r\nb\x1b[201~x\x1b[A\x04", capture_output=True,
                             timeout=120)
        lines = got.stdout.decode().splitlines()
        self.assertIn("raw failed: input is not a terminal", lines)
        self.assertEqual([l for l in lines if l.startswith(("paste", "rune", "key"))],
                         ["paste a\\x0d\\x0ab", "rune U+0078", "key 7", "key 16"])


class Fonts(unittest.TestCase):
    def test_font_file_registry_and_windows_terminal(self):
        # wine sets LOCALAPPDATA itself, to the user's folder in the prefix.
        user = getpass.getuser()
        local = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", user, "AppData", "Local")
        local_win = "C:\\users\\" + user + "\\AppData\\Local"
        for made in (("Microsoft", "Windows", "Fonts"), ("Microsoft", "Windows Terminal")):
            shutil.rmtree(os.path.join(local, *made), ignore_errors=True)
            self.addCleanup(shutil.rmtree, os.path.join(local, *made), True)
        settings = os.path.join(local, "Microsoft", "Windows Terminal", "settings.json")
        os.makedirs(os.path.dirname(settings))
        original = ('// This file was initially generated by Windows Terminal\n'
                    '{\n    "profiles": {\n        "defaults": {\n            "fontFace": "Consolas",\n'
                    '        },\n        "list": [{"name": "cmd"}],\n    },\n}\n')
        with open(settings, "w") as f:
            f.write(original)
        env = wine_env()

        def win(path):
            return local_win + "\\" + os.path.relpath(path, local).replace("/", "\\")

        def run():
            got = subprocess.run([WINE, WINTEST, "fonts"], env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=120)
            self.assertEqual(got.returncode, 0, got.stdout.decode() + got.stderr.decode())
            return got.stdout.decode().splitlines()

        lines = run()
        font_win = win(os.path.join(local, "Microsoft", "Windows", "Fonts", "SymbolsNerdFontMono-Regular.ttf"))
        self.assertIn("installed " + font_win, lines)
        with open(os.path.join(local, "Microsoft", "Windows", "Fonts",
                               "SymbolsNerdFontMono-Regular.ttf"), "rb") as f, open(ICON_FONT, "rb") as g:
            self.assertEqual(f.read(), g.read())

        query = subprocess.run([WINE, "reg", "query", FONTS_KEY, "/v", FONT_VALUE], env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        out = query.stdout.decode("utf-8", "replace")
        self.assertEqual(query.returncode, 0, out)
        self.assertIn("REG_SZ", out)
        self.assertIn(font_win, out)

        backups = glob.glob(settings + ".quoll-backup-" + "[0-9]" * 8 + "-" + "[0-9]" * 6)
        self.assertEqual(len(backups), 1, lines)
        self.assertIn("backup " + win(backups[0]), lines)
        with open(backups[0]) as f:
            self.assertEqual(f.read(), original)
        with open(settings) as f:
            edited = json.load(f)
        self.assertEqual(edited["profiles"]["defaults"], {"font": {"face": "Consolas, Symbols Nerd Font Mono"}})
        self.assertEqual(edited["profiles"]["list"], [{"name": "cmd"}])

        # Again: the font is there, the settings name it already.
        lines = run()
        self.assertIn("installed " + font_win, lines)
        self.assertIn("already " + win(settings), lines)


if __name__ == "__main__":
    if "--prefix" in sys.argv:
        prepare_prefix()
        sys.exit(0)
    prepare_prefix()
    unittest.main(verbosity=2)
