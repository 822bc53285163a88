#!/usr/bin/env python3
"""Publishing in a pseudo-terminal against a quoll-server of the test's own:
upload progress, attachments, the composer, quotes, devices."""
import json
import os
import subprocess
import tempfile
import unittest

from pty_support import PROMPT_END, Server, TermTest


class PublishTest(TermTest):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.files = tempfile.mkdtemp(prefix="quoll-term-files-")
        cls.png = os.path.join(cls.files, "a.png")
        cls.jpg = os.path.join(cls.files, "b.jpg")
        subprocess.run(["convert", "-size", "40x30", "gradient:red-blue", cls.png], check=True)
        subprocess.run(["convert", "-size", "20x20", "xc:green", cls.jpg], check=True)
        cls.fake = os.path.join(cls.files, "fake.png")
        with open(cls.fake, "w") as f:
            f.write("not a picture")
        cls.count = 0

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def login(self):
        """A new account, logged in in this test's data directory."""
        PublishTest.count += 1
        name = "writer%d" % PublishTest.count
        answer = self.server.api("POST", "auth/register", {"username": name, "password": "correct horse"})
        self.assertTrue(answer.get("ok"), answer)
        with open(os.path.join(self.home, "config.json"), "w") as f:
            json.dump({"server": self.server.url, "token": answer["token"], "username": name,
                       "user_id": answer["user"]["id"]}, f)
        self.token = answer["token"]
        self.name = name
        s = self.shell(self.server.url)
        # The posts of earlier tests may fill the first page of the feed.
        if s.p.expect_exact([PROMPT_END, "q : stop"]) == 1:
            s.p.send("q")
            s.prompt()
        return s

    def posts(self):
        answer = self.server.api("GET", "users/%s/posts?replies=1" % self.name, token=self.token)
        return answer["posts"]

    def test_post_with_media_shows_progress_and_the_badge(self):
        s = self.login()
        s.run("/post hello -m %s -m %s" % (self.png, self.jpg))
        s.p.expect_exact("  uploading a.png (")
        s.p.expect_exact("\r\x1b[2K")
        s.p.expect_exact("a.png")
        s.p.expect_exact("  uploading b.jpg (")
        s.p.expect_exact("Posted ")
        s.p.expect_exact("\u26bf linux ")
        s.prompt()
        post = self.posts()[0]
        self.assertEqual(post["text"], "hello")
        self.assertEqual(len(post["media"]), 2)
        self.assertIn("signature", post)

    def test_attachments_stay_until_a_post_is_accepted(self):
        s = self.login()
        s.run("/attach")
        s.p.expect_exact("No attachment. /attach <file>, then /post <text>")
        s.run("/attach %s %s" % (self.fake, os.path.join(self.files, "missing.png")))
        s.p.expect_exact("cannot read " + os.path.join(self.files, "missing.png"))
        s.prompt()
        # The server refuses the fake picture: the attachment stays.
        s.run("/post first try")
        s.p.expect_exact("fake.png : ")
        s.prompt()
        s.run("/attach")
        s.p.expect_exact("attached : " + self.fake)
        s.prompt()
        s.run("/attach clear")
        s.p.expect_exact("No attachment")
        s.run("/attach " + self.png)
        s.p.expect_exact("1 file attached to your next post")
        s.prompt()
        s.run("/post")  # attachments alone: no composer
        s.p.expect_exact("Posted ")
        s.prompt()
        s.run("/attach")
        s.p.expect_exact("No attachment.")
        s.prompt()
        posts = self.posts()
        self.assertEqual(len(posts), 1)
        self.assertEqual(posts[0]["text"], "")
        self.assertEqual(len(posts[0]["media"]), 1)

    def test_composer_quote_and_correction(self):
        s = self.login()
        s.run("/post")
        s.p.expect_exact("New post · an empty line sends it, Ctrl+C cancels")
        s.p.expect_exact("│ ")
        s.p.send("line one\r")
        s.p.expect_exact("│ ")
        s.p.send("line two :smile:\r")
        s.p.expect_exact("│ ")
        s.p.send("\r")
        s.p.expect_exact("Posted ")
        s.prompt()
        first = self.posts()[0]
        self.assertEqual(first["text"], "line one\nline two \U0001F604")

        # Ctrl+C in the composer publishes nothing; an empty line quotes.
        s.run("/quote 1")
        s.p.expect_exact("Your comment (empty : quote without text)")
        s.p.expect_exact("│ ")
        s.p.send("\x03")
        s.p.expect_exact("nothing sent")
        s.prompt()
        s.run("/quote 1")
        s.p.expect_exact("│ ")
        s.p.send("\r")
        s.p.expect_exact("Quoted ")
        s.prompt()
        self.assertEqual(len(self.posts()), 2)

        s.run("/edit %d better\\nlines" % first["id"])
        s.p.expect_exact("Post edited")
        s.p.expect_exact("\u26bf linux ")
        s.prompt()

    def test_devices_list_and_revoke(self):
        s = self.login()
        s.run("/devices")
        s.p.expect_exact("Devices of @" + self.name)
        s.p.expect_exact("this device")
        s.prompt()
        devices = self.server.api("GET", "devices", token=self.token)["devices"]
        fp = devices[0]["fp"]
        s.run("/devices revoke " + fp)
        s.p.expect_exact("Revoke %s ? Its posts will show « unknown device »." % fp)
        s.p.send("y\r")
        s.p.expect_exact("Device %s revoked" % fp)
        s.prompt()
        devices = self.server.api("GET", "devices", token=self.token)["devices"]
        self.assertIsNotNone(devices[0].get("revoked"))

    def test_typed_thread(self):
        s = self.login()
        s.run("/compose")
        s.p.expect_exact("A thread : write the posts one after the other")
        for line in ["first post", "", "still the first", "---", "second post", ""]:
            s.p.expect_exact("\u2502 ")
            s.p.send(line + "\r")
        s.p.expect_exact("\u2502 ")
        s.p.send("\r")  # the second empty line in a row publishes
        s.p.expect_exact("Thread of 2 posts posted")
        s.prompt()
        posts = self.posts()
        self.assertEqual([p["text"] for p in posts], ["second post", "first post\n\nstill the first"])
        self.assertEqual(posts[0]["reply_to"]["id"], posts[1]["id"])

        s.run("/compose")
        s.p.expect_exact("\u2502 ")
        s.p.send("never\r")
        s.p.expect_exact("\u2502 ")
        s.p.send("\x03")
        s.p.expect_exact("nothing posted")
        s.prompt()
        self.assertEqual(len(self.posts()), 2)


if __name__ == "__main__":
    unittest.main()
