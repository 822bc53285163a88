#!/usr/bin/env python3
"""Accounts, the unread prompt and the pager, in a pseudo-terminal against a
quoll-server of the test's own."""
import json
import os
import shutil
import subprocess
import tempfile
import termios
import unittest

import pexpect

from pty_support import QUOLL, Server, TermTest, quoll_env

PASSWORD = "correct horse"


class AccountTest(TermTest):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def user(self, name):
        answer = self.server.api("GET", "users/" + name)
        return answer.get("user") if answer.get("ok") else None

    def register(self, s, name, display=None, password=PASSWORD, again=PASSWORD):
        """Registers in the shell; with `display`, answers the name question too."""
        s.run("/register " + name)
        s.p.expect_exact("  password (8+ characters) : ")
        s.p.send(password + "\r")
        s.p.expect_exact("  again : ")
        s.p.send(again + "\r")
        if display is not None:
            s.p.expect_exact("(Enter : %s) : " % name.lstrip("@").lower())
            s.p.send(display + "\r")
            s.p.expect_exact("Welcome to Quoll")

    def config(self):
        with open(os.path.join(self.home, "config.json")) as f:
            return json.load(f)

    def test_register_profile_status_password_logout_login(self):
        url = self.server.url
        s = self.shell(url)
        s.prompt()
        self.register(s, "@Alice", "Alice Liddell")
        s.p.expect_exact(", \x1b[1mAlice Liddell\x1b[22m @alice")
        s.p.expect_exact("Next : /feed to look around, /post hello #introductions, /help for everything")
        s.p.expect_exact(" / \x1b[1m@alice\x1b[22m  ›  ")
        self.assertNotIn(PASSWORD, s.log.getvalue())
        self.assertEqual(self.config()["username"], "alice")

        steps = [
            ("/status reading :smile:", "Status set for 24 h : reading \U0001F604"),
            ("/mood off", "Status cleared"),
            ("/edit name Alice L", "Profile updated"),
            ("/bio I like tea", "Profile updated"),
            ("/edit color Violet", "Profile updated"),
            ("/edit link https://example.org", "Profile updated"),
            ("/edit accent blue", "accent : pink, green, violet or yellow"),
            ("/edit username", "which username ? /edit username new_name"),
            ("/edit p1042", "the new text ? /edit 3 the corrected text"),
            ("/edit frobnicate x", "edit what ? name, bio, username, avatar, banner, accent, pin, or /edit <n> <text> for a post"),
        ]
        for line, shows in steps:
            with self.subTest(line=line):
                s.run(line)
                s.p.expect_exact(shows)
                s.prompt()
        u = self.user("alice")
        self.assertEqual((u["name"], u["bio"], u["accent"]), ("Alice L", "I like tea", "violet"))
        self.assertEqual(u.get("status", ""), "")

        s.run("/edit @ alice2")
        s.p.expect_exact("Become @alice2 ? You can change it again in 30 days. (y/N) ")
        s.p.send("n\r")
        s.p.expect_exact("kept")
        s.prompt()
        self.assertIsNotNone(self.user("alice"))

        # Another session, which the password change ends.
        self.assertTrue(self.server.api("POST", "auth/login", {"username": "alice", "password": PASSWORD})["ok"])
        s.run("/passwd")
        s.p.expect_exact("   current password : ")
        s.p.send(PASSWORD + "\r")
        s.p.expect_exact("   new password (8+ characters) : ")
        s.p.send("battery staple\r")
        s.p.expect_exact("   again : ")
        s.p.send("battery staple\r")
        s.p.expect_exact("Password changed · 1 other session logged out")
        s.prompt()

        s.run("/logout")
        s.p.expect_exact("Logged out @alice (the message key stays on this device)")
        s.p.expect_exact(" / \x1b[1mquoll\x1b[22m  ›  ")
        self.assertNotIn("token", self.config())
        s.run("/signout")
        s.p.expect_exact("You are not logged in.")
        s.prompt()

        s.run("/login alice")
        s.p.expect_exact("  password : ")
        s.p.send(PASSWORD + "\r")  # the old one
        s.p.expect_exact("\u2717  ")
        s.prompt()
        s.run("/login")
        s.p.expect_exact("  username : @")
        s.p.send("Alice\r")
        s.p.expect_exact("  password : ")
        s.p.send("battery staple\r")
        s.p.expect_exact("Logged in as \x1b[1mAlice L\x1b[22m @alice")
        s.p.expect_exact(" / \x1b[1m@alice\x1b[22m  ›  ")
        self.assertNotIn("battery staple", s.log.getvalue())
        self.assertEqual(s.quit(), 0)
        self.assertEqual(self.config()["username"], "alice")

    def test_register_with_two_different_passwords(self):
        s = self.shell(self.server.url)
        s.prompt()
        self.register(s, "bob", password=PASSWORD, again="something else")
        s.p.expect_exact("the passwords differ")
        s.prompt()
        self.assertIsNone(self.user("bob"))
        self.assertEqual(s.quit(), 0)

    def test_unread_counts_in_the_greeting_and_the_prompt(self):
        s = self.shell(self.server.url)
        s.prompt()
        self.register(s, "carol", "")
        self.assertEqual(s.quit(), 0)

        dave = self.server.register("dave")
        self.assertTrue(self.server.api("POST", "users/carol/follow", token=dave)["ok"])
        s = self.shell(self.server.url)
        s.p.expect_exact("Logged in as @carol · 1 new notifications (/notifs)")
        prompt = " / \x1b[1m@carol\x1b[22m  \u25d4 1  ›  "
        # The feed follows the greeting; other tests' posts may fill a screen.
        if s.p.expect_exact(["q : stop", prompt]) == 0:
            s.p.send("q")
            s.p.expect_exact(prompt)
        # The counts belong to the account: they go with it.
        s.run("/logout")
        s.p.expect_exact("Logged out @carol")
        s.p.expect_exact(" / \x1b[1mquoll\x1b[22m  ›  ")
        self.assertEqual(s.quit(), 0)

    def test_ctrl_c_at_the_name_questions_cancels_the_command(self):
        s = self.shell(self.server.url)
        s.prompt()
        s.run("/login")
        s.p.expect_exact("  username : @")
        s.p.send("half\x03")
        s.p.expect_exact("interrupted")
        s.prompt()
        s.run("/register grace")
        s.p.expect_exact("  password (8+ characters) : ")
        s.p.send(PASSWORD + "\r")
        s.p.expect_exact("  again : ")
        s.p.send(PASSWORD + "\r")
        s.p.expect_exact("(Enter : grace) : ")
        s.p.send("\x03")
        s.p.expect_exact("interrupted")
        s.prompt()
        self.assertIsNone(self.user("grace"))
        self.assertEqual(s.quit(), 0)

    def test_pager_prompt_on_a_long_feed(self):
        erin = self.server.register("erin")
        for i in range(12):
            answer = self.server.api("POST", "posts", {"text": "post number %d of a long feed" % i}, token=erin)
            self.assertTrue(answer.get("ok"), answer)
        s = self.shell(self.server.url, rows=24)
        s.prompt()
        self.register(s, "frank", "Frank")
        s.prompt()
        s.run("/feed")
        s.p.expect_exact("space : more   ·   q : stop")
        s.p.send(" ")
        s.p.expect_exact("space : more   ·   b : back   ·   q : stop")
        s.p.send("q")
        s.p.expect_exact("\r\x1b[2K\x1b[?25h")
        s.prompt()
        self.assertEqual(s.quit(), 0)

    def login(self, s, name):
        s.run("/login " + name)
        s.p.expect_exact("  password : ")
        s.p.send(PASSWORD + "\r")
        s.p.expect_exact("Logged in as ")

    def test_messages_key_made_at_registration_and_checked_at_login(self):
        s = self.shell(self.server.url)
        s.prompt()
        self.register(s, "gina", "Gina")
        s.p.expect_exact("\U0001F512 Messages key created on this device : ")
        s.p.expect(r"([0-9a-f]{4} ){4}\u2026")
        first = s.p.match.group(0).replace(" ", "")[:16]
        s.p.expect_exact("Next : /feed")
        s.prompt()
        self.assertEqual(self.user("gina")["key_fp"][:16], first)
        s.run("/logout")
        s.prompt()
        self.assertEqual(s.quit(), 0)

        # Another device: the key stays on the first until this one takes over.
        other = tempfile.mkdtemp(prefix="quoll-term-home-")
        self.addCleanup(shutil.rmtree, other, True)
        s = self.shell(self.server.url, home=other)
        s.prompt()
        self.login(s, "gina")
        s.p.expect_exact("Your messages key is on another device. /keys import <file> to bring it here, "
                         "or /keys reset to use this device (the other one stops reading new messages)")
        s.prompt()
        s.run("/keys reset")
        s.p.expect_exact("A new key makes your past messages unreadable here. Continue ? (y/N) ")
        s.p.send("y\r")
        s.p.expect_exact("New key ")
        s.p.expect_exact(" : your contacts will be asked to trust it")
        s.prompt()
        self.assertNotEqual(self.user("gina")["key_fp"][:16], first)
        self.assertEqual(s.quit(), 0)

        s = self.shell(self.server.url)
        s.prompt()
        self.login(s, "gina")
        s.p.expect_exact("The server holds the key of another device for your messages. /keys reset to receive them here")
        s.prompt()
        self.assertEqual(s.quit(), 0)

    def test_password_prompts_need_a_terminal_and_put_it_back(self):
        run = subprocess.run([QUOLL, "login", "alice"], env=quoll_env(self.home, self.server.url),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertIn("logging in asks for a password : run it in a terminal", run.stdout)

        s = self.shell(self.server.url, args=("login", "alice"))
        s.p.expect_exact("  password : ")
        s.p.send("half typed\x03")
        s.p.expect_exact("interrupted")
        s.p.expect(pexpect.EOF)
        lflag = termios.tcgetattr(s.p.child_fd)[3]
        self.assertTrue(lflag & termios.ECHO and lflag & termios.ICANON)
        s.p.close()
        self.assertEqual(s.p.exitstatus, 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
